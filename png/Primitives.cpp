// Byte, big-endian integer, signature, chunk-header and CRC primitives on the record's open file.
#include "png/Primitives.h"

#include <cstring>

#include "frame/Platform.h"
#include "host/HostServices.h"
#include "host/PngFormat.h"
#include "png/Compression.h"
#include "png/ReadAhead.h"

namespace {
const uint32_t kSystemFileError = 0xFFFFFFFFu;  // what _lread and _lwrite answer when refused
}  // namespace

// Loops because one call may deliver less than was asked. A short count is returned without
// touching resultCode; ReadBytes turns it into a failure.
uint32_t FileRead(PngGlobals* g, void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = _lread(g->record->fileHandle, out + done, count - done);
    // 0 is the end of the file; a count beyond the request is never trusted.
    if (n == 0 || n == kSystemFileError || n > count - done) break;
    done += n;
  }
  return done;
}

uint32_t FileWrite(PngGlobals* g, const void* buffer, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const uint32_t n = _lwrite(g->record->fileHandle, in + done, count - done);
    // A write that takes nothing (a full disk) would take nothing again: it ends the loop.
    if (n == 0 || n == kSystemFileError || n > count - done) break;
    done += n;
  }
  return done;
}

// While a read-ahead is in use the bytes must come through it. A short count is recorded as
// ResultReadError, which the chunk and signature readers below replace with ResultCannotRead.
uint32_t ReadBytes(PngGlobals* g, void* buffer, uint32_t count) {
  uint32_t n = g->readAhead != nullptr ? ReadAheadBytes(g, static_cast<uint8_t*>(buffer), count)
                                       : FileRead(g, buffer, count);
  if (n != count) FailWith(g, ResultReadError);
  return n;
}

// Gives 0 when nothing could be read, the same as a real zero byte, so only resultCode tells the
// two apart.
uint8_t ReadByte(PngGlobals* g) {
  uint8_t b = 0;
  ReadBytes(g, &b, 1);
  return b;
}

int32_t ReadInt32BE(PngGlobals* g) {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadBytes(g, b, 4);
  return static_cast<int32_t>(BigEndian32(b));
}

uint32_t WriteBytes(PngGlobals* g, const void* buffer, uint32_t count) {
  uint32_t n = FileWrite(g, buffer, count);
  if (n != count) FailWith(g, ResultWriteError);
  return n;
}

void WriteByte(PngGlobals* g, uint8_t value) { WriteBytes(g, &value, 1); }

// Shifts an unsigned copy, highest byte first: 0x01020304 is written as 01 02 03 04.
void WriteInt32BE(PngGlobals* g, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  WriteBytes(g, b, 4);
}

// Folds the value in the byte order WriteInt32BE gives it in the file, whatever the processor's
// own order, and returns the running CRC for the next call.
uint32_t CrcInt32BE(uint32_t crc, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return zng_crc32(crc, b, 4);
}

int16_t CheckSignature(PngGlobals* g) {
  if (SetFPos(FileRef(g->record), 0, 0) != 0) return FailWith(g, ResultCannotRead);
  uint8_t bytes[8];
  // A short file is one that cannot be read as a PNG, not a read error.
  if (ReadBytes(g, bytes, 8) != 8) return ReplaceFailure(g, ResultCannotRead);
  if (std::memcmp(bytes, g->signature, 8) != 0) return FailWith(g, ResultCannotRead);
  return g->resultCode;
}

int16_t WriteSignature(PngGlobals* g) {
  const int16_t code = SetFPos(FileRef(g->record), 0, 0);
  if (code != ResultOk) return FailWith(g, code);
  // resultCode is tested before each byte, so the first refused write ends the loop.
  for (int i = 0; i < 8 && g->resultCode == ResultOk; ++i) WriteByte(g, g->signature[i]);
  return g->resultCode;
}

int16_t ReadChunkHeader(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  // Kept unsigned so that a length with its top bit set is a huge number, caught by the limit
  // below, and not a negative one that would pass it.
  info->chunkLength = static_cast<uint32_t>(ReadInt32BE(g));
  // A header cut short, or a length beyond the format's limit, is damaged structure.
  if (g->resultCode != ResultOk || info->chunkLength > kMaxChunkLength) return ReplaceFailure(g, ResultCannotRead);
  info->chunkType = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk) return ReplaceFailure(g, ResultCannotRead);
  return g->resultCode;
}

// Skips the data alone, by the length ReadChunkHeader stored; the CRC after it is still to be
// read. With a read-ahead the skip goes through SkipAhead, not a seek on the file here.
int16_t SkipChunkData(PngGlobals* g) {
  uint32_t length = FileInfo(g)->chunkLength;
  if (g->readAhead != nullptr) return SkipAhead(g, length);
  if (SetFPos(FileRef(g->record), 1, static_cast<int32_t>(length)) != 0) return FailWith(g, ResultCannotRead);
  return g->resultCode;
}

// Reads the four bytes and drops them instead of seeking over them, so that a file ending inside
// the CRC is noticed.
int16_t SkipCrc(PngGlobals* g) {
  ReadInt32BE(g);
  if (g->resultCode != ResultOk) return ReplaceFailure(g, ResultCannotRead);
  return g->resultCode;
}

// The caller's crc must already cover the chunk's type and data, but not its length: CrcInt32BE
// can fold the type and ReadFoldedBytes the data.
int16_t CheckCrc(PngGlobals* g, uint32_t crc) {
  const uint32_t stored = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk || stored != crc) return ReplaceFailure(g, ResultCannotRead);
  return g->resultCode;
}

// Folds data nobody keeps into the CRC through a small fixed buffer, so a long chunk needs no more
// memory: 600 bytes go as 256, 256 and 88. After a failure the CRC covers only the pieces read in
// full, so resultCode decides whether it means anything.
uint32_t ReadFoldedBytes(PngGlobals* g, uint32_t crc, uint32_t count) {
  uint8_t piece[256];
  while (count > 0 && g->resultCode == ResultOk) {
    const uint32_t n = count < sizeof piece ? count : static_cast<uint32_t>(sizeof piece);
    if (ReadBytes(g, piece, n) != n) {
      ReplaceFailure(g, ResultCannotRead);
      break;
    }
    crc = zng_crc32(crc, piece, n);
    count -= n;
  }
  return crc;
}
