// libpng as the reference decoder, from memory, with only the transforms that give the host's
// layout. The corpus check's oracle, the fuzz targets and the robustness tests all hold the plug-in
// to this one reading.
//
// The host's rules that libpng does not share are applied to the chunk stream before libpng sees it,
// never to the pixels: the PLTE before IDAT counts whatever the colour type, for len/3 entries (at
// most 256 outside indexed pictures). CRC errors are ignored. What libpng refuses outright (methods
// other than 0 in IHDR, a second IHDR or PLTE, an indexed picture's palette of more than 256 entries)
// reaches it as it is, so that it refuses it too. Nothing here comes from the plug-in.
#include "testing/ReferenceDecode.h"

#include <png.h>

#include <cstring>

#include "host/FormatParams.h"

namespace harness {

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// The bits of a 1-bit row past its last pixel: libpng keeps the destination's bits there, but the
// host gets the file's, so the decoded row's last byte is caught on its way through.
struct RowTail {
  bool wanted = false;
  uint8_t lastByte = 0;
};

struct Chunks {
  std::vector<uint8_t> sanitized;
  std::vector<uint8_t> palette;  // red, green, blue of each entry the host takes
};

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void AppendChunk(std::vector<uint8_t>& out, const uint8_t* type, const uint8_t* data, uint32_t len) {
  const uint8_t lenBytes[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), lenBytes, lenBytes + 4);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + len);
  const uint8_t crc[4] = {0, 0, 0, 0};  // CRCs are not checked, see png_set_crc_action below
  out.insert(out.end(), crc, crc + 4);
}

// Walks the chunks before the first IDAT: takes the palette by the host's rule and writes a copy of
// the file that libpng reads as the host does. From the first IDAT on, bytes are copied unchanged.
Chunks WalkChunks(const uint8_t* file, size_t n) {
  Chunks c;
  size_t pos = 8;
  c.sanitized.assign(file, file + 8);
  bool haveHeader = false;
  bool havePalette = false;
  uint8_t colourType = 0;
  while (pos + 8 <= n) {
    const uint32_t len = Be32(&file[pos]);
    const uint8_t* type = &file[pos + 4];
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 || len > n - pos - 8 ||
        n - pos - 8 - len < 4) {
      break;  // the pixels, the end, or a chunk the file cuts short: libpng judges the rest
    }
    const uint8_t* data = &file[pos + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (!haveHeader && len == 13) colourType = data[9];
      haveHeader = true;
      // As it is: libpng refuses a second header, or one of other methods than 0, as the host does.
      AppendChunk(c.sanitized, type, data, len);
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (havePalette) {
        AppendChunk(c.sanitized, type, data, len);  // libpng refuses a second palette, as the host does
      } else {
        havePalette = true;
        uint32_t count = len / 3;
        // The tables take 256 entries of a palette that only suggests colours; an indexed picture's
        // palette of more is refused by both readers.
        if (count > 256 && colourType != PNG_COLOR_TYPE_PALETTE) count = 256;
        c.palette.assign(data, data + 3 * (count > 256 ? 256 : count));
        // A ragged palette loses its spare bytes, which the host passes over.
        AppendChunk(c.sanitized, type, data, count > 256 ? len : 3 * count);
      }
    } else {
      c.sanitized.insert(c.sanitized.end(), file + pos, file + pos + 12 + len);
    }
    pos += 12 + size_t(len);
  }
  c.sanitized.insert(c.sanitized.end(), file + pos, file + n);
  return c;
}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  Source* source = static_cast<Source*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

void QuietWarning(png_structp, png_const_charp) {}

// libpng's own handler would print the message: keep it for the caller and jump back.
void KeepError(png_structp png, png_const_charp message) {
  std::string* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = message;
  png_longjmp(png, 1);
}

void CatchRowTail(png_structp png, png_row_infop info, png_bytep row) {
  RowTail* tail = static_cast<RowTail*>(png_get_user_transform_ptr(png));
  if (tail->wanted && info->rowbytes > 0) tail->lastByte = row[info->rowbytes - 1];
}

// Everything that libpng may jump out of lives in here, so that no C++ object is skipped by the jump.
bool Decode(png_structp png, png_infop info, Source* source, int64_t maxBytes, RowTail* tail, ReferenceImage* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadFromMemory);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  const int interlace = png_get_interlace_type(png, info);
  out->width = static_cast<int32_t>(png_get_image_width(png, info));
  out->height = static_cast<int32_t>(png_get_image_height(png, info));
  out->interlaced = interlace != PNG_INTERLACE_NONE;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      out->mode = depth == 1 ? ModeBitmap : ModeGrayscale;
      out->planes = 1;
      // Scales by 85 and 17; 1-bit gray stays packed.
      if (depth == 2 || depth == 4) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      out->mode = ModeIndexed;
      out->planes = 1;
      if (depth < 8) png_set_packing(png);  // one index a byte, unscaled
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      out->mode = ModeGrayscale;
      out->planes = 2;
      break;
    case PNG_COLOR_TYPE_RGB:
      out->mode = ModeRGB;
      out->planes = 3;
      break;
    default:
      out->mode = ModeRGB;
      out->planes = 4;
      break;
  }
  if (depth == 16) png_set_strip_16(png);  // keeps the high byte, no rounding
  const int passes = png_set_interlace_handling(png);
  tail->wanted = type == PNG_COLOR_TYPE_GRAY && depth == 1 && interlace == PNG_INTERLACE_NONE;
  png_set_read_user_transform_fn(png, CatchRowTail);
  png_set_user_transform_info(png, tail, 0, 0);
  png_read_update_info(png, info);
  out->rowStride = static_cast<int32_t>(png_get_rowbytes(png, info));
  if (static_cast<int64_t>(out->rowStride) * out->height > maxBytes) png_error(png, "larger than the reference decodes");
  out->pixels.assign(static_cast<size_t>(out->rowStride) * static_cast<size_t>(out->height), 0);
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < out->height; ++y) {
      png_bytep row = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->rowStride);
      png_read_row(png, row, nullptr);
      if (tail->wanted) row[out->rowStride - 1] = tail->lastByte;
    }
  }
  // No png_read_end: what follows the pixels (even a missing IEND) is no concern of the host's.
  return true;
}

}  // namespace

ReferenceImage DecodeReference(const uint8_t* data, size_t size, int64_t maxBytes) {
  ReferenceImage out;
  if (size < 8) {
    out.why = "shorter than the signature";
    return out;
  }
  Chunks chunks = WalkChunks(data, size);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out.why, KeepError, QuietWarning);
  if (png == nullptr) return out;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return out;
  }
  Source source{chunks.sanitized.data(), chunks.sanitized.size(), 0};
  RowTail tail;
  out.ok = Decode(png, info, &source, maxBytes, &tail, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!out.ok) out.pixels.clear();
  out.palette = std::move(chunks.palette);
  return out;
}

void MaskBitmapPadding(std::vector<uint8_t>* rows, int32_t width, int32_t height) {
  const int32_t stride = (width + 7) / 8;
  const int spare = stride * 8 - width;
  if (spare == 0 || rows->size() < static_cast<size_t>(stride) * static_cast<size_t>(height)) return;
  for (int32_t y = 0; y < height; ++y)
    (*rows)[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(stride - 1)] &=
        static_cast<uint8_t>(0xFF << spare);
}

}  // namespace harness
