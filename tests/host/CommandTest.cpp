// The plughost command as an outside checker sees it: the JSON line, the output files, the
// messages and the exit statuses, run against the scripted test plug-in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "HostTestFiles.h"

using hosttest::OutPath;
using hosttest::TempFile;

namespace {

// Runs the built plughost executable through the shell and judges it by its exit status, its two
// output streams and the files it leaves. A test writes a scenario for the test plug-in into a
// temporary input file, Open turns that into arguments, and Plughost runs them and gathers the
// outcome in a Ran. Each run is a process of its own, so nothing carries over from one case to the
// next. The tests expect status 0 for success, 1 for a failure the plug-in reports, 2 for wrong
// usage, and 3 for errors the host finds itself or files it cannot load or open.
struct Ran {
  int status = -1;
  std::string out, err;
};

// The arguments go to the shell as they stand, so callers must put single quotes around paths
// themselves. Input comes from /dev/null, so a command that reads standard input meets its end at
// once and does not hang the test.
Ran Plughost(const std::string& arguments) {
  OutPath out(".out"), err(".err");
  const std::string command =
      std::string("'") + PLUGHOST_EXE + "' " + arguments + " >'" + out.path + "' 2>'" + err.path + "' </dev/null";
  const int code = std::system(command.c_str());
  Ran ran;
  // A command that did not exit normally, or could not be started, gives -1, which equals none of
  // the statuses the tests expect.
  ran.status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  ran.out = out.Contents();
  ran.err = err.Contents();
  return ran;
}

// Starts with a space so that it can be appended straight after other arguments.
std::string Fake() { return std::string(" --plugin '") + FAKE_PLUGIN + "'"; }

std::string Open(const TempFile& input, const std::string& more = "") {
  return "open '" + input.path + "'" + Fake() + " " + more;
}

}  // namespace

TEST(Command, JsonLineHasEveryKeyInOrder) {
  struct Case {
    const char* scenario;
    const char* mode;
    int width, height, planes, rowStride, interlace, filter;
    std::string interlaceName, filterName;  // as JSON: save's words, or null
  };
  // The row strides follow from the scenarios: 5 pixels of 4 planes make 20 bytes, 13 one-bit
  // pixels need 2 bytes, and 4 pixels of 2 planes with 2 bytes of padding make 10. The first
  // case's buffer peak is therefore 2 * 3 * 20 = 120. Scenarios that name no filter expect 5,
  // adaptive, and filter 100 has no name, so its name is null.
  const Case cases[] = {
      {"mode 3\nplanes 4\nsize 5 3\ninterlace 1\nfilter 2\n", "rgb", 5, 3, 4, 20, 1, 2, "\"adam7\"", "\"up\""},
      {"mode 0\nsize 13 2\nfilter 100\n", "bitmap", 13, 2, 1, 2, 0, 100, "\"none\"", "null"},
      {"mode 1\nplanes 2\nsize 4 4\nrowpad 2\n", "grayscale", 4, 4, 2, 10, 0, 5, "\"none\"", "\"adaptive\""},
      {"mode 2\nplanes 1\nsize 3 1\n", "indexed", 3, 1, 1, 3, 0, 5, "\"none\"", "\"adaptive\""},
  };
  for (const Case& c : cases) {
    TempFile input(c.scenario);
    const Ran ran = Plughost(Open(input, "--json"));
    EXPECT_EQ(ran.status, 0) << c.scenario << ran.err;
    // The test plug-in holds its image and a scratch copy of the same size.
    const std::string expected = std::string("{\"result\":0,\"mode\":\"") + c.mode + "\",\"width\":" +
                                 std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) +
                                 ",\"planes\":" + std::to_string(c.planes) + ",\"rowStride\":" +
                                 std::to_string(c.rowStride) + ",\"paletteCount\":0,\"interlace\":" +
                                 std::to_string(c.interlace) + ",\"filter\":" + std::to_string(c.filter) +
                                 ",\"bufferPeak\":" + std::to_string(2 * c.height * c.rowStride) +
                                 // Keys added after the first ones; the scenarios are not PNG files,
                                 // so nothing of a PNG header is known.
                                 ",\"bitDepth\":null,\"colourType\":null,\"transparency\":null,\"interlaceName\":" +
                                 c.interlaceName + ",\"filterName\":" + c.filterName + "}\n";
    // The whole output is compared, so a key added, moved or spaced differently fails here, as
    // does a missing line end.
    EXPECT_EQ(ran.out, expected) << c.scenario;
    EXPECT_EQ(ran.err, "") << c.scenario;
  }
}

TEST(Command, OutputsHoldTheRowsThePaletteAndAPicture) {
  TempFile input("mode 2\nplanes 1\nsize 6 4\npalette 256\norder adam7\n");
  OutPath raw(".raw"), palette(".pal"), pam(".pam");
  const Ran ran = Plughost(Open(input, "--raw '" + raw.path + "' --palette '" + palette.path + "' -o '" + pam.path + "'"));
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The expected image is built from the layout alone, which knows nothing of the scenario's adam7
  // order. The raw file must hold the finished image of 6 * 4 = 24 bytes whatever order the rows
  // came in.
  plughost::ImageLayout l;
  l.mode = ModeIndexed, l.width = 6, l.height = 4, l.planes = 1, l.rowStride = 6;
  const std::vector<uint8_t> image = hosttest::ExpectedImage(l);
  EXPECT_EQ(raw.Contents(), std::string(image.begin(), image.end()));
  // The palette file is three tables one after the other, 256 reds, 256 greens and 256 blues, 768
  // bytes in all, and not a list of triples.
  std::string tables;
  for (int i = 0; i < 256; ++i) tables += static_cast<char>(fake::Red(i));
  for (int i = 0; i < 256; ++i) tables += static_cast<char>(fake::Green(i));
  for (int i = 0; i < 256; ++i) tables += static_cast<char>(fake::Blue(i));
  EXPECT_EQ(palette.Contents(), tables);
  // The picture has depth 3 although the image is indexed: every index is looked up in the
  // palette, so 24 pixels become 72 bytes after the header.
  std::string picture = "P7\nWIDTH 6\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  for (uint8_t index : image) {
    picture += static_cast<char>(fake::Red(index));
    picture += static_cast<char>(fake::Green(index));
    picture += static_cast<char>(fake::Blue(index));
  }
  EXPECT_EQ(pam.Contents(), picture);
}

TEST(Command, APluginFailureNamesTheFileInWordsAndLeavesNoOutput) {
  struct Case {
    const char* scenario;
    const char* options;
    int code;
    const char* words;
  };
  // A code about the file is told by what the host sees in it, on the one line: the test plug-in's
  // scenarios are not PNG files. Other codes are told by their meaning.
  const char* const notPng = "not a PNG file: it does not start with the PNG signature";
  // The first four cases have the plug-in fail with a code of its own. The others have the host
  // refuse one call: refused memory must end as -108, a refused read or seek as -30501.
  const Case cases[] = {
      {"size 4 3\nfail 2 -30501\n", "", -30501, notPng},
      {"size 4 3\nfail 3 -19 2\n", "", -19, notPng},
      {"size 4 3\nfail 4 -128\n", "", -128, "cancelled"},
      {"size 4 3\nfail 3 -4242\n", "", -4242, "the plug-in failed with a code the host does not know"},
      {"size 4 3\n", "--fail-handle 1", -108, "out of memory"},
      {"size 4 3\n", "--fail-buffer 2", -108, "out of memory"},
      {"size 4 3\n", "--fail-pointer 1", -108, "out of memory"},
      {"size 4 3\n", "--fail-read 1", -30501, notPng},
      {"size 4 3\n", "--fail-seek 2", -30501, notPng},
  };
  for (const Case& c : cases) {
    TempFile input(c.scenario);
    OutPath raw(".raw"), pam(".pam"), palette(".pal");
    // All three output files and the JSON line are asked for at once, so a single run shows that a
    // failure still reports its result but leaves no file of any sort.
    const Ran ran = Plughost(Open(input, std::string(c.options) + " --json --raw '" + raw.path + "' -o '" + pam.path +
                                             "' --palette '" + palette.path + "'"));
    EXPECT_EQ(ran.status, 1) << c.scenario << c.options;
    EXPECT_EQ(ran.err, "plughost: " + input.path + ": " + c.words + " (result " + std::to_string(c.code) + ")\n")
        << c.scenario << c.options;
    // Searching backwards from position 0 finds a match only at the very start, so this tests for
    // a prefix. The values after the mode key are left open.
    EXPECT_EQ(ran.out.rfind("{\"result\":" + std::to_string(c.code) + ",\"mode\":", 0), 0u) << ran.out;
    EXPECT_FALSE(raw.Exists()) << c.scenario << c.options;
    EXPECT_FALSE(pam.Exists()) << c.scenario << c.options;
    EXPECT_FALSE(palette.Exists()) << c.scenario << c.options;
  }
}

TEST(Command, HostSideErrorsAndLeaksExitWithThree) {
  struct Case {
    const char* scenario;
    const char* message;
  };
  // Only fragments of the messages are compared, since ids and the input's path differ from run to
  // run. The extra rectangle reaches to 9, beyond the 4 by 3 image.
  const Case cases[] = {
      {"size 4 3\nleak buffer\n", "plughost: leak: buffer id "},
      {"size 4 3\nleak pointer\n", "plughost: leak: pointer #"},
      {"size 4 3\nextra 0 0 9 9\n", "is not inside the 4 x 3 image"},
      {"size 4 3\nendless\n", "did not finish after 22 read-continue calls"},
      {"size 4 3\ndoublerelease\n", "already released buffer id"},
  };
  for (const Case& c : cases) {
    TempFile input(c.scenario);
    OutPath raw(".raw");
    // A raw file is asked for so that a run the host finds at fault is seen to leave no output
    // either.
    const Ran ran = Plughost(Open(input, "--raw '" + raw.path + "'"));
    EXPECT_EQ(ran.status, 3) << c.scenario;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.scenario << ran.err;
    EXPECT_FALSE(raw.Exists()) << c.scenario;
  }
}

TEST(Command, UsageErrorsExitWithTwo) {
  TempFile input("size 4 3\n");
  // In order: no command, open without an input, an unknown command, an unknown option, a negative
  // count and a count that is not a number.
  for (const std::string& arguments : {std::string(""), std::string("open"), std::string("frobnicate"),
                                       Open(input, "--no-such-option"), Open(input, "--fail-buffer -1"),
                                       Open(input, "--fail-read many")}) {
    const Ran ran = Plughost(arguments);
    EXPECT_EQ(ran.status, 2) << arguments;
    EXPECT_NE(ran.err, "") << arguments;
  }
  // Asking for help is not a usage error, so it ends with 0, both alone and after a command.
  EXPECT_EQ(Plughost("--help").status, 0);
  EXPECT_EQ(Plughost("open --help").status, 0);
}

TEST(Command, APluginOrInputThatCannotBeFoundExitsWithThree) {
  // A good input for the run whose plug-in is missing. The second run turns this round, so each
  // failure has one cause only.
  TempFile input("size 4 3\n");
  const Ran noPlugin = Plughost("open '" + input.path + "' --plugin /nonexistent/plugin.so --json");
  EXPECT_EQ(noPlugin.status, 3);
  EXPECT_NE(noPlugin.err.find("cannot load the plug-in"), std::string::npos) << noPlugin.err;
  const Ran noInput = Plughost("open /nonexistent/input.png --json" + Fake());
  EXPECT_EQ(noInput.status, 3);
  // Even with --json no line is printed here, unlike a failure inside the plug-in, which does
  // print its result.
  EXPECT_EQ(noInput.out, "") << "the plug-in was never called";
  EXPECT_NE(noInput.err.find("plughost: /nonexistent/input.png: cannot open"), std::string::npos) << noInput.err;
}

TEST(Command, AboutReportsThatTheBoxRan) {
  // The note that the box ran goes to standard error, which leaves standard output to the box's
  // own texts.
  const Ran ran = Plughost("about" + Fake());
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.err.find("the about box ran"), std::string::npos) << ran.err;
  // The about box's texts, as the Windows build shows them, are the command's output.
  EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "PNG 文件句柄") << ran.out;
  EXPECT_EQ(Plughost("about --plugin /nonexistent/plugin.so").status, 3);
}
