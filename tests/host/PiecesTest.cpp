// Pieces: where each delivered sample lands in the document, how bitmap bits are placed, and which
// pieces the host refuses before reading them.
#include <gtest/gtest.h>

#include <vector>

#include "HostCanvas.h"
#include "HostPieces.h"

using plughost::ImageLayout;
using plughost::Piece;

namespace {

// A rowStride of 0 asks for the tightest rows. MinimumRowBytes reads the layout it is given, so
// mode, depth, width, height and planes are set before the stride; 13 bitmap columns give 2 bytes.
ImageLayout Layout(int16_t mode, int32_t width, int32_t height, int32_t planes, int32_t rowStride = 0) {
  ImageLayout l;
  l.mode = mode;
  l.sampleDepth = mode == ModeBitmap ? 1 : 8;
  l.width = width;
  l.height = height;
  l.planes = planes;
  l.rowStride = rowStride != 0 ? rowStride : static_cast<int32_t>(plughost::MinimumRowBytes(l));
  return l;
}

// The added 1 keeps row 0, column 0, plane 0 from being 0, the value tests expect in an unpainted
// sample. Plane 3 wraps past 255 (row 2, column 4 gives 325, stored as 69), yet within the 3 rows
// and 5 columns used here no two samples share a value and none is 0.
uint8_t Value(int r, int c, int p) { return static_cast<uint8_t>(100 * p + 10 * r + c + 1); }

// A plug-in side image holding Value(r, c, p) at the piece's strides, for the piece's rectangle.
std::vector<uint8_t> Source(const Piece& p, size_t size) {
  // The filler 0xEE (238) is not a result of Value for the rectangles used here, so a sample
  // fetched from a gap between pixels or rows shows up as a wrong value.
  std::vector<uint8_t> bytes(size, 0xEE);
  // Offsets count from the piece's own corner and first plane, not from the document's. With top
  // 1, left 2, pixel stride 5, row stride 13 and plane stride 1, row 2, column 3, plane 1 lies at
  // 13 + 5 + 1 = 19 and holds 124. Bottom and right are exclusive, lastPlane is inclusive.
  for (int r = p.top; r < p.bottom; ++r)
    for (int c = p.left; c < p.right; ++c)
      for (int plane = p.firstPlane; plane <= p.lastPlane; ++plane)
        bytes[(r - p.top) * p.rowStride + (c - p.left) * p.pixelStride + (plane - p.firstPlane) * p.planeStride] =
            Value(r, c, plane);
  return bytes;
}

}  // namespace

TEST(Pieces, MultiPlaneRectanglesLandInterleavedAtTheirPlaces) {
  struct Case {
    const char* what;
    int planes;
    int top, left, bottom, right, firstPlane, lastPlane;
    int pixelStride, rowStride, planeStride;
  };
  // A stride matters only where there is a second item to step to. The alpha case has one plane,
  // so its plane stride of 999 is never applied, and the single pixel passes with pixel and row
  // strides of 0. In the planar case 3 rows of stride 4 make 12 bytes, so each plane starts right
  // after the one before it.
  const Case cases[] = {
      {"whole RGB rows, interleaved", 3, 0, 0, 2, 5, 0, 2, 3, 15, 1},
      {"RGBA inner rectangle, padded pixels and rows", 4, 1, 2, 3, 4, 0, 3, 5, 13, 1},
      {"planar RGB", 3, 0, 1, 3, 4, 0, 2, 1, 4, 12},
      {"green and blue only", 3, 1, 0, 2, 5, 1, 2, 2, 10, 1},
      {"alpha plane alone", 2, 0, 0, 3, 5, 1, 1, 1, 5, 999},
      {"single pixel, strides irrelevant", 4, 2, 4, 3, 5, 0, 3, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // Two planes mean grey with alpha; three or four are RGB without or with alpha. The stride
    // leaves 2 bytes of padding after each row, 17 bytes for 3 planes of 5 columns, which the last
    // loop checks.
    const ImageLayout layout = Layout(c.planes == 2 ? ModeGrayscale : ModeRGB, 5, 3, c.planes, 5 * c.planes + 2);
    Piece piece;
    piece.top = c.top, piece.left = c.left, piece.bottom = c.bottom, piece.right = c.right;
    piece.firstPlane = c.firstPlane, piece.lastPlane = c.lastPlane;
    piece.pixelStride = c.pixelStride, piece.rowStride = c.rowStride, piece.planeStride = c.planeStride;
    // Source reads only the rectangle, planes and strides, so those must be filled in first and
    // data afterwards. The vector has to outlive PaintPiece, because the piece merely points into
    // it.
    const std::vector<uint8_t> source = Source(piece, 64);
    piece.data = source.data();
    ASSERT_EQ(plughost::CheckPiece(layout, piece), "") << c.what;

    plughost::Canvas canvas;
    ASSERT_TRUE(plughost::MakeCanvas(layout, &canvas));
    plughost::PaintPiece(&canvas, piece);
    for (int r = 0; r < layout.height; ++r)
      for (int col = 0; col < layout.width; ++col)
        for (int p = 0; p < layout.planes; ++p) {
          // Rows and columns end before bottom and right, while lastPlane itself belongs to the
          // piece. Samples outside must still be 0, so this also checks that MakeCanvas starts
          // from zeroed pixels.
          const bool inside = r >= c.top && r < c.bottom && col >= c.left && col < c.right && p >= c.firstPlane &&
                              p <= c.lastPlane;
          EXPECT_EQ(plughost::CanvasRow(canvas, r)[col * layout.planes + p], inside ? Value(r, col, p) : 0)
              << c.what << " at " << r << "," << col << " plane " << p;
        }
    for (int r = 0; r < layout.height; ++r)
      for (int i = layout.width * layout.planes; i < layout.rowStride; ++i)
        EXPECT_EQ(plughost::CanvasRow(canvas, r)[i], 0) << c.what << ": row padding stays zero";
    // Each case leaves some sample out: a row, a column or a plane. The alpha piece covers every
    // row and column but not plane 0, so a canvas judged by rows and columns alone would wrongly
    // pass as complete.
    EXPECT_FALSE(plughost::CanvasComplete(canvas)) << c.what;
  }
}

TEST(Pieces, BitmapPixelsArePlacedFromTheTopBit) {
  // Source rows: the piece's leftmost pixel in the top bit of its first byte.
  struct Case {
    int left, right;
  };
  // The left edges cover byte-aligned starts (0 and 8) and shifted ones (3 and 9). Columns 3 to 11
  // cross from the first document byte into the second; 3 to 3 and 8 to 8 are single pixels that
  // must leave their neighbours in the byte alone.
  for (Case c : {Case{0, 13}, Case{3, 4}, Case{3, 12}, Case{9, 13}, Case{8, 9}, Case{8, 13}}) {
    const ImageLayout layout = Layout(ModeBitmap, 13, 2, 1);
    // 13 pixels fill one byte and 5 bits of the next, so columns 13 to 15 are padding. The loops
    // below rely on the 2 bytes.
    ASSERT_EQ(layout.rowStride, 2);
    Piece piece;
    piece.top = 0, piece.bottom = 2, piece.left = c.left, piece.right = c.right;
    // No piece here needs more than 2 bytes a row, so a stride of 3 catches a reader that steps by
    // the packed width instead of the stride.
    piece.rowStride = 3;
    // Every source bit is set by the pattern, the ones after the piece's last pixel as well.
    std::vector<uint8_t> source(6, 0);
    // Row 0 has columns 0, 3, 6 and so on set, row 1 has 1, 4, 7 and so on. A shift by one column
    // or a mix-up of the two rows therefore changes the result.
    auto on = [](int r, int col) { return (r + 2 * col) % 3 == 0; };
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 24; ++i)
        if (on(r, c.left + i)) source[r * 3 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    piece.data = source.data();
    ASSERT_EQ(plughost::CheckPiece(layout, piece), "") << c.left;
    for (int r = 0; r < 2; ++r) {
      // A document row with every bit set shows that bits outside the piece are left alone and
      // bits inside are cleared as well as set.
      std::vector<uint8_t> row(2, 0xFF);
      plughost::CopyPieceRow(layout, piece, r, row.data());
      for (int col = 0; col < 16; ++col) {
        const bool bit = ((row[col / 8] >> (7 - col % 8)) & 1) != 0;
        const bool inside = col >= c.left && col < c.right;
        // The padding after column 12 comes with a byte-aligned piece that ends at the edge.
        const bool padding = col >= 13 && c.right == 13 && c.left % 8 == 0;
        // The || binds before the ?:, so bits inside the piece or in the copied padding must match
        // the pattern and all others must keep the 1 they started with.
        EXPECT_EQ(bit, inside || padding ? on(r, col) : true) << "left " << c.left << " row " << r << " column " << col;
      }
    }
  }
}

TEST(Pieces, PiecesOutsideTheImageOrWithImpossibleStridesAreRefused) {
  const ImageLayout rgb = Layout(ModeRGB, 5, 4, 3);
  const ImageLayout bitmap = Layout(ModeBitmap, 13, 4, 1);
  struct Case {
    const char* what;
    const ImageLayout* layout;
    int top, left, bottom, right, firstPlane, lastPlane, pixelStride, rowStride, planeStride;
  };
  // The remaining values are chosen so that the named fault stands out: the fourth plane comes
  // with strides 4 and 20 that would fit four planes. Rows of 5 pixels by 3 bytes need 15, so 14
  // overlaps. Two planar rows of 5 fill 10 bytes, so a plane stride of 7 starts plane 1 inside
  // plane 0. With a row stride of 1000000000 the fourth row would begin at 3000000000, beyond a
  // signed 32-bit offset.
  const Case refused[] = {
      {"below the image", &rgb, 3, 0, 5, 5, 0, 2, 3, 15, 1},
      {"right of the image", &rgb, 0, 4, 1, 6, 0, 2, 3, 15, 1},
      {"negative top", &rgb, -1, 0, 1, 5, 0, 2, 3, 15, 1},
      {"negative left", &rgb, 0, -2, 1, 1, 0, 2, 3, 15, 1},
      {"empty rows", &rgb, 2, 0, 2, 5, 0, 2, 3, 15, 1},
      {"upside down", &rgb, 3, 0, 1, 5, 0, 2, 3, 15, 1},
      {"empty columns", &rgb, 0, 3, 1, 3, 0, 2, 3, 15, 1},
      {"a fourth plane", &rgb, 0, 0, 1, 5, 0, 3, 4, 20, 1},
      {"planes reversed", &rgb, 0, 0, 1, 5, 2, 0, 3, 15, 1},
      {"negative plane", &rgb, 0, 0, 1, 5, -1, 2, 3, 15, 1},
      {"zero pixel stride", &rgb, 0, 0, 1, 5, 0, 2, 0, 15, 1},
      {"negative row stride", &rgb, 0, 0, 2, 5, 0, 2, 3, -15, 1},
      {"rows overlapping", &rgb, 0, 0, 2, 5, 0, 2, 3, 14, 1},
      {"planes overlapping pixels", &rgb, 0, 0, 1, 5, 0, 2, 2, 15, 1},
      {"zero plane stride", &rgb, 0, 0, 1, 5, 0, 2, 3, 15, 0},
      {"planes overlapping planes", &rgb, 0, 0, 2, 5, 0, 2, 1, 5, 7},
      {"more than a 32-bit plug-in has", &rgb, 0, 0, 4, 5, 0, 2, 3, 1000000000, 1},
      {"bitmap right of the image", &bitmap, 0, 0, 1, 14, 0, 0, 1, 2, 0},
      {"bitmap rows too short", &bitmap, 0, 0, 2, 13, 0, 0, 1, 1, 0},
      {"bitmap plane 1", &bitmap, 0, 0, 1, 13, 0, 1, 1, 2, 0},
  };
  // A real address keeps a missing data pointer from being the reason for a refusal; that case is
  // tested on its own below.
  const uint8_t bytes[4096] = {};
  for (const Case& c : refused) {
    Piece piece;
    piece.data = bytes;
    piece.top = c.top, piece.left = c.left, piece.bottom = c.bottom, piece.right = c.right;
    piece.firstPlane = c.firstPlane, piece.lastPlane = c.lastPlane;
    piece.pixelStride = c.pixelStride, piece.rowStride = c.rowStride, piece.planeStride = c.planeStride;
    EXPECT_NE(plughost::CheckPiece(*c.layout, piece), "") << c.what;
  }
  // The 1 by 1 rectangle lies inside the image and data is never set, so what is tested here is
  // the missing pixel pointer.
  Piece nothing;
  nothing.bottom = 1, nothing.right = 1;
  EXPECT_NE(plughost::CheckPiece(rgb, nothing), "") << "no pixels";
}

TEST(Pieces, OnlyWholeRowsWithEveryPlaneFromTheNextRowStream) {
  // Data and strides are left unset in the pieces below: the answer depends on the rectangle, the
  // planes and the next row alone.
  const ImageLayout l = Layout(ModeRGB, 5, 4, 3);
  struct Case {
    int top, left, bottom, right, firstPlane, lastPlane, nextRow;
    bool streams;
  };
  // Rows 2 and 3 stream when row 2 is next, since the piece may hold several rows. Row 1 with row
  // 0 next would leave a gap, and row 0 with row 1 next would go back. The other refusals lack the
  // first column, the last column, the first plane or the last plane.
  const Case cases[] = {{0, 0, 1, 5, 0, 2, 0, true},  {2, 0, 4, 5, 0, 2, 2, true},  {1, 0, 2, 5, 0, 2, 0, false},
                        {0, 0, 1, 5, 0, 2, 1, false}, {0, 1, 1, 5, 0, 2, 0, false}, {0, 0, 1, 4, 0, 2, 0, false},
                        {0, 0, 1, 5, 1, 2, 0, false}, {0, 0, 1, 5, 0, 1, 0, false}};
  for (const Case& c : cases) {
    Piece p;
    p.top = c.top, p.left = c.left, p.bottom = c.bottom, p.right = c.right;
    p.firstPlane = c.firstPlane, p.lastPlane = c.lastPlane;
    EXPECT_EQ(plughost::IsNextRows(l, p, c.nextRow), c.streams) << c.top << "," << c.left << " next " << c.nextRow;
  }
}

TEST(Layout, ReadStartDescriptionsTheHostCannotHoldAreRefused) {
  struct Case {
    const char* what;
    int16_t mode, depth;
    int32_t width, height, planes, rowStride;
    bool accepted;
  };
  // Strides may exceed the minimum, as the 8 bytes for 5 indexed columns do, but not fall short:
  // RGB needs 5 x 3 = 15, and 17 bitmap columns need 3 bytes. Refusals for planes or depth come
  // with enough row bytes, such as 30 for 16-bit RGB, so that the stride is not the cause.
  const Case cases[] = {
      {"bitmap", ModeBitmap, 1, 13, 2, 1, 2, true},        {"grey", ModeGrayscale, 8, 5, 2, 1, 5, true},
      {"grey and alpha", ModeGrayscale, 8, 5, 2, 2, 10, true}, {"indexed", ModeIndexed, 8, 5, 2, 1, 8, true},
      {"RGB", ModeRGB, 8, 5, 2, 3, 15, true},              {"RGBA", ModeRGB, 8, 5, 2, 4, 20, true},
      {"mode 4", 4, 8, 5, 2, 3, 15, false},                {"mode -1", -1, 8, 5, 2, 3, 15, false},
      {"no columns", ModeRGB, 8, 0, 2, 3, 15, false},      {"negative rows", ModeRGB, 8, 5, -2, 3, 15, false},
      {"RGB of 2 planes", ModeRGB, 8, 5, 2, 2, 15, false}, {"indexed of 2 planes", ModeIndexed, 8, 5, 2, 2, 10, false},
      {"grey of 3 planes", ModeGrayscale, 8, 5, 2, 3, 15, false}, {"bitmap of 8 bits", ModeBitmap, 8, 13, 2, 1, 13, false},
      {"RGB of 16 bits", ModeRGB, 16, 5, 2, 3, 30, false}, {"short rows", ModeRGB, 8, 5, 2, 3, 14, false},
      {"short bitmap rows", ModeBitmap, 1, 17, 2, 1, 2, false},
  };
  for (const Case& c : cases) {
    // Each field is set directly, because Layout derives the depth from the mode and could not
    // describe 16-bit RGB or an 8-bit bitmap.
    ImageLayout l;
    l.mode = c.mode, l.sampleDepth = c.depth, l.width = c.width, l.height = c.height, l.planes = c.planes,
    l.rowStride = c.rowStride;
    // CheckLayout returns an empty string for an accepted layout and the reason otherwise, which
    // is printed if the expectation fails.
    EXPECT_EQ(plughost::CheckLayout(l).empty(), c.accepted) << c.what << ": " << plughost::CheckLayout(l);
  }
}

TEST(Canvas, CountsEverySampleOnceAndFindsTheFirstGap) {
  const ImageLayout l = Layout(ModeGrayscale, 3, 3, 2);
  plughost::Canvas canvas;
  ASSERT_TRUE(plughost::MakeCanvas(l, &canvas));
  // The pieces paint zeros over a canvas of zeros, so the counts below can only come from the
  // record of what was painted, not from pixel values.
  const uint8_t bytes[64] = {};
  auto paint = [&](int top, int bottom, int firstPlane, int lastPlane) {
    Piece p;
    p.data = bytes;
    p.top = top, p.bottom = bottom, p.left = 0, p.right = 3, p.firstPlane = firstPlane, p.lastPlane = lastPlane;
    // The strides stay those of interleaved grey and alpha even when one plane is painted: the
    // pixel stride of 2 then just skips a byte between samples.
    p.pixelStride = 2, p.rowStride = 6, p.planeStride = 1;
    plughost::PaintPiece(&canvas, p);
  };
  paint(0, 1, 0, 1);
  paint(0, 1, 0, 1);
  // One row holds 3 columns x 2 planes = 6 samples, and the second pass over it adds nothing.
  EXPECT_EQ(canvas.paintedCount, 6) << "painting twice counts once";
  EXPECT_EQ(plughost::FirstUnpaintedRow(canvas), 1);
  // This brings the count to 12 of 18. Rows 1 and 2 have been touched in every column, but a row
  // counts as painted only when all its planes are.
  paint(1, 3, 0, 0);
  EXPECT_EQ(plughost::FirstUnpaintedRow(canvas), 1) << "the alpha plane of row 1 is missing";
  paint(1, 3, 1, 1);
  EXPECT_TRUE(plughost::CanvasComplete(canvas));
  // With no gap left the answer is the height, one past the last row, so callers must not use it
  // as a row index without checking.
  EXPECT_EQ(plughost::FirstUnpaintedRow(canvas), 3);
}

TEST(Canvas, WholeRowsAndPartialPiecesOnTheSameRowsCountEachSampleOnce) {
  struct Rect {
    int top, left, bottom, right, firstPlane, lastPlane;
  };
  struct Case {
    const char* what;
    int16_t mode;
    int planes;
    std::vector<Rect> pieces;
  };
  const Case cases[] = {
      {"whole rows after a pixel of one of them", ModeRGB, 3, {{1, 1, 2, 2, 0, 2}, {0, 0, 3, 4, 0, 2}}},
      {"a pixel after the whole rows", ModeRGB, 3, {{0, 0, 2, 4, 0, 2}, {1, 2, 2, 3, 0, 2}, {2, 3, 3, 4, 0, 2}}},
      {"one plane, then the whole row, then the plane again", ModeRGB, 3,
       {{1, 0, 2, 4, 1, 1}, {1, 0, 2, 4, 0, 2}, {1, 0, 2, 4, 1, 1}}},
      {"halves that fill a row between them, then whole rows over it", ModeRGB, 3,
       {{0, 0, 1, 2, 0, 2}, {0, 2, 1, 4, 0, 2}, {0, 0, 2, 4, 0, 2}}},
      {"planes that fill a row piecewise, overlapping", ModeRGB, 4,
       {{2, 0, 3, 4, 0, 0}, {2, 1, 3, 3, 0, 2}, {2, 0, 3, 4, 1, 3}}},
      {"overlapping rectangles across rows, then a row of them whole", ModeRGB, 3,
       {{0, 1, 3, 3, 0, 1}, {1, 0, 2, 4, 2, 2}, {1, 0, 2, 4, 0, 2}, {0, 0, 3, 1, 0, 2}}},
      {"bitmap pixels around a whole row", ModeBitmap, 1, {{0, 1, 2, 3, 0, 0}, {1, 0, 2, 4, 0, 0}, {0, 2, 3, 4, 0, 0}}},
  };
  for (const Case& c : cases) {
    // The stride leaves 3 spare bytes a row, or for a bitmap a second byte where 4 pixels need
    // one, so counting by stride instead of by samples would give wrong totals.
    const ImageLayout l = Layout(c.mode, 4, 3, c.planes, c.mode == ModeBitmap ? 2 : 4 * c.planes + 3);
    plughost::Canvas canvas;
    ASSERT_TRUE(plughost::MakeCanvas(l, &canvas));
    // The samples painted so far, one flag per (row, column, plane), kept the plain way.
    std::vector<bool> painted(static_cast<size_t>(l.width * l.height * l.planes), false);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const Rect& r = c.pieces[i];
      const int planes = r.lastPlane - r.firstPlane + 1;
      Piece piece;
      piece.top = r.top, piece.left = r.left, piece.bottom = r.bottom, piece.right = r.right;
      piece.firstPlane = r.firstPlane, piece.lastPlane = r.lastPlane;
      // The source is packed tightly with only the piece's own planes. The rectangle {1, 1, 2, 2,
      // 0, 2} has a pixel stride and a row stride of 3.
      piece.pixelStride = planes, piece.rowStride = (r.right - r.left) * planes, piece.planeStride = 1;
      std::vector<uint8_t> source;
      if (c.mode == ModeBitmap) {
        // At most 4 pixels fit in one byte, so a bitmap row takes a single byte whatever its left
        // edge. Only the counts are compared for bitmaps, so the bit values do not matter.
        piece.rowStride = 1;
        source.assign(static_cast<size_t>(r.bottom - r.top), 0xA5);
      } else {
        source = Source(piece, static_cast<size_t>((r.bottom - r.top) * piece.rowStride));
      }
      piece.data = source.data();
      ASSERT_EQ(plughost::CheckPiece(l, piece), "") << c.what << ", piece " << i;
      plughost::PaintPiece(&canvas, piece);

      for (int row = r.top; row < r.bottom; ++row)
        for (int col = r.left; col < r.right; ++col)
          for (int p = r.firstPlane; p <= r.lastPlane; ++p)
            painted[static_cast<size_t>((row * l.width + col) * l.planes + p)] = true;
      int64_t count = 0;
      int32_t firstGap = l.height;
      // Rows are walked from the bottom up, so the last assignment leaves the topmost row with a
      // gap, or the height if there is none. After whole rows 0 and 1 the count is 24 and the gap
      // is row 2; the pixel inside row 1 changes neither, and the one in row 2 makes it 27.
      for (int row = l.height - 1; row >= 0; --row)
        for (int s = 0; s < l.width * l.planes; ++s) {
          const bool on = painted[static_cast<size_t>(row * l.width * l.planes + s)];
          count += on ? 1 : 0;
          if (!on) firstGap = row;
        }
      EXPECT_EQ(canvas.paintedCount, count) << c.what << ", after piece " << i;
      EXPECT_EQ(plughost::FirstUnpaintedRow(canvas), firstGap) << c.what << ", after piece " << i;
      EXPECT_EQ(plughost::CanvasComplete(canvas), count == static_cast<int64_t>(painted.size()))
          << c.what << ", after piece " << i;
      // Bitmap pixels are packed eight to a byte, so the one-byte-per-sample indexing below does
      // not apply to them.
      if (c.mode == ModeBitmap) continue;
      // The whole canvas is compared after each piece, so damage to earlier pieces is seen too.
      // Value depends only on the position, so overlapping pieces agree on what a sample holds.
      for (int row = 0; row < l.height; ++row)
        for (int col = 0; col < l.width; ++col)
          for (int p = 0; p < l.planes; ++p)
            EXPECT_EQ(plughost::CanvasRow(canvas, row)[col * l.planes + p],
                      painted[static_cast<size_t>((row * l.width + col) * l.planes + p)] ? Value(row, col, p) : 0)
                << c.what << ", after piece " << i << " at " << row << "," << col << " plane " << p;
    }
  }
}

// The record of painted samples against a plain flag per sample, on rows wide enough that pieces of
// single planes break them into more runs than a row keeps before it takes a bit per sample, and on
// the pattern an interlaced read makes (a pixel per pass row, then the whole image), whose rows keep
// only a few runs each.
TEST(Canvas, ThePaintingRecordAgreesWithAFlagPerSampleInRunsAndInBits) {
  const ImageLayout l = Layout(ModeRGB, 300, 6, 4);
  // One byte for every sample of the image, 7200 in all, so even a piece covering everything stays
  // within the buffer. The values are irrelevant, as the canvas keeps no pixels.
  std::vector<uint8_t> source(300 * 4 * 6, 7);
  struct Case {
    const char* what;
    bool onePlaneColumns;  // many one-plane, one-column pieces: more runs than a row keeps
    // The seed also picks the mix of pieces: with 2 every piece is thin, with 3 every second one.
    // Changing a seed means changing the tests on it below.
    unsigned seed;
  };
  const Case cases[] = {{"rectangles of every plane", false, 1}, {"single planes of single columns", true, 2},
                        {"both, mixed", true, 3}};
  for (const Case& c : cases) {
    plughost::Canvas canvas;
    std::string why;
    ASSERT_TRUE(plughost::MakePaintRecord(l, &canvas, &why)) << why;
    EXPECT_EQ(canvas.pixels.get(), nullptr) << "a record alone holds no pixels";
    std::vector<bool> painted(static_cast<size_t>(l.width * l.height * l.planes), false);
    unsigned state = c.seed;
    // A fixed generator gives the same pieces on every run, and unsigned overflow wraps by
    // definition. The low 8 bits are dropped because they repeat after short cycles. The result
    // runs from 0 to below - 1, so below must be at least 1.
    auto next = [&state](int below) {
      state = state * 1103515245u + 12345u;
      return static_cast<int>((state >> 8) % static_cast<unsigned>(below));
    };
    for (int i = 0; i < 600; ++i) {
      Piece piece;
      const bool thin = c.onePlaneColumns && (c.seed == 2 || i % 2 == 0);
      piece.top = next(l.height);
      // The top is at most height - 1, so the range passed to next is never empty and the piece
      // has at least one row. With top 4 of 6 rows, bottom becomes 5 or 6.
      piece.bottom = piece.top + 1 + next(l.height - piece.top);
      piece.left = next(l.width);
      piece.right = thin ? piece.left + 1 : piece.left + 1 + next(l.width - piece.left);
      // A thin piece at column 10, plane 2 marks just sample 10 x 4 + 2 = 42 of a row, while
      // columns 10 to 19 in every plane mark 40 to 79 without a break. Scattered single samples
      // are what multiplies the runs.
      piece.firstPlane = thin ? next(l.planes) : 0;
      piece.lastPlane = thin ? piece.firstPlane : l.planes - 1;
      piece.pixelStride = piece.lastPlane - piece.firstPlane + 1;
      piece.rowStride = (piece.right - piece.left) * piece.pixelStride;
      piece.planeStride = 1;
      piece.data = source.data();
      ASSERT_EQ(plughost::CheckPiece(l, piece), "");
      ASSERT_TRUE(plughost::PaintPiece(&canvas, piece));
      for (int row = piece.top; row < piece.bottom; ++row)
        for (int col = piece.left; col < piece.right; ++col)
          for (int p = piece.firstPlane; p <= piece.lastPlane; ++p)
            painted[static_cast<size_t>((row * l.width + col) * l.planes + p)] = true;
      // Recounting after each piece stops the test at the first piece that the record counts
      // differently.
      int64_t count = 0;
      for (bool on : painted) count += on ? 1 : 0;
      ASSERT_EQ(canvas.paintedCount, count) << c.what << ", after piece " << i;
    }
    bool anyBits = false;
    for (const plughost::RowMarks& m : canvas.marks) anyBits = anyBits || !m.bits.empty();
    // Mixed, the wide pieces may fill a row before its runs become too many.
    if (c.seed != 3) {
      EXPECT_EQ(anyBits, c.onePlaneColumns) << c.what << ": rows take bits only when runs are too many";
    }
  }

  // An interlaced read's pieces: the first pixel of each pass row, then the whole image.
  const ImageLayout tall = Layout(ModeGrayscale, 2000, 3000, 1);
  plughost::Canvas canvas;
  std::string why;
  ASSERT_TRUE(plughost::MakePaintRecord(tall, &canvas, &why)) << why;
  // Entry 0 is the column of the pixel painted, entry 1 the first row of the pass and entry 3 the
  // step between its rows. Row 0 receives columns 0, 4, 2 and then 1, so three separate runs can
  // stand there until column 1 joins 0 to 2.
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                            {0, 1, 1, 2}};
  std::vector<uint8_t> pixel(1, 9);
  for (const auto& pass : passes)
    for (int row = pass[1]; row < tall.height; row += pass[3]) {
      Piece p;
      p.top = row, p.bottom = row + 1, p.left = pass[0], p.right = pass[0] + 1;
      p.pixelStride = 1, p.rowStride = 1, p.planeStride = 1;
      p.data = pixel.data();
      ASSERT_TRUE(plughost::PaintPiece(&canvas, p));
    }
  size_t runs = 0;
  for (const plughost::RowMarks& m : canvas.marks) {
    EXPECT_TRUE(m.bits.empty());
    runs += m.runs.size();
  }
  // The bound is 9000 runs for the image, against 6000000 samples.
  EXPECT_LE(runs, static_cast<size_t>(3 * tall.height)) << "a few runs a row, not a bit per sample";
  std::vector<uint8_t> whole(static_cast<size_t>(tall.width) * tall.height, 1);
  // Top, left and both planes are left at the defaults of Piece, which have to be 0 for this piece
  // to cover the whole image.
  Piece all;
  all.bottom = tall.height, all.right = tall.width, all.pixelStride = 1, all.rowStride = tall.width;
  all.planeStride = 1, all.data = whole.data();
  ASSERT_TRUE(plughost::PaintPiece(&canvas, all));
  EXPECT_TRUE(plughost::CanvasComplete(canvas));
  for (const plughost::RowMarks& m : canvas.marks) EXPECT_TRUE(m.runs.empty() && m.bits.empty());
}
