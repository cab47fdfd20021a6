// The whole-image canvas and its record of painted samples.
#include "HostCanvas.h"

#include <cstddef>
#include <new>

namespace plughost {

namespace {

int64_t SampleCount(const ImageLayout& l) { return static_cast<int64_t>(l.width) * l.height * l.planes; }

}  // namespace

bool MakeCanvas(const ImageLayout& layout, Canvas* canvas) {
  const int64_t bytes = static_cast<int64_t>(layout.rowStride) * layout.height;
  const int64_t samples = SampleCount(layout);
  // Half the address space is already more than a 32-bit host can hand out.
  if (bytes > static_cast<int64_t>(PTRDIFF_MAX / 2) || samples > static_cast<int64_t>(PTRDIFF_MAX / 2)) return false;
  try {
    canvas->layout = layout;
    canvas->pixels.assign(static_cast<size_t>(bytes), 0);
    canvas->painted.assign(static_cast<size_t>(samples), false);
  } catch (const std::bad_alloc&) {
    canvas->pixels.clear();
    canvas->painted.clear();
    return false;
  }
  canvas->paintedCount = 0;
  return true;
}

void PaintPiece(Canvas* canvas, const Piece& piece) {
  const ImageLayout& l = canvas->layout;
  for (int32_t row = piece.top; row < piece.bottom; ++row) {
    CopyPieceRow(l, piece, row, canvas->pixels.data() + static_cast<ptrdiff_t>(row) * l.rowStride);
    for (int32_t c = piece.left; c < piece.right; ++c) {
      for (int32_t plane = piece.firstPlane; plane <= piece.lastPlane; ++plane) {
        const size_t index = (static_cast<size_t>(row) * l.width + c) * l.planes + plane;
        if (!canvas->painted[index]) {
          canvas->painted[index] = true;
          ++canvas->paintedCount;
        }
      }
    }
  }
}

bool CanvasComplete(const Canvas& canvas) { return canvas.paintedCount == SampleCount(canvas.layout); }

int32_t FirstUnpaintedRow(const Canvas& canvas) {
  const ImageLayout& l = canvas.layout;
  const size_t rowSamples = static_cast<size_t>(l.width) * l.planes;
  for (int32_t row = 0; row < l.height; ++row)
    for (size_t i = 0; i < rowSamples; ++i)
      if (!canvas.painted[row * rowSamples + i]) return row;
  return l.height;
}

const uint8_t* CanvasRow(const Canvas& canvas, int32_t row) {
  return canvas.pixels.data() + static_cast<ptrdiff_t>(row) * canvas.layout.rowStride;
}

}  // namespace plughost
