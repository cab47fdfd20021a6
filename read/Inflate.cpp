// The compressed-data feed: IDAT bytes from the file into inflate, and inflate into the row buffer.
#include "host/HostServices.h"
#include "png/Primitives.h"
#include "read/Reader.h"

void FeedInflate(PngGlobals* g) {
  zng_stream& stream = g->inflateStream;
  if (stream.avail_in != 0) return;
  PngFileInfo* info = FileInfo(g);
  // Move on to the next IDAT with data; zero-length ones are passed over, CRC included. Each turn
  // reads a CRC and a header, so the loop ends at the end of the file at the latest.
  while (g->idatRemaining == 0) {
    if (SkipCrc(g) != ResultOk || ReadChunkHeader(g) != ResultOk) {
      g->resultCode = ResultCannotRead;
      return;
    }
    if (info->chunkType != ChunkIDAT) {
      g->resultCode = ResultCannotRead;
      return;
    }
    g->idatRemaining = info->chunkLength;
  }
  uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
  int32_t count = static_cast<int32_t>(wanted);
  if (FSRead(FileRef(g), &count, g->compressedBuffer) != 0) g->resultCode = ResultCannotRead;
  // The bytes that did arrive are still given to inflate; never trust a count outside the request.
  if (count < 0 || static_cast<uint32_t>(count) > wanted) count = 0;
  g->idatRemaining -= static_cast<uint32_t>(count);
  stream.next_in = g->compressedBuffer;
  stream.avail_in = static_cast<uint32_t>(count);
}

bool InflateRow(PngGlobals* g, int32_t rowBytes) {
  zng_stream& stream = g->inflateStream;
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

void EndInflate(PngGlobals* g) {
  if (!g->inflateOpen) return;
  zng_inflateEnd(&g->inflateStream);
  g->inflateOpen = 0;
}
