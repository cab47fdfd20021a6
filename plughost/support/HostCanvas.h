// The whole-image canvas: needed only when pieces arrive out of row order (an interlaced file), it
// holds the document's rows and which samples some piece has painted.
#pragma once

#include <cstdint>
#include <vector>

#include "HostPieces.h"

namespace plughost {

struct Canvas {
  ImageLayout layout;
  std::vector<uint8_t> pixels;  // height rows of rowStride bytes
  std::vector<bool> painted;    // one flag per sample: (row * width + column) * planes + plane
  int64_t paintedCount = 0;
};

// False when the image does not fit in memory.
PLUGHOST_API bool MakeCanvas(const ImageLayout& layout, Canvas* canvas);
// The piece must have passed CheckPiece against the canvas's layout.
PLUGHOST_API void PaintPiece(Canvas* canvas, const Piece& piece);
PLUGHOST_API bool CanvasComplete(const Canvas& canvas);
// The first row with a sample no piece painted, or height when there is none.
PLUGHOST_API int32_t FirstUnpaintedRow(const Canvas& canvas);
PLUGHOST_API const uint8_t* CanvasRow(const Canvas& canvas, int32_t row);

}  // namespace plughost
