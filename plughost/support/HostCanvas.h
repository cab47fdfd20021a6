// The whole-image canvas: needed only when pieces arrive out of row order (an interlaced file), it
// holds the document's rows and which samples some piece has painted.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostCanvasStore.h"
#include "HostPieces.h"

namespace plughost {

// A row is tracked by its count of painted samples. Only a row that partial pieces have touched
// and not yet filled needs to know which of its samples are painted: sample s = column * planes +
// plane is bit s % 8 of byte s / 8 of the row's flagBytes-long stretch of `flags`. A piece of
// whole rows with every plane only sets the count, so the bits of a full row go stale unread.
//
// The pixels and the bits come zeroed from calloc: fresh pages from the system are zero already,
// so an image of many megabytes is not written over once before its first piece arrives.
struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};
using ZeroedBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// The pixels in memory or in a mapped temporary file (HostCanvasStore.h), released with the canvas.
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
  CanvasPixels pixels;              // height rows of rowStride bytes
  std::vector<int32_t> rowPainted;  // painted samples of each row, up to width * planes
  ZeroedBytes flags;                // height stretches of flagBytes bytes
  int32_t flagBytes = 0;
  int64_t paintedCount = 0;
};

// False when the image fits neither in memory nor in a temporary file; `why` says which failed.
PLUGHOST_API bool MakeCanvas(const ImageLayout& layout, Canvas* canvas, std::string* why);
PLUGHOST_API bool MakeCanvas(const ImageLayout& layout, Canvas* canvas);
// The piece must have passed CheckPiece against the canvas's layout.
PLUGHOST_API void PaintPiece(Canvas* canvas, const Piece& piece);
PLUGHOST_API bool CanvasComplete(const Canvas& canvas);
// The first row with a sample no piece painted, or height when there is none.
PLUGHOST_API int32_t FirstUnpaintedRow(const Canvas& canvas);
PLUGHOST_API const uint8_t* CanvasRow(const Canvas& canvas, int32_t row);

}  // namespace plughost
