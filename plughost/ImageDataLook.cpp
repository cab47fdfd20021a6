// How far a read of the image data gets: the IDAT chunks from the first one on, inflated in turn as
// the plug-in inflates them, until every row's bytes are there or something stops it. Like the
// plug-in, it moves to the next chunk only while rows are missing, checks the checksum of every
// IDAT it uses, and never looks at the chunks after the one in which the last row ends.
#include "ImageDataLook.h"

#include <sys/stat.h>
#include <zlib-ng.h>

#include <cstdio>
#include <vector>

#include "PngFormat.h"
#include "PngLook.h"

namespace {

// The seven Adam7 passes: first column, first row, column step, row step.
const int kPasses[7][4] = {
    {0, 0, 8, 8},  // pass 1
    {4, 0, 8, 8},  // pass 2
    {0, 4, 4, 8},  // pass 3
    {2, 0, 4, 4},  // pass 4
    {0, 2, 2, 4},  // pass 5
    {1, 0, 2, 2},  // pass 6
    {0, 1, 1, 2},  // pass 7
};

uint64_t PackedRowBytes(uint64_t pixels, const PngLook& look) {
  return (pixels * static_cast<uint64_t>(ChannelsOf(static_cast<uint8_t>(look.colourType))) *
              static_cast<uint64_t>(look.bitDepth) + 7) / 8;
}

// Only a header that an open gets past is worth the look; the others are told from the header.
bool HeaderTaken(const PngLook& look) {
  const int d = look.bitDepth;
  return look.header && look.width > 0 && look.height > 0 && look.width <= kMaxDimension &&
         look.height <= kMaxDimension && ChannelsOf(static_cast<uint8_t>(look.colourType)) > 0 &&
         (d == 1 || d == 2 || d == 4 || d == 8 || d == 16) && look.interlace <= 1 && RowBytes(look) <= kMaxRowBytes;
}

}  // namespace

uint64_t ImageBytes(const PngLook& look) {
  if (look.interlace != 1) return (PackedRowBytes(look.width, look) + 1) * look.height;
  uint64_t bytes = 0;
  for (const auto& p : kPasses) {
    const uint64_t columns = look.width > static_cast<uint32_t>(p[0]) ? (look.width - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t rows = look.height > static_cast<uint32_t>(p[1]) ? (look.height - p[1] + p[3] - 1) / p[3] : 0;
    if (columns > 0 && rows > 0) bytes += (PackedRowBytes(columns, look) + 1) * rows;
  }
  return bytes;
}

void LookAtImageData(const std::string& path, PngLook* look) {
  ImageDataLook& data = look->data;
  data = ImageDataLook{};
  if (!HeaderTaken(*look)) return;
  // A second read of a pipe or a device would not see what the first one saw.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  size_t first = 0;
  for (size_t i = 1; i < look->chunks.size() && first == 0; ++i) {
    if (look->chunks[i].type == "IEND") return;
    if (look->chunks[i].type == "IDAT") first = i;
  }
  if (first == 0) return;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  zng_stream stream{};
  if (zng_inflateInit(&stream) != Z_OK) {
    std::fclose(file);
    return;
  }
  data.imageBytes = ImageBytes(*look);
  std::vector<uint8_t> in(65536), out(65536);
  ImageDataLook::Outcome outcome = ImageDataLook::CutOff;  // what stops it when the chunks run out
  size_t i = first;
  for (; i < look->chunks.size(); ++i) {
    const PngChunk& chunk = look->chunks[i];
    if (chunk.type != "IDAT") {
      outcome = ImageDataLook::Interrupted;
      break;
    }
    bool failed = false, readShort = false;
    uint32_t left = chunk.length;
    if (std::fseek(file, static_cast<long>(chunk.offset + 8), SEEK_SET) != 0) left = 0, readShort = true;
    while (left > 0 && data.inflated < data.imageBytes && !failed) {
      const size_t want = left < in.size() ? left : in.size();
      const size_t got = std::fread(in.data(), 1, want, file);
      left -= static_cast<uint32_t>(got);
      if (got < want) readShort = true;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uint32_t>(got);
      while (stream.avail_in > 0 && data.inflated < data.imageBytes) {
        const uint64_t room = data.imageBytes - data.inflated;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uint32_t>(room < out.size() ? room : out.size());
        const uint32_t before = stream.avail_in, space = stream.avail_out;
        const int r = zng_inflate(&stream, Z_PARTIAL_FLUSH);
        data.inflated += space - stream.avail_out;
        // Rows inflated before the stream failed are good: with the last of them there, the
        // plug-in asks no more of it.
        if (data.inflated == data.imageBytes) break;
        if (r < 0 || r == Z_NEED_DICT || (before == stream.avail_in && space == stream.avail_out)) {
          outcome = ImageDataLook::BadStream;
          failed = true;
          break;
        }
        if (r == Z_STREAM_END && data.inflated < data.imageBytes) {
          outcome = ImageDataLook::ShortStream;
          failed = true;
          break;
        }
      }
      if (readShort) break;
    }
    if (failed) break;
    // The chunk is used up, or the rows end in it: then its rest is read for its checksum too.
    if (!chunk.complete || readShort) {
      outcome = ImageDataLook::CutOff;
      break;
    }
    if (!chunk.crcMatches) {
      outcome = ImageDataLook::BadChecksum;
      break;
    }
    if (data.inflated == data.imageBytes) {
      outcome = ImageDataLook::Whole;
      break;
    }
  }
  data.outcome = outcome;
  data.chunk = i < look->chunks.size() ? static_cast<int>(i) : -1;
  zng_inflateEnd(&stream);
  std::fclose(file);
}
