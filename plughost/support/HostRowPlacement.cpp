// Placing document rows into the plug-in's row buffer: one copy where its layout is the document's,
// otherwise sample by sample or bit by bit.
#include "HostRowPlacement.h"

#include <cstddef>
#include <cstring>

namespace plughost {

void PlacePieceRow(const ImageLayout& l, const Piece& p, int32_t row, const uint8_t* documentRow, uint8_t* target) {
  uint8_t* out = target + static_cast<ptrdiff_t>(row - p.top) * p.rowStride;
  if (l.mode == ModeBitmap) {
    const int32_t columns = p.right - p.left;
    std::memset(out, 0, static_cast<size_t>((columns + 7) / 8));
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t c = p.left + i;
      if ((documentRow[c / 8] >> (7 - c % 8)) & 1) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    return;
  }
  // A stride steps only over what there is more than one of, as CheckPiece measured it.
  const ptrdiff_t pixelStride = p.right - p.left > 1 ? p.pixelStride : 0;
  const ptrdiff_t planeStride = p.lastPlane > p.firstPlane ? p.planeStride : 0;
  // Every plane, interleaved as the document holds them (the usual save): the row is one copy.
  const bool everyPlane = p.firstPlane == 0 && p.lastPlane == l.planes - 1;
  if (everyPlane && (planeStride == 0 || planeStride == 1) && (pixelStride == 0 || pixelStride == l.planes)) {
    std::memcpy(out, documentRow + static_cast<ptrdiff_t>(p.left) * l.planes,
                static_cast<size_t>(p.right - p.left) * static_cast<size_t>(l.planes));
    return;
  }
  for (int32_t c = p.left; c < p.right; ++c) {
    uint8_t* pixel = out + (c - p.left) * pixelStride;
    const uint8_t* source = documentRow + static_cast<ptrdiff_t>(c) * l.planes;
    for (int32_t plane = p.firstPlane; plane <= p.lastPlane; ++plane)
      pixel[(plane - p.firstPlane) * planeStride] = source[plane];
  }
}

}  // namespace plughost
