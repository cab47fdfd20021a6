// The log of pieces: copies, the painted image, the agreement check and the JSON lines.
#include "HostPieceLog.h"

#include <cstddef>
#include <utility>

namespace plughost {

namespace {

bool Bitmap(const ImageLayout& layout) { return layout.mode == ModeBitmap; }

int32_t SamplesPerPixel(const ImageLayout& layout) { return Bitmap(layout) ? 1 : layout.planes; }

// Bytes of one row of the piece as logged.
size_t LoggedRowBytes(const ImageLayout& layout, const LoggedPiece& p) {
  // Bitmap rows are padded to a whole byte: 10 columns take 2 bytes, while 10 RGB columns take 30.
  const size_t columns = static_cast<size_t>(p.right - p.left);
  return Bitmap(layout) ? (columns + 7) / 8 : columns * static_cast<size_t>(layout.planes);
}

// Sample `plane` of column c (left <= c < right) of row r of the logged piece.
uint8_t LoggedSample(const ImageLayout& layout, const LoggedPiece& p, int32_t r, int32_t c, int32_t plane) {
  const uint8_t* row = p.data.data() + static_cast<size_t>(r - p.top) * LoggedRowBytes(layout, p);
  // Columns count from the piece's left edge, not the image's. In a bitmap piece with left 8,
  // column 10 is x = 2, read by shifting the first byte right by 5.
  const int32_t x = c - p.left;
  if (Bitmap(layout)) return static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1);
  return row[static_cast<size_t>(x) * static_cast<size_t>(layout.planes) + static_cast<size_t>(plane)];
}

// The image keeps one byte per sample, bitmaps included, with planes interleaved. At width 4 with
// 3 planes, row 1, column 2, plane 1 is (4 + 2) * 3 + 1 = 19.
size_t ImageIndex(const ImageLayout& layout, int32_t r, int32_t c, int32_t plane) {
  const size_t perPixel = static_cast<size_t>(SamplesPerPixel(layout));
  return (static_cast<size_t>(r) * static_cast<size_t>(layout.width) + static_cast<size_t>(c)) * perPixel +
         static_cast<size_t>(plane);
}

}  // namespace

void LogPiece(PieceLog* log, const ImageLayout& layout, const Piece& piece, int32_t call) {
  // The first piece fixes the layout and the image size for the whole log, so later pieces must
  // come with the same layout.
  if (log->image.empty()) {
    log->layout = layout;
    log->image.assign(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height) *
                          static_cast<size_t>(SamplesPerPixel(layout)),
                      0);
  }
  LoggedPiece p;
  p.call = call;
  p.top = piece.top;
  p.left = piece.left;
  p.bottom = piece.bottom;
  p.right = piece.right;
  for (int32_t r = piece.top; r < piece.bottom; ++r) {
    const uint8_t* row = piece.data + static_cast<ptrdiff_t>(r - piece.top) * piece.rowStride;
    if (Bitmap(layout)) {
      // Whole bytes are copied, padding bits too; those never count, because LoggedSample is asked
      // only for columns inside the piece.
      p.data.insert(p.data.end(), row, row + (piece.right - piece.left + 7) / 8);
      continue;
    }
    // The strides let interleaved or planar data come in, and the copy is always interleaved.
    // Interleaved RGB has pixelStride 3 and planeStride 1.
    for (int32_t c = piece.left; c < piece.right; ++c)
      for (int32_t plane = 0; plane < layout.planes; ++plane)
        p.data.push_back(row[static_cast<ptrdiff_t>(c - piece.left) * piece.pixelStride +
                             static_cast<ptrdiff_t>(plane) * piece.planeStride]);
  }
  // Later pieces overwrite earlier ones, so each sample ends as the last piece naming it left it.
  for (int32_t r = p.top; r < p.bottom; ++r)
    for (int32_t c = p.left; c < p.right; ++c)
      for (int32_t plane = 0; plane < SamplesPerPixel(layout); ++plane)
        log->image[ImageIndex(layout, r, c, plane)] = LoggedSample(layout, p, r, c, plane);
  // Moved only now, since the loop above still reads p.
  log->pieces.push_back(std::move(p));
}

// Stops at the first disagreement, in delivery order; an empty string means none. If call 1 gives
// a sample 10 and call 3 gives it 20, call 1 is reported. Sending equal values again passes, and
// pixels no piece named are not looked at.
std::string CheckPieceLog(const PieceLog& log) {
  for (const LoggedPiece& p : log.pieces)
    for (int32_t r = p.top; r < p.bottom; ++r)
      for (int32_t c = p.left; c < p.right; ++c)
        for (int32_t plane = 0; plane < SamplesPerPixel(log.layout); ++plane) {
          const uint8_t piece = LoggedSample(log.layout, p, r, c, plane);
          const uint8_t final = log.image[ImageIndex(log.layout, r, c, plane)];
          if (piece == final) continue;
          return "the piece of read continue " + std::to_string(p.call) + " held " + std::to_string(piece) +
                 " at row " + std::to_string(r) + ", column " + std::to_string(c) + ", plane " +
                 std::to_string(plane) + ", where the finished image holds " + std::to_string(final);
        }
  return "";
}

// One JSON object without a line break; rect is top, left, bottom, right. Each byte becomes two
// lower-case hex digits, so 63 is written as 3f.
std::string PieceLine(const LoggedPiece& p) {
  static const char kHex[] = "0123456789abcdef";
  std::string line = "{\"call\":" + std::to_string(p.call) + ",\"rect\":[" + std::to_string(p.top) + "," +
                     std::to_string(p.left) + "," + std::to_string(p.bottom) + "," + std::to_string(p.right) +
                     "],\"data\":\"";
  line.reserve(line.size() + 2 * p.data.size() + 2);
  for (uint8_t b : p.data) {
    line.push_back(kHex[b >> 4]);
    line.push_back(kHex[b & 15]);
  }
  line += "\"}";
  return line;
}

}  // namespace plughost
