// plughost's own reading of a PNG file's row filter bytes, inflating the consecutive IDAT chunks
// that follow the first one, as the plug-in reads them.
#define _FILE_OFFSET_BITS 64
#include "FilterLook.h"

#include <zlib-ng.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PngFormat.h"

namespace {

// One row of the stream: where it sits in the picture and how many bytes follow its filter byte.
struct StreamRow {
  int pass;         // 0 to 6 for Adam7, -1 without interlacing
  uint32_t passRow; // the row within its pass
  uint32_t imageRow;
  uint64_t bytes;
};

// Walks the rows of the stream in order, one at a time.
struct RowWalk {
  const PngLook& look;
  int pass = -1;
  uint32_t row = 0;

  explicit RowWalk(const PngLook& l) : look(l) { pass = l.interlace == 1 ? 0 : -1; }

  // The next row, or false past the last one.
  bool Next(StreamRow* out) {
    if (pass < 0) {
      if (row >= look.height) return false;
      *out = {-1, row, row, RowBytes(look)};
      ++row;
      return true;
    }
    for (; pass < 7; ++pass, row = 0) {
      const uint32_t* p = kAdam7Passes[pass];
      const uint32_t pixels = look.width > p[0] ? (look.width - p[0] + p[2] - 1) / p[2] : 0;
      const uint32_t rows = look.height > p[1] ? (look.height - p[1] + p[3] - 1) / p[3] : 0;
      if (pixels == 0 || row >= rows) continue;
      *out = {pass, row, p[1] + row * p[3], PackedRowBytes(look, pixels)};
      ++row;
      return true;
    }
    return false;
  }
};

std::string Words(const StreamRow& r, int type) {
  std::string where = "row " + std::to_string(r.imageRow);
  if (r.pass >= 0)
    where = "row " + std::to_string(r.passRow) + " of Adam7 pass " + std::to_string(r.pass + 1) + " (picture row " +
            std::to_string(r.imageRow) + ")";
  return "damaged: " + where + " has filter type " + std::to_string(type) +
         "; a row's filter type is 0 to 4, so the row cannot be reconstructed";
}

}  // namespace

std::string FilterTypeProblem(const PngLook& look) {
  if (!look.header || look.width == 0 || look.height == 0) return "";
  // The image data: the first IDAT and those right after it, read from the file as they come.
  if (!look.imageData) return "";
  FILE* file = std::fopen(look.path.c_str(), "rb");
  if (file == nullptr) return "";
  zng_stream stream{};
  if (zng_inflateInit(&stream) != Z_OK) {
    std::fclose(file);
    return "";
  }
  std::string found;
  RowWalk walk(look);
  StreamRow row{};
  bool rowsLeft = walk.Next(&row);
  uint64_t toFilterByte = 0;  // bytes of the current row still before the next filter byte
  std::vector<uint8_t> in(65536), out(65536);
  bool ended = false;
  int64_t at = look.firstImageData.offset;
  uint32_t length = look.firstImageData.length;
  bool positioned = fseeko(file, static_cast<off_t>(at + 8), SEEK_SET) == 0;
  for (bool first = true; positioned && !ended && rowsLeft && found.empty(); first = false) {
    // Between consecutive IDATs: the CRC of one and the header of the next.
    if (!first) {
      uint8_t between[12];
      if (std::fread(between, 1, 12, file) != 12 || std::memcmp(between + 8, "IDAT", 4) != 0) break;
      at += 12 + int64_t{length};
      length = BigEndian32(between + 4);
    }
    // A chunk the file cuts short is not looked into.
    if (length > kMaxChunkLength || at + 12 + int64_t{length} > look.size) break;
    uint32_t left = length;
    while (left > 0 && !ended && rowsLeft && found.empty()) {
      const size_t want = left < in.size() ? left : in.size();
      const size_t got = std::fread(in.data(), 1, want, file);
      left -= static_cast<uint32_t>(got);
      if (got < want) {
        positioned = false;  // the file ends inside the chunk
        left = 0;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uint32_t>(got);
      // Each turn takes input or gives output, or the stream ends or fails: none spins.
      while (!ended && rowsLeft && found.empty()) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uint32_t>(out.size());
        const int r = zng_inflate(&stream, Z_NO_FLUSH);
        const size_t produced = out.size() - stream.avail_out;
        for (size_t i = 0; i < produced && rowsLeft;) {
          if (toFilterByte > 0) {
            const uint64_t skip = toFilterByte < produced - i ? toFilterByte : produced - i;
            toFilterByte -= skip;
            i += static_cast<size_t>(skip);
            continue;
          }
          if (out[i] >= RowFilterTypes) {
            found = Words(row, out[i]);
            break;
          }
          // The row's data follows its filter byte; after the last row's byte nothing is looked at.
          toFilterByte = row.bytes;
          ++i;
          rowsLeft = walk.Next(&row);
        }
        // Z_BUF_ERROR is no fault: inflate has given all it could and needs the next piece.
        if (r == Z_STREAM_END || (r < 0 && r != Z_BUF_ERROR) || r == Z_NEED_DICT) ended = true;
        // The piece is used up and inflate has given all it could from it: the next piece.
        if (r == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0)) break;
      }
    }
  }
  zng_inflateEnd(&stream);
  std::fclose(file);
  return found;
}
