// Which inputs the host reads as streams, and the first bytes by which a stream may be a PNG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "HostInput.h"
#include "HostTestFiles.h"

namespace {

TEST(InputSource, AStreamMayBeAPngOnlyWhileEachByteItHasIsTheSignatures) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  const struct {
    std::string first;
    bool png;
  } cases[] = {
      {"", true},                              // nothing yet: the plug-in says what an empty file is
      {"\x89", true},                          // a stream that ends here is a PNG cut short
      {"\x89PNG\r\n", true},                   // 6 of the 8
      {signature, true},                       // the whole signature
      {signature + "\0\0\0\rIHDR", true},      // and what follows it is not the signature's to judge
      {"\x89PNG\r\n\x1a\r", false},            // the last byte differs
      {"\x89PNX", false},                      // a byte inside differs
      {"y\ny\ny\n", false},                    // what `yes` gives
      {"P6\n4 3\n255\n", false},               // a netpbm picture is no PNG
      {std::string("\0\0\0\0\0\0\0\0", 8), false},
  };
  for (const auto& c : cases) EXPECT_EQ(plughost::StartsAsPng(c.first), c.png) << testing::PrintToString(c.first);
}

TEST(InputSource, FilesOfTheKernelsAndPipesAreStreamsRegularFilesAreNot) {
  hosttest::TempFile empty("");
  hosttest::TempFile full("\x89PNG\r\n\x1a\n");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const struct {
    std::string name;
    bool stream;
  } cases[] = {
      {empty.path, false},                                  // an empty regular file is empty
      {full.path, false},                                   // a regular file is opened by its name
      {"/proc/self/status", true},                          // size 0, made as it is read
      {"/dev/fd/" + std::to_string(ends[0]), true},         // a pipe
      {"-", true},                                          // standard input
      {"/", false},                                         // a folder is left to the open, which says so
  };
  for (const auto& c : cases) {
    plughost::InputSource source;
    std::string error;
    ASSERT_TRUE(plughost::OpenInput(c.name, &source, &error)) << c.name << ": " << error;
    EXPECT_EQ(source.stream, c.stream) << c.name;
    plughost::CloseInput(&source);
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
