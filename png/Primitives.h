// Byte, big-endian integer, signature, chunk-header and CRC primitives on the record's open file.
//
// They only ever set resultCode, never clear it, so a caller may run several and test once.
#pragma once

#include <cstdint>

#include "frame/Globals.h"
#include "host/PngFormat.h"

uint8_t ReadByte(PngGlobals* g);
int32_t ReadInt32BE(PngGlobals* g);
uint32_t ReadBytes(PngGlobals* g, void* buffer, uint32_t count);
void WriteByte(PngGlobals* g, uint8_t value);
void WriteInt32BE(PngGlobals* g, int32_t value);
uint32_t WriteBytes(PngGlobals* g, const void* buffer, uint32_t count);

// crc32 over the value's four bytes, most significant first.
uint32_t CrcInt32BE(uint32_t crc, uint32_t value);

[[nodiscard]] int16_t CheckSignature(PngGlobals* g);
[[nodiscard]] int16_t WriteSignature(PngGlobals* g);
[[nodiscard]] int16_t ReadChunkHeader(PngGlobals* g);
[[nodiscard]] int16_t SkipChunkData(PngGlobals* g);
[[nodiscard]] int16_t SkipCrc(PngGlobals* g);
// Reads the chunk's CRC and compares it with `crc`, the CRC-32 of its type and data as read: a
// CRC that cannot be read or differs gives ResultCannotRead.
[[nodiscard]] int16_t CheckCrc(PngGlobals* g, uint32_t crc);
// Reads `count` bytes of chunk data that are not used, folding them into `crc`; answers the CRC.
// A short read gives ResultCannotRead, as a skip past the end of the file and its CRC read would.
uint32_t ReadFoldedBytes(PngGlobals* g, uint32_t crc, uint32_t count);

// The plug-in's own read-ahead, for the header fields, palette entries, CRCs and chunk headers
// that would otherwise cost a system call each. While one is installed (g->readAhead) ReadBytes
// takes its bytes from it and SkipChunkData moves through it. It reads only bytes that were going
// to be read next anyway: as many as the caller says are coming (PlanReadAhead), never more than
// it holds, so the file position is normally where it would have been without it. Whatever it
// holds unread when it ends goes back by a seek, so that a host FSRead, a seek of the host's or
// the end of the call finds the file where the plug-in's reads left it.
struct ReadAhead {
  static const uint32_t kBytes = 2048;
  uint8_t bytes[kBytes];
  uint32_t at;       // next byte to hand out
  uint32_t end;      // bytes held
  uint32_t planned;  // bytes beyond those held that the caller will read next, in file order
};

// Installs a read-ahead for the rest of the scope and ends it (EndReadAhead) when the scope ends.
class ReadAheadScope {
 public:
  explicit ReadAheadScope(PngGlobals* g);
  ~ReadAheadScope();
  ReadAheadScope(const ReadAheadScope&) = delete;
  ReadAheadScope& operator=(const ReadAheadScope&) = delete;

 private:
  PngGlobals* g_;
  ReadAhead ahead_;
};

// The next `count` bytes from the current position will be read (or skipped) in order.
void PlanReadAhead(PngGlobals* g, uint32_t count);
// Ends the read-ahead, if one is installed: bytes held but not used are given back with a seek
// from the current position (ResultCannotRead if it fails). Safe to call again.
void EndReadAhead(PngGlobals* g);
