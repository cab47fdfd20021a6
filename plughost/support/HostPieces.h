// Pieces: the rectangles of pixels the plug-in hands over in read continue, checked against the
// document's layout and copied into the document's rows, and, for a save, the document's rows placed
// into the rectangles the plug-in asks for (the inverse of a read's piece).
#pragma once

#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

// The document's image as read start described it. Its own rows hold the planes interleaved
// (sample p of column c at c * planes + p), or, in bitmap mode, pixels packed eight to a byte with
// the leftmost in the top bit; rowStride bytes a row.
struct ImageLayout {
  int16_t mode = 0;
  int16_t sampleDepth = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t rowStride = 0;
};

// One delivery: sample p of pixel (r, c) is at
// data + (r - top) * rowStride + (c - left) * pixelStride + (p - firstPlane) * planeStride;
// in bitmap mode pixel (r, c) is bit 7 - (c - left) % 8 of byte (c - left) / 8 of row r - top.
struct Piece {
  const uint8_t* data = nullptr;
  int32_t top = 0, left = 0, bottom = 0, right = 0;  // bottom and right exclusive
  int32_t firstPlane = 0, lastPlane = 0;
  int32_t pixelStride = 0, rowStride = 0, planeStride = 0;
};

PLUGHOST_API ImageLayout LayoutFromRecord(const FormatParams& record);
PLUGHOST_API Piece PieceFromRecord(const FormatParams& record);

// Why the layout cannot be taken as a document, or empty when it can.
PLUGHOST_API std::string CheckLayout(const ImageLayout& layout);
// Why the piece does not fit the image or its strides make no sense, or empty when it is sound.
PLUGHOST_API std::string CheckPiece(const ImageLayout& layout, const Piece& piece);
// True when the piece is whole rows with every plane, starting at row `nextRow`.
PLUGHOST_API bool IsNextRows(const ImageLayout& layout, const Piece& piece, int32_t nextRow);
// Copies the piece's part of image row `row` (top <= row < bottom) into a document row. In bitmap
// mode a byte-aligned piece that ends at the right edge also sets the row's padding bits.
PLUGHOST_API void CopyPieceRow(const ImageLayout& layout, const Piece& piece, int32_t row, uint8_t* documentRow);
// Writes the piece's part of image row `row` (top <= row < bottom) from a document row into the
// plug-in's memory at `target`, laid out as `piece` says (its data pointer is not used). Bitmap
// rows are packed with the piece's leftmost pixel in the top bit; the bits after its last pixel are
// 0. The piece must have passed CheckPiece.
PLUGHOST_API void PlacePieceRow(const ImageLayout& layout, const Piece& piece, int32_t row, const uint8_t* documentRow,
                                uint8_t* target);

// The smallest row a document of this layout can have.
PLUGHOST_API int64_t MinimumRowBytes(const ImageLayout& layout);

}  // namespace plughost
