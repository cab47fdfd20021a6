// The byte, chunk and CRC primitives against real files through the host's file functions.
#include <gtest/gtest.h>

#include "png/Primitives.h"
#include "SystemZlib.h"
#include "TestHost.h"

using testhost::Call;
using testhost::TempFile;

namespace {

const std::vector<uint8_t> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace

TEST(CheckSignature, AcceptsOnlyTheExactEightBytes) {
  {
    TempFile file(kSignature);
    Call call(&file);
    EXPECT_EQ(CheckSignature(call.g), ResultOk);
  }
  for (size_t i = 0; i < kSignature.size(); ++i) {
    std::vector<uint8_t> bad = kSignature;
    bad[i] ^= 0x20;
    TempFile file(bad);
    Call call(&file);
    EXPECT_EQ(CheckSignature(call.g), ResultCannotRead) << "byte " << i;
  }
  TempFile shortFile(std::vector<uint8_t>(kSignature.begin(), kSignature.begin() + 7));
  Call call(&shortFile);
  EXPECT_EQ(CheckSignature(call.g), ResultCannotRead) << "a short read becomes ResultCannotRead";
}

TEST(CheckSignature, PositionsToTheStartFirst) {
  TempFile file(kSignature);
  lseek(file.fd, 5, SEEK_SET);
  Call call(&file);
  EXPECT_EQ(CheckSignature(call.g), ResultOk);
}

TEST(ReadChunkHeader, ReadsLengthAndType) {
  struct Case {
    std::vector<uint8_t> bytes;
    int16_t result;
    uint32_t length;
  };
  const Case cases[] = {
      {Bytes({0, 0, 0, 13, 'I', 'H', 'D', 'R'}), ResultOk, 13},
      {Bytes({0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}), ResultOk, 0x7FFFFFFF},
      {Bytes({0x80, 0, 0, 0, 'I', 'D', 'A', 'T'}), ResultCannotRead, 0x80000000u},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'}), ResultCannotRead, 0xFFFFFFFFu},
      {Bytes({0, 0, 0, 4}), ResultCannotRead, 4},  // cut off after the length
      {Bytes({0, 0}), ResultCannotRead, 0},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    Call call(&file);
    EXPECT_EQ(ReadChunkHeader(call.g), c.result);
    if (c.bytes.size() >= 4) {
      EXPECT_EQ(call.info()->chunkLength, c.length) << "stored even when refused";
    }
    if (c.result == ResultOk) {
      EXPECT_EQ(call.info()->chunkType, uint32_t(c.bytes[4]) << 24 | c.bytes[5] << 16 | c.bytes[6] << 8 | c.bytes[7]);
    }
  }
}

TEST(SkipChunkData, MovesPastTheDataOrFails) {
  TempFile file(Bytes({1, 2, 3, 4, 5, 6}));
  Call call(&file);
  call.info()->chunkLength = 0;
  EXPECT_EQ(SkipChunkData(call.g), ResultOk);
  EXPECT_EQ(file.Position(), 0);
  call.info()->chunkLength = 4;
  EXPECT_EQ(SkipChunkData(call.g), ResultOk);
  EXPECT_EQ(file.Position(), 4);
  call.info()->chunkLength = 100;  // beyond the end of the file
  EXPECT_EQ(SkipChunkData(call.g), ResultCannotRead);
}

TEST(SkipCrc, ReadsFourBytesWithoutChecking) {
  TempFile file(Bytes({0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02}));
  Call call(&file);
  EXPECT_EQ(SkipCrc(call.g), ResultOk);
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(SkipCrc(call.g), ResultCannotRead) << "two bytes left";
}

TEST(ReadPrimitives, ShortReadsSetReadErrorAndNeverClearIt) {
  TempFile file(Bytes({0x12, 0x34, 0x56, 0x78, 0x9A}));
  Call call(&file);
  EXPECT_EQ(ReadInt32BE(call.g), 0x12345678);
  EXPECT_EQ(call.g->resultCode, ResultOk);
  EXPECT_EQ(ReadByte(call.g), 0x9A);
  ReadByte(call.g);
  EXPECT_EQ(call.g->resultCode, ResultReadError);
  call.g->resultCode = ResultCannotRead;  // an earlier failure stands
  ReadByte(call.g);
  EXPECT_EQ(call.g->resultCode, ResultCannotRead);
}

TEST(CrcInt32BE, EqualsCrcOfTheFourLetters) {
  const uint8_t letters[4] = {'I', 'H', 'D', 'R'};
  EXPECT_EQ(CrcInt32BE(systemzlib::Crc32(0, nullptr, 0), 0x49484452),
            systemzlib::Crc32(0, letters, 4));
}

TEST(WritePrimitives, ChunkPatternGivesTheStandardIend) {
  TempFile file;
  Call call(&file);
  EXPECT_EQ(WriteSignature(call.g), ResultOk);
  WriteInt32BE(call.g, 0);
  uint32_t crc = systemzlib::Crc32(0, nullptr, 0);
  WriteInt32BE(call.g, static_cast<int32_t>(ChunkIEND));
  crc = CrcInt32BE(crc, ChunkIEND);
  WriteInt32BE(call.g, static_cast<int32_t>(crc));
  EXPECT_EQ(call.g->resultCode, ResultOk);
  std::vector<uint8_t> expected = kSignature;
  for (int b : {0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}) expected.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(file.Contents(), expected);
}

TEST(WritePrimitives, ShortWriteSetsWriteError) {
  TempFile file;
  int readOnly = open(file.path.c_str(), O_RDONLY);
  Call call(&file);
  call.record->fileHandle = readOnly;
  WriteByte(call.g, 1);
  EXPECT_EQ(call.g->resultCode, ResultWriteError);
  close(readOnly);
}
