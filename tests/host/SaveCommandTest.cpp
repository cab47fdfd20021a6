// `plughost save` as an outside checker sees it, run against the scripted test plug-in: the JSON
// line, the exit statuses of a plug-in failure, a host-side error and a leak, and no file left
// behind by any of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "HostTestFiles.h"

using hosttest::OutPath;
using hosttest::TempFile;

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

Ran Save(const TempFile& input, const OutPath& output, const std::string& more) {
  OutPath out(".out"), err(".err");
  const std::string command = std::string("'") + PLUGHOST_EXE + "' save '" + input.path + "' '" + output.path +
                              "' --plugin '" + FAKE_PLUGIN + "' " + more + " >'" + out.path + "' 2>'" + err.path +
                              "' </dev/null";
  const int code = std::system(command.c_str());
  Ran ran;
  ran.status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  ran.out = out.Contents();
  ran.err = err.Contents();
  return ran;
}

}  // namespace

TEST(SaveCommand, JsonLineHasEveryKeyInOrder) {
  struct Case {
    const char* scenario;
    int width, height, planes, rowBytes;
  };
  const Case cases[] = {
      {"mode 3\nplanes 4\nsize 5 3\n", 5, 3, 4, 20},
      {"mode 1\nplanes 2\nsize 2 7\nsavepixelpad 3\n", 2, 7, 2, 10},
      {"mode 0\nsize 13 2\n", 13, 2, 1, 2},
  };
  for (const Case& c : cases) {
    TempFile input(c.scenario);
    OutPath output(".png");
    const Ran ran = Save(input, output, "--json");
    EXPECT_EQ(ran.status, 0) << c.scenario << ran.err;
    ASSERT_TRUE(output.Exists()) << c.scenario;
    // The test plug-in estimates one byte a sample, writes nothing back and holds one row buffer.
    const std::string expected = "{\"result\":0,\"estimate\":" + std::to_string(c.width * c.height * c.planes) +
                                 ",\"bytes\":" + std::to_string(output.Contents().size()) +
                                 ",\"interlace\":null,\"filter\":null,\"bufferPeak\":" + std::to_string(c.rowBytes) +
                                 "}\n";
    EXPECT_EQ(ran.out, expected) << c.scenario;
    EXPECT_EQ(ran.err, "") << c.scenario;
  }
}

TEST(SaveCommand, FailuresExitWithTheirStatusAndLeaveNoFile) {
  struct Case {
    const char* scenario;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"fail 14 -4242\n", 1, ": the plug-in failed with a code the host does not know (result -4242)\n"},
      {"fail 15 -128 2\n", 1, ": cancelled (result -128)\n"},
      // RGB and bitmap images are ones options start takes: a refusal is for this image's size or
      // planes, not for its kind.
      {"fail 6 -30500\n", 1, ": the plug-in cannot save this image (rgb, 4 x 3, 3 planes) (result -30500)\n"},
      {"mode 0\nfail 6 -30500\n", 1, ": the plug-in cannot save this image (bitmap, 4 x 3, 1 planes) (result -30500)\n"},
      {"fail 10 -30500\n", 1, ": the plug-in cannot save this image (rgb, 4 x 3, 3 planes) (result -30500)\n"},
      {"saveleak\n", 3, "plughost: leak: buffer id "},
      {"saveextra 0 0 9 9\n", 3, "is not inside the 4 x 3 image"},
      {"saveendless\n", 3, "did not finish after 28 write-continue calls"},
  };
  for (const Case& c : cases) {
    TempFile input(std::string("mode 3\nplanes 3\nsize 4 3\n") + c.scenario);
    OutPath output(".png");
    const Ran ran = Save(input, output, "");
    EXPECT_EQ(ran.status, c.status) << c.scenario << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << c.scenario << ran.err;
    EXPECT_EQ(ran.err.rfind("plughost: ", 0), 0u) << ran.err;
    EXPECT_FALSE(output.Exists()) << c.scenario;
    EXPECT_EQ(ran.out, "") << c.scenario << ": nothing is said of a file that is not there";
  }
}
