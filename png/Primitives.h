// Byte, big-endian integer, signature, chunk-header and CRC primitives on the record's open file.
//
// They only ever set resultCode, never clear it, so a caller may run several and test once. While
// a read-ahead is installed (png/ReadAhead.h) the reads and skips go through it.
#pragma once

#include <cstdint>

#include "frame/Globals.h"
#include "host/PngFormat.h"

// The system's reads and writes on the record's file, asked again for the rest whenever one call
// moved fewer bytes than asked: a system may answer so without an error. FileRead answers the count
// read, short only at the end of the file or when the system refused; FileWrite the count written,
// short only when the system refused or took nothing.
uint32_t FileRead(PngGlobals* g, void* buffer, uint32_t count);
uint32_t FileWrite(PngGlobals* g, const void* buffer, uint32_t count);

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
