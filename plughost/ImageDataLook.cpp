// How far a read of the image data gets: the IDAT chunks from the first one on, inflated in turn as
// the plug-in inflates them, until every row's bytes are there or something stops it. Like the
// plug-in, it moves to the next chunk only while rows are missing, checks the checksum of every
// IDAT it uses, and never looks at the chunks after the one in which the last row ends. It reads
// the chunks from the file as it goes, so that it holds a few buffers whatever the file holds.
#define _FILE_OFFSET_BITS 64
#include "ImageDataLook.h"

#include <sys/stat.h>
#include <zlib-ng.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "PngFormat.h"

namespace {

// The plug-in reads each IDAT's data in pieces of four file rows (filter bytes included) or 32 KiB,
// whichever is more, and inflates each piece before it reads the next. Whether the stream's check
// value is looked at together with the last row's bytes depends on where those pieces end, so the
// look takes the same pieces.
const uint64_t kLeastPieceBytes = 32768;

// Only a header that an open gets past is worth the look; the others are told from the header.
bool HeaderTaken(const PngLook& look) {
  const int d = look.bitDepth;
  return look.header && look.width > 0 && look.height > 0 && look.width <= kMaxDimension &&
         look.height <= kMaxDimension && ChannelsOf(static_cast<uint8_t>(look.colourType)) > 0 &&
         (d == 1 || d == 2 || d == 4 || d == 8 || d == 16) && look.interlace <= 1 && RowBytes(look) <= kMaxRowBytes;
}

}  // namespace

uint64_t ImageBytes(const PngLook& look) {
  if (look.interlace != 1) return (RowBytes(look) + 1) * look.height;
  uint64_t bytes = 0;
  for (const auto& p : kAdam7Passes) {
    const uint64_t columns = look.width > p[0] ? (look.width - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t rows = look.height > p[1] ? (look.height - p[1] + p[3] - 1) / p[3] : 0;
    if (columns > 0 && rows > 0) bytes += (PackedRowBytes(look, columns) + 1) * rows;
  }
  return bytes;
}

void LookAtImageData(const std::string& path, PngLook* look) {
  ImageDataLook& data = look->data;
  data = ImageDataLook{};
  // The chunks before the data stop an open first, or there is no data to look at.
  if (!HeaderTaken(*look) || !look->imageData || !look->structure.empty()) return;
  // A second read of a pipe or a device would not see what the first one saw.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  zng_stream stream{};
  if (zng_inflateInit(&stream) != Z_OK) {
    std::fclose(file);
    return;
  }
  data.imageBytes = ImageBytes(*look);
  const uint64_t piece = 4 * (RowBytes(*look) + 1) > kLeastPieceBytes ? 4 * (RowBytes(*look) + 1) : kLeastPieceBytes;
  std::vector<uint8_t> in(static_cast<size_t>(piece)), out(65536);
  ImageDataLook::Outcome outcome = ImageDataLook::CutOff;  // what stops it when the chunks run out
  bool positioned = fseeko(file, static_cast<off_t>(look->firstImageData.offset), SEEK_SET) == 0;
  bool done = false;
  while (positioned) {
    uint8_t head[8];
    if (std::fread(head, 1, 8, file) != 8) break;  // the chunks run out: cut off
    data.hasChunk = true;
    data.chunkOffset = ftello(file) - 8;
    data.chunkType.assign(reinterpret_cast<const char*>(head + 4), 4);
    data.chunkComplete = data.chunkCrcMatches = false;
    const uint32_t length = BigEndian32(head);
    const bool idat = data.chunkType == "IDAT";
    // The chunk is read whole for its checksum: an IDAT's data is inflated while rows are missing,
    // and another chunk's checksum says whether it is a damaged IDAT.
    uint32_t crc = zng_crc32(0, head + 4, 4);
    uint32_t left = length > kMaxChunkLength ? kMaxChunkLength : length;
    bool readShort = false, failed = false;
    while (left > 0) {
      const size_t want = left < in.size() ? left : in.size();
      const size_t got = std::fread(in.data(), 1, want, file);
      left -= static_cast<uint32_t>(got);
      crc = zng_crc32(crc, in.data(), static_cast<uint32_t>(got));
      stream.next_in = in.data();
      stream.avail_in = static_cast<uint32_t>(got);
      while (idat && !done && !failed && stream.avail_in > 0) {
        const uint64_t room = data.imageBytes - data.inflated;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uint32_t>(room < out.size() ? room : out.size());
        const uint32_t before = stream.avail_in, space = stream.avail_out;
        const int r = zng_inflate(&stream, Z_PARTIAL_FLUSH);
        data.inflated += space - stream.avail_out;
        // Rows inflated before the stream failed are good; but a failure in the call that gives
        // the last row's last byte fails that row, as in the plug-in: inflate went on to the
        // stream's end there and found its check value wrong (or its last bits broken).
        if (data.inflated == data.imageBytes) {
          done = true;
          if (r < 0 && r != Z_BUF_ERROR) {
            const bool check = stream.msg != nullptr && std::strstr(stream.msg, "incorrect data check") != nullptr;
            outcome = check ? ImageDataLook::BadCheckValue : ImageDataLook::BadStream;
            failed = true;
          }
          break;
        }
        if (r < 0 || r == Z_NEED_DICT || (before == stream.avail_in && space == stream.avail_out)) {
          outcome = ImageDataLook::BadStream;
          failed = true;
          break;
        }
        if (r == Z_STREAM_END) {
          outcome = ImageDataLook::ShortStream;
          failed = true;
          break;
        }
      }
      if (got < want) {
        readShort = true;
        break;
      }
    }
    uint8_t stored[4];
    data.chunkComplete = !readShort && length <= kMaxChunkLength && std::fread(stored, 1, 4, file) == 4;
    data.chunkCrcMatches = data.chunkComplete && BigEndian32(stored) == crc;
    if (failed) break;
    if (!idat) {
      outcome = ImageDataLook::Interrupted;
      break;
    }
    // The chunk is used up, or the rows end in it: its rest has been read for its checksum too.
    if (!data.chunkComplete) {
      outcome = ImageDataLook::CutOff;
      break;
    }
    if (!data.chunkCrcMatches) {
      outcome = ImageDataLook::BadChecksum;
      break;
    }
    if (done) {
      outcome = ImageDataLook::Whole;
      break;
    }
  }
  if (outcome == ImageDataLook::CutOff && !data.hasChunk) data.chunkType.clear();
  data.outcome = outcome;
  zng_inflateEnd(&stream);
  std::fclose(file);
}
