// Row placement for a save: the document's pixels put where the plug-in asked for them, in the
// layout it set up (the inverse of a read's piece).
#pragma once

#include <cstdint>

#include "HostPieces.h"

namespace plughost {

// Writes the piece's part of image row `row` (top <= row < bottom) from a document row into the
// plug-in's memory at `target`, laid out as `piece` says (its data pointer is not used). Bitmap
// rows are packed with the piece's leftmost pixel in the top bit; the bits after its last pixel are
// 0. The piece must have passed CheckPiece.
PLUGHOST_API void PlacePieceRow(const ImageLayout& layout, const Piece& piece, int32_t row, const uint8_t* documentRow,
                                uint8_t* target);

}  // namespace plughost
