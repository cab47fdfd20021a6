// The host's file functions: length, positioning in both modes and its refusals, reads short and full,
// and the one file position they share with the plug-in's own reads of the descriptor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "HostFiles.h"
#include "HostSystemFiles.h"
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

TEST(HostFiles, ReadsAndSeeksOfBothTheHostAndTheDescriptorShareOnePosition) {
  // The plug-in reads chunk headers and CRCs straight from the record's fileHandle and the chunk
  // data through FSRead, one after the other: whatever the host reads or seeks must leave the
  // descriptor exactly where the host says the file is, and pick up where a direct read left it.
  // The file is larger than any sensible read-ahead, so reads cross such a window's edges.
  enum Op { HostRead, DirectRead, HostSeekFromStart, HostSeekFromHere, DirectSeek };
  struct Step {
    Op op;
    int32_t arg;
  };
  const int32_t size = 200000;
  const Step steps[] = {
      {HostRead, 8},          {DirectRead, 4},       {HostRead, 13},         {DirectRead, 1},
      {HostRead, 65530},      {HostRead, 12},        {DirectRead, 4},        {HostSeekFromHere, -40},
      {HostRead, 100},        {HostSeekFromHere, 3000}, {HostRead, 7},       {HostSeekFromStart, 150000},
      {HostRead, 3},          {HostSeekFromStart, 2}, {HostRead, 70000},     {DirectRead, 9},
      {HostSeekFromHere, 0},  {HostRead, 5},         {DirectSeek, 131070},  {HostRead, 4},
      {HostRead, 99999},      {HostRead, 1},         {HostSeekFromStart, size - 3}, {DirectRead, 1},
      {HostRead, 10},         {HostRead, 10},        {HostSeekFromStart, 10}, {HostRead, 0},
      {DirectRead, 2},        {HostRead, size},
  };
  std::string text(static_cast<size_t>(size), '\0');
  for (int32_t i = 0; i < size; ++i) text[static_cast<size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  TempFile f(text);
  std::string error;
  // Opened the way the host opens a document, so that whatever it keeps per open file is in play.
  const int32_t fd = plughost::OpenFileForReading(f.path, &error);
  ASSERT_NE(fd, plughost::kNoFile) << error;
  const int16_t ref = static_cast<int16_t>(fd);
  int32_t at = 0;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& s = steps[i];
    if (s.op == HostRead || s.op == DirectRead) {
      std::string got(static_cast<size_t>(s.arg) + 1, '?');
      const int32_t expected = std::min(s.arg, size - at);
      if (s.op == HostRead) {
        int32_t count = s.arg;
        EXPECT_EQ(FSRead(ref, &count, &got[0]), expected < s.arg ? plughost::kFileEnded : 0) << "step " << i;
        EXPECT_EQ(count, expected) << "step " << i;
      } else {
        EXPECT_EQ(read(fd, &got[0], static_cast<size_t>(s.arg)), expected) << "step " << i;
      }
      EXPECT_EQ(got.substr(0, static_cast<size_t>(expected)),
                text.substr(static_cast<size_t>(at), static_cast<size_t>(expected)))
          << "step " << i << ": the bytes from " << at;
      EXPECT_EQ(got[static_cast<size_t>(expected)], '?') << "step " << i << ": nothing stored past the count";
      at += expected;
    } else if (s.op == DirectSeek) {
      ASSERT_EQ(lseek(fd, s.arg, SEEK_SET), s.arg) << "step " << i;
      at = s.arg;
    } else {
      const bool fromHere = s.op == HostSeekFromHere;
      EXPECT_EQ(SetFPos(ref, fromHere ? 1 : 0, s.arg), 0) << "step " << i;
      at = fromHere ? at + s.arg : s.arg;
    }
    int32_t reported = -1;
    EXPECT_EQ(GetFPos(ref, &reported), 0) << "step " << i;
    EXPECT_EQ(reported, at) << "step " << i << ": the host's position";
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), at) << "step " << i << ": the descriptor's own position";
  }
  int32_t length = 0;
  EXPECT_EQ(GetEOF(ref, &length), 0);
  EXPECT_EQ(length, size);
  EXPECT_TRUE(plughost::CloseFile(fd, &error)) << error;
}
