// The log of pieces: the bytes as the host reads them through the record (planes interleaved, or
// packed bitmap bytes), the JSON line, and the check of every piece against the finished image.
#include <gtest/gtest.h>

#include <vector>

#include "HostPieceLog.h"

using plughost::ImageLayout;
using plughost::Piece;
using plughost::PieceLog;

namespace {

ImageLayout Layout(int16_t mode, int32_t width, int32_t height, int32_t planes) {
  ImageLayout l;
  l.mode = mode;
  l.sampleDepth = mode == ModeBitmap ? 1 : 8;
  l.width = width;
  l.height = height;
  l.planes = planes;
  l.rowStride = static_cast<int32_t>(plughost::MinimumRowBytes(l));
  return l;
}

Piece At(const uint8_t* data, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t planes,
         int32_t pixelStride, int32_t planeStride, int32_t rowStride) {
  Piece p;
  p.data = data;
  p.top = top;
  p.left = left;
  p.bottom = bottom;
  p.right = right;
  p.firstPlane = 0;
  p.lastPlane = planes - 1;
  p.pixelStride = pixelStride;
  p.planeStride = planeStride;
  p.rowStride = rowStride;
  return p;
}

}  // namespace

TEST(PieceLog, PlanesAreReadThroughTheStridesAndInterleaved) {
  const ImageLayout l = Layout(ModeRGB, 4, 2, 3);
  // Planes stored one after the other (plane stride 8), pixels 1 apart, rows 2 apart: the piece is
  // the 2 x 2 square at row 0, column 1.
  const std::vector<uint8_t> planar = {10, 11, 12, 13, 0, 0, 0, 0, 20, 21, 22, 23, 0, 0, 0, 0, 30, 31, 32, 33};
  PieceLog log;
  plughost::LogPiece(&log, l, At(planar.data(), 0, 1, 2, 3, 3, 1, 8, 2), 4);
  ASSERT_EQ(log.pieces.size(), 1u);
  EXPECT_EQ(log.pieces[0].data, (std::vector<uint8_t>{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}));
  EXPECT_EQ(plughost::PieceLine(log.pieces[0]), "{\"call\":4,\"rect\":[0,1,2,3],\"data\":\"0a141e0b151f0c16200d1721\"}");
  EXPECT_EQ(plughost::CheckPieceLog(log), "");
}

TEST(PieceLog, BitmapPiecesAreTheirPackedBytesFromTheByteOfTheFirstColumn) {
  const ImageLayout l = Layout(ModeBitmap, 20, 1, 1);
  // Columns 3 to 12 (10 pixels): two bytes, the first pixel in the top bit of the first.
  const std::vector<uint8_t> bits = {0xA5, 0xC0, 0xFF};
  PieceLog log;
  plughost::LogPiece(&log, l, At(bits.data(), 0, 3, 1, 13, 1, 1, 0, 3), 1);
  EXPECT_EQ(log.pieces[0].data, (std::vector<uint8_t>{0xA5, 0xC0}));
  EXPECT_EQ(plughost::PieceLine(log.pieces[0]), "{\"call\":1,\"rect\":[0,3,1,13],\"data\":\"a5c0\"}");
}

// A piece checks only the pixels it named; a later piece that paints them otherwise is a
// disagreement, named by the earlier piece's call and the pixel.
TEST(PieceLog, APieceThatDisagreesWithTheFinishedImageIsNamed) {
  struct Case {
    const char* what;
    uint8_t early, late;  // the samples the first piece and the whole image give pixel (1, 2)
    const char* fault;
  };
  const Case cases[] = {
      {"agree", 7, 7, ""},
      {"disagree", 0, 7,
       "the piece of read continue 2 held 0 at row 1, column 2, plane 0, where the finished image holds 7"},
  };
  const ImageLayout l = Layout(ModeGrayscale, 3, 2, 1);
  for (const Case& c : cases) {
    PieceLog log;
    const uint8_t one[1] = {c.early};
    plughost::LogPiece(&log, l, At(one, 1, 2, 2, 3, 1, 1, 1, 1), 2);
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5, c.late};
    plughost::LogPiece(&log, l, At(image.data(), 0, 0, 2, 3, 1, 1, 1, 3), 3);
    EXPECT_EQ(plughost::CheckPieceLog(log), c.fault) << c.what;
  }
  // Bits of a bitmap piece beyond its last column are not its pixels.
  const ImageLayout b = Layout(ModeBitmap, 16, 1, 1);
  PieceLog log;
  const uint8_t first[1] = {0x80 | 0x3F};  // column 0 set; the bits after it belong to no pixel of it
  plughost::LogPiece(&log, b, At(first, 0, 0, 1, 1, 1, 1, 0, 2), 1);
  const uint8_t whole[2] = {0x80, 0x00};
  plughost::LogPiece(&log, b, At(whole, 0, 0, 1, 16, 1, 1, 0, 2), 2);
  EXPECT_EQ(plughost::CheckPieceLog(log), "");
}
