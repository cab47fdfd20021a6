// Chunk framing for the writer: every chunk is begun (its length and type written, the CRC begun
// over the type), its data appended (written and folded into the CRC), and ended (the CRC
// written). The chunk writers in WriteStart.cpp and WriteRows.cpp sit between these.
#include "png/Compression.h"
#include "png/Primitives.h"
#include "write/Writer.h"

uint32_t BeginChunk(PngGlobals* g, uint32_t type, uint32_t length) {
  PngFileInfo* info = FileInfo(g);
  info->chunkLength = length;
  WriteInt32BE(g, static_cast<int32_t>(length));
  info->chunkType = type;
  WriteInt32BE(g, static_cast<int32_t>(type));
  return CrcInt32BE(zng_crc32(0, nullptr, 0), type);
}

uint32_t AppendChunkByte(PngGlobals* g, uint32_t crc, uint8_t value) {
  WriteByte(g, value);
  return zng_crc32(crc, &value, 1);
}

uint32_t AppendChunkInt32(PngGlobals* g, uint32_t crc, uint32_t value) {
  WriteInt32BE(g, static_cast<int32_t>(value));
  return CrcInt32BE(crc, value);
}

uint32_t AppendChunkBytes(PngGlobals* g, uint32_t crc, const uint8_t* data, uint32_t count) {
  WriteBytes(g, data, count);
  return zng_crc32(crc, data, count);
}

int16_t EndChunk(PngGlobals* g, uint32_t crc) {
  WriteInt32BE(g, static_cast<int32_t>(crc));
  return g->resultCode;
}
