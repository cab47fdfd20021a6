// Checking a delivered piece against the image before a single byte of it is read, and copying it;
// placing document rows into the plug-in's row buffer for a save; and PISetRect, the host's helper
// that fills a pixel rectangle from its four sides.
#include "HostPieces.h"

#include <cstring>

#include <climits>
#include <cstddef>

namespace plughost {

namespace {

std::string Rect(const Piece& p) {
  return "(top " + std::to_string(p.top) + ", left " + std::to_string(p.left) + ", bottom " +
         std::to_string(p.bottom) + ", right " + std::to_string(p.right) + ")";
}

// Planes of one pixel sit side by side, and each row's samples end before the next row starts.
bool FitsInterleaved(const Piece& p, int64_t rows, int64_t cols, int64_t planes) {
  // The last plane's sample of a pixel has to lie before the next pixel begins. With 3 planes one
  // byte apart the last offset is 2, so a pixel stride of 3 passes and 2 fails.
  if (cols > 1 && (planes - 1) * p.planeStride >= p.pixelStride) return false;
  // The left side is the length of one row from its first sample to its last. Ten columns of 3
  // planes, pixel stride 3 and plane stride 1, give 27 + 2 + 1 = 30, the smallest row stride
  // accepted.
  if (rows > 1 && (cols - 1) * p.pixelStride + (planes - 1) * p.planeStride + 1 > p.rowStride) return false;
  return true;
}

// Each plane is a whole rectangle of its own, the next one starting after it ends.
bool FitsPlanar(const Piece& p, int64_t rows, int64_t cols, int64_t planes) {
  // The last row counts only up to its last sample, so trailing padding is not demanded of it.
  // Four rows of 10 one-byte columns at row stride 12 take 36 + 9 + 1 = 46 bytes, and the next
  // plane may start at 46.
  const int64_t planeBytes = (rows - 1) * p.rowStride + (cols - 1) * p.pixelStride + 1;
  if (rows > 1 && (cols - 1) * p.pixelStride + 1 > p.rowStride) return false;
  return planes == 1 || p.planeStride >= planeBytes;
}

}  // namespace

// The record has a single rowStride field, which PieceFromRecord reads as the piece's stride. The
// layout is a copy by value, so it keeps the document's row length when the field later describes
// a piece.
ImageLayout LayoutFromRecord(const FormatParams& record) {
  ImageLayout layout;
  layout.mode = record.colourMode;
  layout.sampleDepth = record.sampleDepth;
  layout.width = record.columnCount;
  layout.height = record.rowCount;
  layout.planes = record.planeCount;
  layout.rowStride = record.rowStride;
  return layout;
}

Piece PieceFromRecord(const FormatParams& record) {
  Piece piece;
  // Only the address is taken. The Piece owns nothing and can be read only while the buffer behind
  // pixelData stands.
  piece.data = static_cast<const uint8_t*>(record.pixelData);
  piece.top = record.pixelRect.top;
  piece.left = record.pixelRect.left;
  piece.bottom = record.pixelRect.bottom;
  piece.right = record.pixelRect.right;
  piece.firstPlane = record.firstPlane;
  piece.lastPlane = record.lastPlane;
  piece.pixelStride = record.pixelStride;
  piece.rowStride = record.rowStride;
  piece.planeStride = record.planeStride;
  return piece;
}

int64_t MinimumRowBytes(const ImageLayout& layout) {
  // A partly used last byte counts whole: 10 pixels give 17 / 8 = 2 bytes. Widening before the
  // addition keeps a width near the 32-bit limit from overflowing.
  if (layout.mode == ModeBitmap) return (static_cast<int64_t>(layout.width) + 7) / 8;
  return static_cast<int64_t>(layout.width) * layout.planes;
}

std::string CheckLayout(const ImageLayout& l) {
  // The mode is settled first because the plane and depth rules below depend on it. The first rule
  // broken supplies the answer.
  if (l.mode < ModeBitmap || l.mode > ModeRGB) return "unknown image mode " + std::to_string(l.mode);
  if (l.width < 1 || l.height < 1)
    return "image of " + std::to_string(l.width) + " x " + std::to_string(l.height) + " pixels";
  // Bitmap, and any mode not named below, keeps exactly one plane; grayscale may have a second and
  // RGB a fourth.
  int minPlanes = 1, maxPlanes = 1;
  if (l.mode == ModeGrayscale) maxPlanes = 2;
  if (l.mode == ModeRGB) minPlanes = 3, maxPlanes = 4;
  if (l.planes < minPlanes || l.planes > maxPlanes)
    return std::to_string(l.planes) + " planes for image mode " + std::to_string(l.mode);
  const int expectedDepth = l.mode == ModeBitmap ? 1 : 8;
  if (l.sampleDepth != expectedDepth)
    return "sample depth " + std::to_string(l.sampleDepth) + " for image mode " + std::to_string(l.mode);
  // A longer row is accepted as padding: 10 pixels of 3 planes need 30 bytes, and a stride of 32
  // passes. Zero and negative strides fail here too, since the minimum is at least 1.
  if (l.rowStride < MinimumRowBytes(l))
    return "row stride " + std::to_string(l.rowStride) + " is shorter than a row of " +
           std::to_string(MinimumRowBytes(l)) + " bytes";
  return "";
}

std::string CheckPiece(const ImageLayout& l, const Piece& p) {
  if (p.data == nullptr) return "piece without pixels";
  if (p.top < 0 || p.left < 0 || p.bottom > l.height || p.right > l.width || p.top >= p.bottom ||
      p.left >= p.right)
    return "piece " + Rect(p) + " is not inside the " + std::to_string(l.width) + " x " +
           std::to_string(l.height) + " image";
  if (p.firstPlane < 0 || p.firstPlane > p.lastPlane || p.lastPlane >= l.planes)
    return "piece planes " + std::to_string(p.firstPlane) + " to " + std::to_string(p.lastPlane) + " of an image with " +
           std::to_string(l.planes);
  // The tests above leave each of these at least 1 and within the image, so the subtractions
  // cannot overflow. The 64-bit types are for the stride products that follow.
  const int64_t rows = p.bottom - p.top, cols = p.right - p.left, planes = p.lastPlane - p.firstPlane + 1;
  // A stride matters only when there is more than one of what it steps over.
  if (l.mode == ModeBitmap) {
    // Columns are counted from the piece's own left edge, so 10 pixels need 2 bytes wherever the
    // piece lies. Pixel and plane strides go untested because CopyPieceRow does not use them in
    // bitmap mode.
    if (rows > 1 && p.rowStride < (cols + 7) / 8)
      return "piece rows of " + std::to_string(p.rowStride) + " bytes cannot hold " + std::to_string(cols) + " pixels";
    return "";
  }
  if ((cols > 1 && p.pixelStride < 1) || (rows > 1 && p.rowStride < 1) || (planes > 1 && p.planeStride < 1))
    return "piece strides (pixel " + std::to_string(p.pixelStride) + ", row " + std::to_string(p.rowStride) +
           ", plane " + std::to_string(p.planeStride) + ") are not positive";
  // The distance from the first sample to the last, plus one. Two rows of 10 RGB pixels at strides
  // 30, 3 and 1 give 30 + 27 + 2 + 1 = 60.
  const int64_t extent = (rows - 1) * (rows > 1 ? p.rowStride : 0) + (cols - 1) * (cols > 1 ? p.pixelStride : 0) +
                         (planes - 1) * (planes > 1 ? p.planeStride : 0) + 1;
  if (extent > INT32_MAX) return "piece spans more memory than a 32-bit plug-in has";
  // Strides that step over nothing are zeroed in a copy, so the message below still quotes the
  // values as delivered.
  Piece used = p;
  if (rows == 1) used.rowStride = 0;
  if (cols == 1) used.pixelStride = 0;
  if (planes == 1) used.planeStride = 0;
  // Either arrangement is enough. Four rows of 10 columns in 3 planes at pixel stride 1, row
  // stride 10 and plane stride 40 fail as interleaved but pass as planar.
  if (!FitsInterleaved(used, rows, cols, planes) && !FitsPlanar(used, rows, cols, planes))
    return "piece strides (pixel " + std::to_string(p.pixelStride) + ", row " + std::to_string(p.rowStride) +
           ", plane " + std::to_string(p.planeStride) + ") make samples overlap";
  return "";
}

// The bottom is not compared, so one row or many will do. A narrower piece or one lacking a plane
// is refused, because its rows would be incomplete.
bool IsNextRows(const ImageLayout& l, const Piece& p, int32_t nextRow) {
  return p.top == nextRow && p.left == 0 && p.right == l.width && p.firstPlane == 0 && p.lastPlane == l.planes - 1;
}

// documentRow is the start of the whole image row, not of the piece's part. Samples outside the
// piece's columns and planes keep their values, so several pieces can fill one row.
void CopyPieceRow(const ImageLayout& l, const Piece& p, int32_t row, uint8_t* documentRow) {
  const uint8_t* source = p.data + static_cast<ptrdiff_t>(row - p.top) * p.rowStride;
  if (l.mode == ModeBitmap) {
    // A byte-aligned piece that reaches the right edge brings the bits after the last pixel too,
    // so a row arrives exactly as delivered; they lie within the piece's own last byte. Its bytes
    // line up with the document's: one copy.
    if (p.right == l.width && p.left % 8 == 0) {
      // With width 20 and left 8 this copies 3 - 1 = 2 bytes to offset 1: pixels 8 to 19 and four
      // padding bits.
      std::memcpy(documentRow + p.left / 8, source, static_cast<size_t>((l.width + 7) / 8 - p.left / 8));
      return;
    }
    // Source and target bits may be out of step, so pixels move one at a time. With left 3, column
    // 9 comes from bit 1 of source byte 0 and goes under mask 0x40 of document byte 1. Clear
    // pixels are written as well, and neighbouring bits stay.
    for (int32_t c = p.left; c < p.right; ++c) {
      const int32_t i = c - p.left;
      const bool set = ((source[i / 8] >> (7 - i % 8)) & 1) != 0;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (c % 8));
      uint8_t& byte = documentRow[c / 8];
      byte = set ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    }
    return;
  }
  // The usual case, a whole pixel's planes side by side as in the document: one copy.
  const int32_t planes = p.lastPlane - p.firstPlane + 1;
  // The plane stride is ignored for a single plane, where it steps over nothing.
  if (p.firstPlane == 0 && planes == l.planes && p.pixelStride == l.planes && (planes == 1 || p.planeStride == 1)) {
    std::memcpy(documentRow + static_cast<ptrdiff_t>(p.left) * l.planes, source,
                static_cast<size_t>(p.right - p.left) * static_cast<size_t>(l.planes));
    return;
  }
  // Handles planar pieces, spaced pixels and subsets of planes. In a 3-plane image, plane 1 of
  // column 5 lands at offset 16, and planes the piece does not name are left alone.
  for (int32_t c = p.left; c < p.right; ++c) {
    const uint8_t* pixel = source + static_cast<ptrdiff_t>(c - p.left) * p.pixelStride;
    uint8_t* target = documentRow + static_cast<ptrdiff_t>(c) * l.planes;
    for (int32_t plane = p.firstPlane; plane <= p.lastPlane; ++plane)
      target[plane] = pixel[static_cast<ptrdiff_t>(plane - p.firstPlane) * p.planeStride];
  }
}

// Placing document rows into the plug-in's row buffer: one copy where its layout is the document's,
// otherwise sample by sample or bit by bit.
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

extern "C" PLUGIN_API void HOSTCALL PISetRect(PixelRect* rect, int16_t left, int16_t top, int16_t right,
                                              int16_t bottom) {
  if (rect == nullptr) return;
  rect->top = top;
  rect->left = left;
  rect->bottom = bottom;
  rect->right = right;
}
