// Row compression into the one IDAT chunk, Adam7 pass extraction, and the completion of the file.
#include <cstring>

#include "frame/Handlers.h"
#include "host/HostServices.h"
#include "host/PngFormat.h"
#include "png/Adam7.h"
#include "png/Buffers.h"
#include "png/Compression.h"
#include "png/Primitives.h"
#include "write/Writer.h"

namespace {

// Writes what deflate has produced since the last write, folds it into the IDAT CRC and gives
// deflate the whole output buffer again. Nothing is written when deflate produced nothing.
bool DrainOutput(PngGlobals* g) {
  zng_stream& s = *g->deflateStream;
  const uint32_t k = static_cast<uint32_t>(s.total_out) - g->compressedWritten;
  if (k != 0) {
    g->compressedWritten = static_cast<uint32_t>(s.total_out);
    g->idatCrc = AppendChunkBytes(g, g->idatCrc, g->compressedBuffer, k);
    if (g->resultCode != ResultOk) return false;
  }
  s.next_out = g->compressedBuffer;
  s.avail_out = g->compressedBufferSize;
  return true;
}

// A failed call stops the save: its stream is given back at once, and later calls answer `code`,
// the failure that stands.
void StopWrite(PngGlobals* g, int16_t code) {
  g->writeFailure = code;
  g->record->pixelData = nullptr;
  AbandonDeflate(g);
}

// Gives deflate `length` bytes (filter byte and row) and writes whatever compressed output it has
// ready. No flush: nothing needs a row's bytes in the file before the next call, and a flush per
// row would end a deflate block at every row, each paying for a fresh code table. What deflate
// keeps back goes out with later rows or at the end of the stream. The output buffer is drained
// whenever it fills. Every deflate call has input and output room, so an error is a real one.
int16_t CompressRow(PngGlobals* g, uint8_t* buffer, int32_t length) {
  zng_stream& s = *g->deflateStream;
  s.next_in = buffer;
  s.avail_in = static_cast<uint32_t>(length);
  s.next_out = g->compressedBuffer;
  s.avail_out = g->compressedBufferSize;
  do {
    if (zng_deflate(&s, Z_NO_FLUSH) < 0) {
      StopWrite(g, FailWith(g, ResultOutOfMemory));
      return g->resultCode;
    }
    if (s.avail_out == 0 && !DrainOutput(g)) {
      StopWrite(g, FailWith(g, ResultWriteError));
      return g->resultCode;
    }
  } while (s.avail_in > 0);
  if (!DrainOutput(g)) {
    StopWrite(g, FailWith(g, ResultWriteError));
    return g->resultCode;
  }
  return g->resultCode;
}

// Finishes the zlib stream, writes what deflate still holds and records the IDAT length. Without
// per-row flushes that can be far more than one output buffer: every turn either ends the stream,
// drains a full output buffer, or fails, so deflate is never called forever.
void EndStream(PngGlobals* g) {
  zng_stream& s = *g->deflateStream;
  s.next_in = nullptr;
  s.avail_in = 0;
  s.next_out = g->compressedBuffer;
  s.avail_out = g->compressedBufferSize;
  for (;;) {
    int r = zng_deflate(&s, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r < 0 || s.avail_out != 0) {
      StopWrite(g, FailWith(g, ResultOutOfMemory));
      return;
    }
    if (!DrainOutput(g)) {
      StopWrite(g, FailWith(g, ResultWriteError));
      return;
    }
  }
  if (!DrainOutput(g)) {
    StopWrite(g, FailWith(g, ResultWriteError));
    return;
  }
  g->idatLength = static_cast<uint32_t>(s.total_out);
  AbandonDeflate(g);
  g->streamEnded = 1;
  g->record->pixelData = nullptr;
}

// Picks the current pass's pixels out of the full image row in rowBuffer.
void ExtractPassRow(PngGlobals* g) {
  const int p = g->pass;
  const uint32_t pixels = PassPixelCount(g);
  const int32_t step = g->passColumnStep[p];
  const uint8_t* src = g->rowBuffer + 1;
  uint8_t* dst = g->hostRowBuffer + 1;
  int32_t column = g->passColumnStart[p];
  if (FileInfo(g)->bitDepth == 1) {
    ZeroBytes(dst, g->passRowBytes);  // bits behind the last pixel stay 0
    for (uint32_t j = 0; j < pixels; ++j, column += step)
      if (src[column / 8] & g->bitMasks[column % 8]) dst[j / 8] |= g->bitMasks[j % 8];
    return;
  }
  const int32_t channels = g->channelCount;
  for (uint32_t j = 0; j < pixels; ++j, column += step)
    std::memcpy(dst + j * channels, src + column * channels, static_cast<size_t>(channels));
}

void WritePassRow(PngGlobals* g) {
  FormatParams* record = g->record;
  const PngFileInfo* info = FileInfo(g);
  g->passRowBytes = PassRowBytes(g);
  ExtractPassRow(g);
  const size_t n = static_cast<size_t>(g->passRowBytes) + 1;
  std::memcpy(g->unfilteredRow, g->hostRowBuffer, n);
  FilterPassRow(g);
  std::memcpy(g->previousRow, g->unfilteredRow, n);
  if (CompressRow(g, g->hostRowBuffer, g->passRowBytes + 1) != ResultOk) return;

  g->passRow += g->passRowStep[g->pass];
  if (static_cast<uint32_t>(g->passRow) >= info->height) {
    if (!AdvancePass(g)) {
      EndStream(g);
      return;
    }
    // A pass's first row is filtered against zeros.
    ZeroBytes(g->previousRow, g->rowLength);
  }
  PISetRect(&record->pixelRect, 0, static_cast<int16_t>(g->passRow), static_cast<int16_t>(info->width),
            static_cast<int16_t>(g->passRow + 1));
  ++g->rowCounter;
  ReportProgress(record, g->rowCounter, Adam7ProgressTotal(record->rowCount));
}

}  // namespace

int16_t OpenDeflate(PngGlobals* g) {
  zng_stream* stream = NewCompressionStream();
  if (stream == nullptr) return FailWith(g, ResultOutOfMemory);
  // The default strategy, also for filtered rows: the filtered strategy only changes the lazy
  // matcher of levels 7 to 9, and at the default level (6, the medium matcher) it gives the same
  // bytes, as checked on filtered and unfiltered data alike.
  if (zng_deflateInit(stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    DisposPtr(stream);
    return FailWith(g, ResultOutOfMemory);
  }
  g->deflateStream = stream;
  return g->resultCode;
}

void WriteContinue(PngGlobals* g) {
  FormatParams* record = g->record;
  // Nothing to write into: write start failed, a call failed, or the stream has ended.
  if (g->deflateStream == nullptr || g->rowBufferId == 0) {
    record->pixelData = nullptr;
    FailWith(g, g->writeFailure);
    return;
  }
  PngFileInfo* info = FileInfo(g);
  if (info->interlace != 0) {
    WritePassRow(g);
    return;
  }
  if (static_cast<uint32_t>(g->rowCounter) >= info->height) {
    EndStream(g);
    return;
  }
  if (CheckAbort(g->record)) {
    g->writeFailure = FailWith(g, ResultUserCancelled);
    AbandonDeflate(g);
    return;
  }
  std::memcpy(g->unfilteredRow, g->rowBuffer, static_cast<size_t>(g->rowLength));
  FilterRow(g);
  std::memcpy(g->previousRow, g->unfilteredRow, static_cast<size_t>(g->rowLength));
  if (CompressRow(g, g->rowBuffer, g->rowLength) != ResultOk) return;
  ++g->rowCounter;
  ReportProgress(record, g->rowCounter, record->rowCount);
  PISetRect(&record->pixelRect, 0, static_cast<int16_t>(g->rowCounter), static_cast<int16_t>(info->width),
            static_cast<int16_t>(g->rowCounter + 1));
}

int16_t CloseImageData(PngGlobals* g) {
  int32_t end = 0;
  int16_t code = GetFPos(FileRef(g->record), &end);
  if (code == 0) code = SetFPos(FileRef(g->record), 0, static_cast<int32_t>(g->idatLengthPosition));
  if (code != 0) return FailWith(g, code);
  WriteInt32BE(g, static_cast<int32_t>(g->idatLength));
  if (g->resultCode != ResultOk) return g->resultCode;
  code = SetFPos(FileRef(g->record), 0, end);
  if (code != 0) return FailWith(g, code);
  return EndChunk(g, g->idatCrc);
}

int16_t WriteEndChunk(PngGlobals* g) {
  return EndChunk(g, BeginChunk(g, ChunkIEND, 0));
}

void WriteFinish(PngGlobals* g) {
  g->record->pixelData = nullptr;
  // A save whose continue calls failed, were cancelled, or never reached the end of the image is
  // not completed: the IDAT length stays 0 and no IEND is written, so the file never claims to be
  // whole. Its stream and buffers are released all the same. The code says what happened: the
  // failure of the save; a save stopped by the host before its end is a cancelled one; a finish
  // with no save started (or one already finished) is a call out of place.
  if (g->writeFailure != ResultOk || !g->streamEnded || g->rowBufferId == 0) {
    int16_t code = g->writeFailure;
    if (code == ResultOk) code = g->deflateStream != nullptr ? ResultUserCancelled : ResultBadParameters;
    AbandonDeflate(g);
    ReleaseRowBuffers(g);
    g->streamEnded = 0;
    FailWith(g, code);
    return;
  }
  g->streamEnded = 0;
  if (CloseImageData(g) == ResultOk) static_cast<void>(WriteEndChunk(g));
  // The buffers go back to the host even when the trailer could not be written.
  ReleaseRowBuffers(g);
}
