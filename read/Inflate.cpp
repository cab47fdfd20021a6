// The compressed-data feed: IDAT bytes from the file into inflate, and inflate into the row buffer.
#include "host/HostServices.h"
#include "png/Primitives.h"
#include "read/Reader.h"

uint32_t ReadImageData(PngGlobals* g, uint32_t wanted) {
  int32_t count = static_cast<int32_t>(wanted);
  if (FSRead(FileRef(g), &count, g->compressedBuffer) != 0) g->resultCode = ResultCannotRead;
  if (count < 0 || static_cast<uint32_t>(count) > wanted) count = 0;
  g->idatRemaining -= static_cast<uint32_t>(count);
  g->readCrc = zng_crc32(g->readCrc, g->compressedBuffer, static_cast<uint32_t>(count));
  return static_cast<uint32_t>(count);
}

void FeedInflate(PngGlobals* g) {
  zng_stream& stream = *g->inflateStream;
  if (stream.avail_in != 0) return;
  PngFileInfo* info = FileInfo(g);
  // Move on to the next IDAT with data, checking the CRC of the one used up; zero-length ones are
  // passed over, their CRC checked too. Each turn reads a CRC and a header, so the loop ends at the
  // end of the file at the latest.
  while (g->idatRemaining == 0) {
    if (CheckCrc(g, g->readCrc) != ResultOk || ReadChunkHeader(g) != ResultOk) {
      g->resultCode = ResultCannotRead;
      return;
    }
    if (info->chunkType != ChunkIDAT) {
      g->resultCode = ResultCannotRead;
      return;
    }
    g->idatRemaining = info->chunkLength;
    g->readCrc = CrcInt32BE(0, ChunkIDAT);
  }
  uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
  stream.next_in = g->compressedBuffer;
  stream.avail_in = static_cast<uint32_t>(ReadImageData(g, wanted));
}

bool InflateRow(PngGlobals* g, int32_t rowBytes) {
  zng_stream& stream = *g->inflateStream;
  stream.next_out = g->rowBuffer;
  stream.avail_out = static_cast<uint32_t>(rowBytes) + 1;
  do {
    FeedInflate(g);
    int r = zng_inflate(&stream, Z_PARTIAL_FLUSH);
    // Besides errors and a stream that ends early, a stream that asks for a preset dictionary can
    // never be satisfied here: inflate would answer the same on every turn.
    if (r < 0 || r == Z_NEED_DICT || (r == Z_STREAM_END && stream.avail_out > 0)) {
      g->resultCode = ResultCannotRead;
      g->record->pixelData = nullptr;
      return false;
    }
  } while (stream.avail_out > 0);
  return true;
}

bool FinishImageData(PngGlobals* g) {
  // The rest of the IDAT in which the last row ended (the end of the zlib stream, and whatever
  // else a writer left there) is read for its CRC; later chunks are never looked at.
  while (g->idatRemaining > 0 && g->resultCode == ResultOk) {
    const uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
    if (ReadImageData(g, wanted) != wanted) g->resultCode = ResultCannotRead;
  }
  if (g->resultCode == ResultOk) g->resultCode = CheckCrc(g, g->readCrc);
  EndInflate(g);
  if (g->resultCode == ResultOk) return true;
  g->record->pixelData = nullptr;
  return false;
}

bool OpenInflate(PngGlobals* g) {
  zng_stream* stream = static_cast<zng_stream*>(NewPtrClear(static_cast<int32_t>(sizeof(zng_stream))));
  if (stream == nullptr) return false;
  stream->zalloc = ZlibAlloc;
  stream->zfree = ZlibFree;
  stream->opaque = nullptr;
  if (zng_inflateInit(stream) != Z_OK) {
    DisposPtr(stream);
    return false;
  }
  g->inflateStream = stream;
  return true;
}

void EndInflate(PngGlobals* g) {
  if (g->inflateStream == nullptr) return;
  zng_inflateEnd(g->inflateStream);
  DisposPtr(g->inflateStream);
  g->inflateStream = nullptr;
}
