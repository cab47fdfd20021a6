// The byte, chunk and CRC primitives against real files through the host's file functions.
#include <gtest/gtest.h>

#include <memory>

#include "png/Primitives.h"
#include "png/ReadAhead.h"
#include "testing/SystemZlib.h"
#include "testing/TestHost.h"

using harness::Call;
using harness::TempFile;

namespace {

// Puts chosen bytes in a temporary file, attaches it to a Call and checks what callers of the
// primitives rely on: the value returned, the code left in resultCode and the position where the
// file stands. The chunk functions pass length and type through the file info block, so tests set
// chunkLength by hand before a skip. Checksums are compared with the system's zlib. The last test
// runs the same steps with and without a read-ahead and expects no difference between the two.
const std::vector<uint8_t> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Takes ints so that numbers and character literals can share a list, and keeps the low eight bits
// of each: 'I' is stored as 0x49.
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
    // Flips a single bit of one byte per round, so each of the eight positions must be compared
    // exactly; 0x50 ('P') becomes 0x70 ('p'), which a comparison ignoring case would accept.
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
  // With the file left at offset 5 only three bytes remain, so the check can pass only if it seeks
  // back to 0 itself.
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
  // The largest length accepted is 0x7FFFFFFF; with the top bit set the header is refused even
  // though all eight bytes were read.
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
    // With fewer than four bytes there is no complete length to compare, so the two-byte case
    // checks the result code alone.
    if (c.bytes.size() >= 4) {
      EXPECT_EQ(call.info()->chunkLength, c.length) << "stored even when refused";
    }
    if (c.result == ResultOk) {
      // The type is packed with its first letter in the highest byte: 'I', 'H', 'D', 'R' gives
      // 0x49484452.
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
  // The skip would start at 4 and end at 104 in a file of 6 bytes. POSIX lseek accepts a position
  // past the end, so a seek that succeeds is not enough to report success.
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
  // Uses up four of the five bytes; the next ReadByte takes the last one and the one after it
  // meets the end of the file.
  EXPECT_EQ(ReadInt32BE(call.g), 0x12345678);
  EXPECT_EQ(call.g->resultCode, ResultOk);
  EXPECT_EQ(ReadByte(call.g), 0x9A);
  ReadByte(call.g);
  EXPECT_EQ(call.g->resultCode, ResultReadError);
  // Because the first failure stands, a caller can read several fields in a row and test
  // resultCode once at the end.
  call.g->resultCode = ResultCannotRead;  // an earlier failure stands
  ReadByte(call.g);
  EXPECT_EQ(call.g->resultCode, ResultCannotRead);
}

TEST(CrcInt32BE, EqualsCrcOfTheFourLetters) {
  const uint8_t letters[4] = {'I', 'H', 'D', 'R'};
  // The integer has to enter the checksum highest byte first, as it stands in the file; the other
  // order would give the CRC of "RDHI".
  EXPECT_EQ(CrcInt32BE(harness::systemzlib::Crc32(0, nullptr, 0), 0x49484452),
            harness::systemzlib::Crc32(0, letters, 4));
}

TEST(WritePrimitives, ChunkPatternGivesTheStandardIend) {
  TempFile file;
  Call call(&file);
  EXPECT_EQ(WriteSignature(call.g), ResultOk);
  WriteInt32BE(call.g, 0);
  // Started after the length is written, because a chunk's CRC covers its type and data but not
  // its length. IEND has no data, so the type alone gives AE 42 60 82.
  uint32_t crc = harness::systemzlib::Crc32(0, nullptr, 0);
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
  // The descriptor is open for reading only, so the write fails at the system call. The test
  // opened it and closes it itself, after the write.
  call.record->fileHandle = readOnly;
  WriteByte(call.g, 1);
  EXPECT_EQ(call.g->resultCode, ResultWriteError);
  close(readOnly);
}

// The read-ahead gives the same bytes, codes and skips as reading field by field, and when it
// ends the file stands where the field-by-field reads leave it, however much it read ahead.
TEST(ReadAhead, ReadsWhatThePlainReadsReadAndLeavesTheFileWhereTheyDo) {
  struct Step {
    char kind;  // 'b' ReadBytes, 's' SkipChunkData, 'p' PlanReadAhead
    uint32_t count;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Counts are chosen around the 6000-byte file. A plan of 41 with 8 bytes read must leave the
  // file at 8, not 41; in the case that ends inside the plan, the last read asks for 4 bytes at
  // offset 5998, where 2 are left.
  const Case cases[] = {
      {"a plan read exactly", {{'p', 12}, {'b', 4}, {'b', 4}, {'b', 4}}},
      {"a plan beyond what is read: the rest goes back", {{'p', 41}, {'b', 8}}},
      {"a skip inside the read-ahead", {{'p', 100}, {'b', 8}, {'s', 50}, {'b', 4}}},
      {"a skip larger than the read-ahead is sought", {{'p', 5000}, {'b', 8}, {'s', 4000}, {'b', 4}, {'b', 4}}},
      {"a skip beyond what is held", {{'p', 30}, {'b', 8}, {'s', 1000}, {'b', 4}}},
      {"a read larger than the read-ahead", {{'p', 20}, {'b', 4}, {'b', 3000}, {'b', 4}}},
      {"no plan: byte by byte", {{'b', 1}, {'b', 1}, {'s', 2}, {'b', 4}}},
      {"the file ends inside the plan", {{'p', 64}, {'b', 5990}, {'b', 8}, {'b', 4}}},
      {"a skip past the end", {{'p', 20}, {'b', 8}, {'s', 7000}, {'b', 4}}},
  };
  std::vector<uint8_t> bytes(6000);
  // i * 13 alone repeats every 256 bytes; adding i / 256 makes offset 0 hold 0 and offset 256 hold
  // 1, so data taken from a wrong block shows up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  for (const Case& c : cases) {
    std::vector<uint8_t> got[2];
    int16_t codes[2] = {};
    long positions[2] = {};
    // Round 0 reads plainly and sets the standard; round 1 does the same steps under a
    // ReadAheadScope, on a new file and Call.
    for (int ahead = 0; ahead < 2; ++ahead) {
      TempFile file(bytes);
      Call call(&file);
      {
        // Lives in an inner block so that it ends before the position is taken: its end is what
        // puts unused bytes back and clears readAhead.
        std::unique_ptr<ReadAheadScope> scope;
        if (ahead) scope = std::make_unique<ReadAheadScope>(call.g);
        for (const Step& s : c.steps) {
          if (s.kind == 'p') PlanReadAhead(call.g, s.count);
          if (s.kind == 's') {
            call.info()->chunkLength = s.count;
            (void)SkipChunkData(call.g);  // its code is left in resultCode, compared below
          }
          if (s.kind == 'b') {
            std::vector<uint8_t> piece(s.count);
            const uint32_t n = ReadBytes(call.g, piece.data(), s.count);
            // After a short read only the bytes that arrived are kept, so the unread tail of piece
            // does not enter the comparison.
            got[ahead].insert(got[ahead].end(), piece.begin(), piece.begin() + std::min(n, s.count));
          }
        }
      }
      EXPECT_EQ(call.g->readAhead, nullptr) << c.what;
      codes[ahead] = call.g->resultCode;
      positions[ahead] = file.Position();
    }
    EXPECT_EQ(got[1], got[0]) << c.what;
    EXPECT_EQ(codes[1], codes[0]) << c.what;
    EXPECT_EQ(positions[1], positions[0]) << c.what;
  }
}
