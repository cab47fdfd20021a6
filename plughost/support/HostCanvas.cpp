// The whole-image canvas and its record of painted samples.
#include "HostCanvas.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace plughost {

namespace {

int64_t SampleCount(const ImageLayout& l) { return static_cast<int64_t>(l.width) * l.height * l.planes; }

// A layout that passed CheckLayout has rows of at least width * planes bytes, so this fits.
int32_t RowSamples(const ImageLayout& l) { return l.width * l.planes; }

ZeroedBytes Zeroed(int64_t count) {
  return ZeroedBytes(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), 1)));
}

bool CoversWholeRows(const ImageLayout& l, const Piece& p) {
  return p.left == 0 && p.right == l.width && p.firstPlane == 0 && p.lastPlane == l.planes - 1;
}

// Marks the piece's samples of one row that is not yet full, counting those not painted before.
void MarkPartialRow(Canvas* canvas, const Piece& piece, int32_t row) {
  const ImageLayout& l = canvas->layout;
  uint8_t* bits = canvas->flags.get() + static_cast<ptrdiff_t>(row) * canvas->flagBytes;
  int32_t added = 0;
  for (int32_t c = piece.left; c < piece.right; ++c) {
    for (int32_t plane = piece.firstPlane; plane <= piece.lastPlane; ++plane) {
      const int32_t index = c * l.planes + plane;
      const uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
      uint8_t& byte = bits[index / 8];
      if ((byte & mask) == 0) {
        byte = static_cast<uint8_t>(byte | mask);
        ++added;
      }
    }
  }
  canvas->rowPainted[static_cast<size_t>(row)] += added;
  canvas->paintedCount += added;
}

}  // namespace

bool MakeCanvas(const ImageLayout& layout, Canvas* canvas) {
  std::string why;
  return MakeCanvas(layout, canvas, &why);
}

bool MakeCanvas(const ImageLayout& layout, Canvas* canvas, std::string* why) {
  const int64_t bytes = static_cast<int64_t>(layout.rowStride) * layout.height;
  const int64_t samples = SampleCount(layout);
  // Half the address space is already more than a 32-bit host can hand out.
  if (bytes > static_cast<int64_t>(PTRDIFF_MAX / 2) || samples > static_cast<int64_t>(PTRDIFF_MAX / 2)) {
    *why = "the picture's " + std::to_string(bytes) + " bytes do not fit the host's address space";
    return false;
  }
  // One bit per sample, each row's bits starting on a byte.
  const int64_t flagBytes = (static_cast<int64_t>(layout.width) * layout.planes + 7) / 8;
  canvas->layout = layout;
  ReleaseCanvasBytes(&canvas->pixels.bytes);
  const bool pixelsTaken = TakeCanvasBytes(bytes, &canvas->pixels.bytes, why);
  // Taken now rather than for the first partial piece of each row: an interlaced read touches
  // every row with single pixels before the whole image comes, and painting must not fail.
  canvas->flags = Zeroed(flagBytes * layout.height);
  bool counted = true;
  try {
    canvas->rowPainted.assign(static_cast<size_t>(layout.height), 0);
  } catch (const std::bad_alloc&) {
    counted = false;
  }
  if (!pixelsTaken || canvas->flags == nullptr || !counted) {
    if (pixelsTaken || why->empty()) *why = "not enough memory for a whole-image canvas";
    ReleaseCanvasBytes(&canvas->pixels.bytes);
    canvas->flags.reset();
    canvas->rowPainted.clear();
    return false;
  }
  canvas->flagBytes = static_cast<int32_t>(flagBytes);
  canvas->paintedCount = 0;
  return true;
}

void PaintPiece(Canvas* canvas, const Piece& piece) {
  const ImageLayout& l = canvas->layout;
  const int32_t rowSamples = RowSamples(l);
  const bool wholeRows = CoversWholeRows(l, piece);
  for (int32_t row = piece.top; row < piece.bottom; ++row) {
    CopyPieceRow(l, piece, row, canvas->pixels.get() + static_cast<ptrdiff_t>(row) * l.rowStride);
    int32_t& painted = canvas->rowPainted[static_cast<size_t>(row)];
    if (painted == rowSamples) continue;
    if (wholeRows) {
      canvas->paintedCount += rowSamples - painted;
      painted = rowSamples;
    } else {
      MarkPartialRow(canvas, piece, row);
    }
  }
}

bool CanvasComplete(const Canvas& canvas) { return canvas.paintedCount == SampleCount(canvas.layout); }

int32_t FirstUnpaintedRow(const Canvas& canvas) {
  const ImageLayout& l = canvas.layout;
  const int32_t rowSamples = RowSamples(l);
  for (int32_t row = 0; row < l.height; ++row)
    if (canvas.rowPainted[static_cast<size_t>(row)] < rowSamples) return row;
  return l.height;
}

const uint8_t* CanvasRow(const Canvas& canvas, int32_t row) {
  return canvas.pixels.get() + static_cast<ptrdiff_t>(row) * canvas.layout.rowStride;
}

}  // namespace plughost
