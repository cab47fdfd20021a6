// The host's file functions: length, positioning in both modes and its refusals, reads short and full.
#include <gtest/gtest.h>

#include "HostFiles.h"
#include "HostTestFiles.h"
#include "PluginLibrary.h"

using hosttest::TempFile;

namespace {

int32_t Position(const TempFile& f) {
  int32_t at = -1;
  EXPECT_EQ(GetFPos(f.ref(), &at), 0);
  return at;
}

}  // namespace

TEST(HostFiles, GetEOFStoresTheLength) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{4097}}) {
    TempFile f(std::string(size, 'x'));
    int32_t length = -1;
    EXPECT_EQ(GetEOF(f.ref(), &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(size));
    EXPECT_EQ(Position(f), 0) << "measuring does not move the file";
  }
}

TEST(HostFiles, SetFPosMovesFromTheStartOrTheCurrentPosition) {
  struct Step {
    int16_t mode;
    int32_t offset;
    int16_t code;  // 0, or the refusal
    int32_t after;
  };
  // The file is 10 bytes; each step starts where the previous one left the file.
  const Step steps[] = {
      {0, 4, 0, 4},  {1, 3, 0, 7},   {1, -2, 0, 5},  {0, 10, 0, 10},           {1, 0, 0, 10},
      {0, 0, 0, 0},  {1, 10, 0, 10}, {0, 11, plughost::kBadPosition, 10},     {1, 1, plughost::kBadPosition, 10},
      {0, 3, 0, 3},  {1, -4, plughost::kBadPosition, 3}, {0, -1, plughost::kBadPosition, 3},
      {2, 0, plughost::kBadParameter, 3},
  };
  TempFile f("0123456789");
  for (const Step& s : steps) {
    EXPECT_EQ(SetFPos(f.ref(), s.mode, s.offset), s.code) << "mode " << s.mode << " offset " << s.offset;
    EXPECT_EQ(Position(f), s.after) << "mode " << s.mode << " offset " << s.offset;
  }
}

TEST(HostFiles, FSReadStoresWhatItReadAndFlagsAShortRead) {
  struct Case {
    int32_t from, wanted;
    int16_t code;
    int32_t got;
  };
  const Case cases[] = {{0, 4, 0, 4}, {6, 4, 0, 4}, {7, 4, plughost::kFileEnded, 3}, {10, 1, plughost::kFileEnded, 0},
                        {0, 0, 0, 0}, {0, 20, plughost::kFileEnded, 10}};
  const std::string text = "0123456789";
  TempFile f(text);
  for (const Case& c : cases) {
    ASSERT_EQ(SetFPos(f.ref(), 0, c.from), 0);
    std::string buffer(32, '\0');
    int32_t count = c.wanted;
    EXPECT_EQ(FSRead(f.ref(), &count, &buffer[0]), c.code) << c.from << "+" << c.wanted;
    EXPECT_EQ(count, c.got) << c.from << "+" << c.wanted;
    EXPECT_EQ(buffer.substr(0, static_cast<size_t>(count)), text.substr(static_cast<size_t>(c.from), static_cast<size_t>(c.got)));
    EXPECT_EQ(Position(f), c.from + c.got);
  }
}

TEST(HostFiles, BadArgumentsAreRefused) {
  TempFile f("abc");
  int32_t count = -1;
  char buffer[4];
  EXPECT_EQ(FSRead(f.ref(), &count, buffer), plughost::kBadParameter);
  EXPECT_EQ(count, 0);
  EXPECT_NE(FSRead(f.ref(), nullptr, buffer), 0);
  EXPECT_NE(GetEOF(f.ref(), nullptr), 0);
  EXPECT_NE(GetFPos(f.ref(), nullptr), 0);
  // A reference that names no open descriptor.
  int32_t length = 0;
  EXPECT_EQ(GetEOF(static_cast<int16_t>(30000), &length), plughost::kBadFileRef);
  EXPECT_NE(SetFPos(static_cast<int16_t>(30000), 0, 0), 0);
}
