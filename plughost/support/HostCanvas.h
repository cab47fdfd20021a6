// The whole-image canvas: needed only when pieces arrive out of row order (an interlaced file), it
// holds the document's rows and which samples some piece has painted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostCanvasStore.h"
#include "HostPieces.h"

namespace plughost {

// A row is tracked by its count of painted samples. Only a row that partial pieces have touched
// and not yet filled needs to know which of its samples are painted: sample s = column * planes +
// plane. It keeps the painted samples as a few sorted runs, which is all an interlaced read makes
// (a pixel or two per pass row before the whole image), and only a row broken into more than
// kMarkRuns runs falls back to a bit per sample. A full row forgets its marks. So the record costs
// a few dozen bytes a row, not a bit per sample (134 MB for a 32767 x 32767 grey picture).
constexpr size_t kMarkRuns = 64;

struct RowMarks {
  std::vector<std::pair<int32_t, int32_t>> runs;  // painted samples [first, end), sorted, apart
  std::vector<uint8_t> bits;                      // instead, sample s is bit s % 8 of byte s / 8
};

// The pixels in memory (zeroed by calloc, whose fresh pages are zero already, so that an image of
// many megabytes is not written over once before its first piece arrives) or in a mapped temporary file (HostCanvasStore.h), released with the canvas.
struct CanvasPixels {
  CanvasBytes bytes;
  CanvasPixels() = default;
  CanvasPixels(const CanvasPixels&) = delete;
  CanvasPixels& operator=(const CanvasPixels&) = delete;
  ~CanvasPixels() { ReleaseCanvasBytes(&bytes); }
  uint8_t* get() const { return bytes.data; }
};

struct Canvas {
  ImageLayout layout;
  CanvasPixels pixels;              // height rows of rowStride bytes; none for a record of painting only
  std::vector<int32_t> rowPainted;  // painted samples of each row, up to width * planes
  std::vector<RowMarks> marks;      // which samples of a row partly painted
  int64_t paintedCount = 0;
};

// False when the image fits neither in memory nor in a temporary file; `why` says which failed.
PLUGHOST_API bool MakeCanvas(const ImageLayout& layout, Canvas* canvas, std::string* why);
PLUGHOST_API bool MakeCanvas(const ImageLayout& layout, Canvas* canvas);
// Only the record of which samples are painted, without pixels: for pieces that go straight to
// their places in the outputs. False when even that cannot be had.
PLUGHOST_API bool MakePaintRecord(const ImageLayout& layout, Canvas* canvas, std::string* why);
// The piece must have passed CheckPiece against the canvas's layout. False when the memory for the
// record of a partly painted row ran out (the pixels are painted all the same).
PLUGHOST_API bool PaintPiece(Canvas* canvas, const Piece& piece);
PLUGHOST_API bool CanvasComplete(const Canvas& canvas);
// The first row with a sample no piece painted, or height when there is none.
PLUGHOST_API int32_t FirstUnpaintedRow(const Canvas& canvas);
PLUGHOST_API const uint8_t* CanvasRow(const Canvas& canvas, int32_t row);

}  // namespace plughost
