// Row placement for a save: every sample of a document row lands where the plug-in's layout says,
// nothing outside the rectangle is touched, and bitmap rows are packed from the rectangle's left.
// Reading the placed rows back as a delivered piece gives the document row again.
#include <gtest/gtest.h>

#include <vector>

#include "HostPieces.h"

using plughost::ImageLayout;
using plughost::Piece;

namespace {

// Every layout gets three bytes of room after each row: six RGB pixels need 18 bytes, so the
// stride is 21. Code that mistakes the packed row size for the stride therefore reads the wrong
// samples from the second row on. The stride is set last because MinimumRowBytes is handed the
// layout as filled in so far.
ImageLayout Layout(int16_t mode, int32_t width, int32_t height, int32_t planes) {
  ImageLayout l;
  l.mode = mode;
  l.sampleDepth = mode == ModeBitmap ? 1 : 8;
  l.width = width;
  l.height = height;
  l.planes = planes;
  l.rowStride = static_cast<int32_t>(plughost::MinimumRowBytes(l)) + 3;  // rows with room after them
  return l;
}

// The room after each row is filled too. As 29 is odd, the values repeat only after 256 bytes, and
// the largest colour document here has 99 (3 rows of 33), so a sample taken from the wrong place
// cannot match by chance.
std::vector<uint8_t> DocumentRows(const ImageLayout& l) {
  std::vector<uint8_t> rows(static_cast<size_t>(l.rowStride) * l.height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 29 + 7);
  return rows;
}

}  // namespace

TEST(RowPlacement, SamplesLandAtTheirStridesAndNothingElseIsTouched) {
  struct Case {
    const char* what;
    int planes;
    int top, left, bottom, right, firstPlane, lastPlane;
    int pixelStride, rowStride, planeStride;
  };
  // The strides describe the placed buffer, not the document. In the padded RGBA case, row 2,
  // column 3, plane 1 comes from document byte 2 * 27 + 3 * 4 + 1 = 67 and lands at (2 - 1) * 20 +
  // (3 - 2) * 6 + 1 = 27.
  const Case cases[] = {
      {"RGB row, interleaved", 3, 1, 0, 2, 6, 0, 2, 3, 18, 1},
      {"RGBA inner rectangle, padded pixels and rows", 4, 1, 2, 3, 5, 0, 3, 6, 20, 1},
      {"the first three of five planes", 5, 0, 0, 1, 4, 0, 2, 3, 12, 1},
      {"planes 1 and 2 only", 3, 2, 1, 3, 4, 1, 2, 2, 6, 1},
      {"planar rows", 3, 0, 0, 2, 6, 0, 2, 1, 6, 12},
      {"one column", 2, 0, 3, 3, 4, 0, 1, 2, 2, 1},
      {"gray, one sample", 1, 2, 5, 3, 6, 0, 0, 1, 1, 0},
      // Laid out as the document holds its rows: one copy a row.
      {"RGBA whole rows, interleaved", 4, 0, 0, 3, 6, 0, 3, 4, 24, 1},
      {"gray rows from column 1", 1, 0, 1, 2, 6, 0, 0, 1, 5, 0},
      {"gray rows with a plane stride of their own", 1, 0, 0, 2, 6, 0, 0, 1, 7, 9},
      {"one RGB column, its pixel stride unused", 3, 0, 2, 2, 3, 0, 2, 5, 3, 1},
  };
  for (const Case& c : cases) {
    const ImageLayout l = Layout(ModeRGB, 6, 3, c.planes);
    const std::vector<uint8_t> document = DocumentRows(l);
    Piece p;
    p.top = c.top, p.left = c.left, p.bottom = c.bottom, p.right = c.right;
    p.firstPlane = c.firstPlane, p.lastPlane = c.lastPlane;
    p.pixelStride = c.pixelStride, p.rowStride = c.rowStride, p.planeStride = c.planeStride;
    // No document here contains 0xEE (the pattern first reaches it at byte 211), so a document
    // byte copied to a wrong place always shows against this fill.
    std::vector<uint8_t> buffer(256, 0xEE);
    p.data = buffer.data();
    ASSERT_EQ(plughost::CheckPiece(l, p), "") << c.what;
    // The call gets the image's row number, the start of that whole document row and the start of
    // the whole buffer; finding the rectangle's column and row within them is left to
    // PlacePieceRow.
    for (int r = p.top; r < p.bottom; ++r)
      plughost::PlacePieceRow(l, p, r, document.data() + r * l.rowStride, buffer.data());
    std::vector<bool> written(buffer.size(), false);
    for (int r = p.top; r < p.bottom; ++r)
      for (int col = p.left; col < p.right; ++col)
        for (int plane = p.firstPlane; plane <= p.lastPlane; ++plane) {
          const size_t at = static_cast<size_t>((r - p.top) * p.rowStride + (col - p.left) * p.pixelStride +
                                                (plane - p.firstPlane) * p.planeStride);
          EXPECT_EQ(buffer[at], document[static_cast<size_t>(r * l.rowStride + col * l.planes + plane)])
              << c.what << " row " << r << " column " << col << " plane " << plane;
          written[at] = true;
        }
    for (size_t i = 0; i < buffer.size(); ++i)
      if (!written[i]) {
        ASSERT_EQ(buffer[i], 0xEE) << c.what << ": byte " << i << " is outside the rectangle";
      }
    // Taken back as a read's piece, the rectangle gives the document's samples again.
    std::vector<uint8_t> back(document.size(), 0);
    for (int r = p.top; r < p.bottom; ++r) {
      uint8_t* row = back.data() + r * l.rowStride;
      // The piece still points at the buffer filled above, so this reads the placed bytes. Only
      // samples inside the rectangle are compared, as the rest of the row is not part of the
      // piece.
      plughost::CopyPieceRow(l, p, r, row);
      for (int col = p.left; col < p.right; ++col)
        for (int plane = p.firstPlane; plane <= p.lastPlane; ++plane) {
          const size_t at = static_cast<size_t>(r * l.rowStride + col * l.planes + plane);
          EXPECT_EQ(back[at], document[at]) << c.what;
        }
    }
  }
}

TEST(RowPlacement, BitmapRowsArePackedFromTheRectanglesLeftWithZerosAfterIt) {
  struct Case {
    int width, left, right;
  };
  const Case cases[] = {{13, 0, 13}, {13, 3, 13}, {13, 5, 9}, {16, 8, 16}, {1, 0, 1}, {17, 1, 17}, {9, 7, 8}};
  for (const Case& c : cases) {
    const ImageLayout l = Layout(ModeBitmap, c.width, 2, 1);
    const std::vector<uint8_t> document = DocumentRows(l);
    Piece p;
    p.top = 0, p.bottom = 2, p.left = c.left, p.right = c.right;
    p.rowStride = 5;
    // Starting from set bits means the zeros after the last column must really be written.
    std::vector<uint8_t> buffer(10, 0xFF);
    p.data = buffer.data();
    ASSERT_EQ(plughost::CheckPiece(l, p), "") << c.width << " " << c.left;
    for (int r = 0; r < 2; ++r) plughost::PlacePieceRow(l, p, r, document.data() + r * l.rowStride, buffer.data());
    const int columns = c.right - c.left;
    for (int r = 0; r < 2; ++r) {
      // The count is rounded up to whole bytes: columns 3 to 13 are 10 bits, so 16 are checked and
      // the last 6 must be zero.
      for (int i = 0; i < (columns + 7) / 8 * 8; ++i) {
        // The leftmost pixel is the highest bit of a byte. With left 5, output bit 7 of byte 0
        // must equal document bit 7 - 5 = 2 of byte 0.
        const int bit = (buffer[r * 5 + i / 8] >> (7 - i % 8)) & 1;
        const int col = c.left + i;
        const int want = i < columns ? (document[r * l.rowStride + col / 8] >> (7 - col % 8)) & 1 : 0;
        EXPECT_EQ(bit, want) << "width " << c.width << " left " << c.left << " row " << r << " bit " << i;
      }
    }
  }
}
