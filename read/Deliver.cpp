// Row delivery: one row per read-continue call, or Adam7 pass rows assembled into the whole image.
#include <cstring>
#include <utility>

#include "frame/Handlers.h"
#include "frame/Invariant.h"
#include "host/HostServices.h"
#include "png/Adam7.h"
#include "png/Buffers.h"
#include "read/Reader.h"

namespace {

// The row that reaches the host: the reconstructed row itself, or its conversion.
uint8_t* DeliveredRow(PngGlobals* g, bool passRow) {
  if (!RowsNeedConversion(g)) return g->rowBuffer;
  if (passRow) {
    UnpackPassRow(g);
  } else {
    UnpackRow(g);
  }
  return g->hostRowBuffer;
}

// Copies `pixels` packed pixels of Channels bytes to every `step`-th pixel of dst. The pixel
// size is a template argument so that each copy is a move or two instead of a call.
template <int Channels>
void SpreadPixels(const uint8_t* src, uint8_t* dst, uint32_t pixels, int32_t step) {
  // The last pass fills every pixel of its rows: one move.
  if (step == 1) {
    std::memcpy(dst, src, static_cast<size_t>(pixels) * Channels);
    return;
  }
  const size_t stride = static_cast<size_t>(step) * Channels;
  for (uint32_t i = 0; i < pixels; ++i) {
    std::memcpy(dst, src, Channels);
    src += Channels;
    dst += stride;
  }
}

// Puts the converted pass row `src` (its first sample) into its pixels of the image buffer.
void PlacePassRow(PngGlobals* g, const uint8_t* src) {
  const FormatParams* record = g->record;
  const int p = g->pass;
  const uint32_t pixels = PassPixelCount(g);
  const int32_t step = g->passColumnStep[p];
  int32_t column = g->passColumnStart[p];
  uint8_t* row = g->imageBuffer + static_cast<size_t>(g->passRow) * static_cast<size_t>(record->rowStride);
  if (record->colourMode != ModeBitmap) {
    const int32_t channels = g->channelCount;
    uint8_t* dst = row + column * channels;
    switch (channels) {
      case 1: SpreadPixels<1>(src, dst, pixels, step); break;
      case 2: SpreadPixels<2>(src, dst, pixels, step); break;
      case 3: SpreadPixels<3>(src, dst, pixels, step); break;
      case 4: SpreadPixels<4>(src, dst, pixels, step); break;
      // The header check allows 1 to 4 samples a pixel; the row would stay as it was.
      default: BrokenInvariant("placing pixels of other than 1 to 4 samples"); break;
    }
    return;
  }
  // Bitmap: every bit is set or cleared on its own, leaving the other passes' bits in the byte.
  for (uint32_t i = 0; i < pixels; ++i) {
    const bool set = (src[i / 8] & g->bitMasks[i % 8]) != 0;
    uint8_t& dst = row[column / 8];
    const uint8_t mask = g->bitMasks[column % 8];
    dst = set ? static_cast<uint8_t>(dst | mask) : static_cast<uint8_t>(dst & ~mask);
    column += step;
  }
}

// The row just reconstructed becomes the previous row of the next one. The two buffers are the
// same size and only their identifiers are released, so they trade places instead of copying the
// row; pixelData keeps pointing at the delivered row, which the next call does not overwrite.
void KeepAsPreviousRow(PngGlobals* g) { std::swap(g->rowBuffer, g->previousRow); }

// Moves to the next non-empty pass; answers false when the image is complete.
//
// The row just delivered stands in previousRow after the trade (pixelData points at it when it
// needed no conversion), and the next pass must start against zeros. The buffers trade back, so
// the delivered row stays where pixelData points until the next call, and the other one, whose
// contents nothing needs, is cleared.
bool NextPass(PngGlobals* g) {
  if (!AdvancePass(g)) return false;
  std::swap(g->rowBuffer, g->previousRow);
  ZeroBytes(g->previousRow, g->rowLength);
  return true;
}

// A failed call stops the read: every continue call after it answers `code`, the failure that
// stands, and no row is handed over.
void StopRead(PngGlobals* g, int16_t code) {
  g->readFailure = code;
  g->record->pixelData = nullptr;
  // The stream of a failed read is of no more use; zlib's memory goes back to the host now.
  EndInflate(g);
}

void ReadPassRow(PngGlobals* g) {
  FormatParams* record = g->record;
  if (g->pass > 6) {
    record->pixelData = nullptr;
    return;
  }
  g->passRowBytes = PassRowBytes(g);
  if (!InflateRow(g, g->passRowBytes) || !UnfilterRow(g, g->passRowBytes, true))
    return StopRead(g, FailWith(g, ResultCannotRead));
  const int16_t column = g->passColumnStart[g->pass];
  PISetRect(&record->pixelRect, column, static_cast<int16_t>(g->passRow), static_cast<int16_t>(column + 1),
            static_cast<int16_t>(g->passRow + 1));
  uint8_t* delivered = DeliveredRow(g, true) + 1;
  record->pixelData = delivered;
  KeepAsPreviousRow(g);
  PlacePassRow(g, delivered);

  g->passRow += g->passRowStep[g->pass];
  const PngFileInfo* info = FileInfo(g);
  if (static_cast<uint32_t>(g->passRow) >= info->height && !NextPass(g)) {
    // The whole image is handed over only when the data it came from is sound.
    if (FinishImageData(g) != ResultOk) return StopRead(g, FailWith(g, ResultCannotRead));
    PISetRect(&record->pixelRect, 0, 0, static_cast<int16_t>(info->width), static_cast<int16_t>(info->height));
    record->pixelData = g->imageBuffer;
    return;
  }
  ++g->rowCounter;
  ReportProgress(record, g->rowCounter, Adam7ProgressTotal(record->rowCount));
  // A feed that failed after inflate had what the row needed: the row is delivered, the call fails.
  if (g->resultCode != ResultOk) {
    StopRead(g, FailWith(g, ResultCannotRead));
    record->pixelData = delivered;
  }
}

}  // namespace

void ReadContinue(PngGlobals* g) {
  FormatParams* record = g->record;
  // Without the buffers of a successful read start there is nothing to deliver.
  if (g->rowBufferId == 0 || g->imageBufferId == 0 || g->unfilteredRowId == 0 || g->stagingBufferId == 0) {
    record->pixelData = nullptr;
    FailWith(g, ResultCannotRead);
    return;
  }
  if (g->readFailure != ResultOk) {
    record->pixelData = nullptr;
    FailWith(g, g->readFailure);
    return;
  }
  // Rows still to come need the stream: a read start that failed after obtaining the buffers
  // (its first fill) gave the stream back.
  const bool complete = g->interlaced ? g->pass > 6 : static_cast<uint32_t>(g->rowCounter) >= FileInfo(g)->height;
  if (!complete && g->inflateStream == nullptr) {
    record->pixelData = nullptr;
    FailWith(g, ResultCannotRead);
    return;
  }
  if (g->interlaced) {
    ReadPassRow(g);
    return;
  }
  const PngFileInfo* info = FileInfo(g);
  if (static_cast<uint32_t>(g->rowCounter) >= info->height) {
    record->pixelData = nullptr;
    // The call after the last row: the stream ends here, once its last IDAT has been checked.
    if (g->inflateStream != nullptr && FinishImageData(g) != ResultOk) StopRead(g, FailWith(g, ResultCannotRead));
    return;
  }
  const int16_t row = static_cast<int16_t>(g->rowCounter);
  PISetRect(&record->pixelRect, 0, row, static_cast<int16_t>(info->width), static_cast<int16_t>(row + 1));
  if (!InflateRow(g, g->compressedRowBytes) || !UnfilterRow(g, g->compressedRowBytes, false))
    return StopRead(g, FailWith(g, ResultCannotRead));
  uint8_t* delivered = DeliveredRow(g, false) + 1;
  record->pixelData = delivered;
  KeepAsPreviousRow(g);
  ++g->rowCounter;
  ReportProgress(record, g->rowCounter, record->rowCount);
  // A feed that failed after inflate had what the row needed: the row is delivered, the call fails.
  if (g->resultCode != ResultOk) {
    StopRead(g, FailWith(g, ResultCannotRead));
    record->pixelData = delivered;
  }
}

void ReadFinish(PngGlobals* g) {
  g->record->pixelData = nullptr;
  // A read that stopped early (a failed call, or a host that gave up) left its stream open.
  EndInflate(g);
  ReleaseImageBuffers(g);
  ReleaseRowBuffers(g);
}
