// libpng as the reference decoder, from memory, with only the transforms that give the host's layout.
#include "fuzz/ReferenceDecode.h"

#include <png.h>

#include <cstring>

#include "host/FormatParams.h"

namespace fuzzing {

namespace {

// The read position never passes size: it starts at 0 and grows only by counts that ReadFromMemory
// has checked.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  Source* source = static_cast<Source*>(png_get_io_ptr(png));
  // Comparing with what is left cannot wrap, because at never exceeds size. With 100 bytes, at 96
  // and a count of 8, 8 > 4 ends the decode; png_error does not return.
  if (count > source->size - source->at) png_error(png, "file ends early");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

void QuietWarning(png_structp, png_const_charp) {}

// libpng's own handler would print the message: jump back to the reader without a word.
void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Everything that libpng may jump out of lives in here, so that no C++ object is skipped by the jump.
bool Decode(png_structp png, png_infop info, Source* source, int64_t maxBytes, ReferenceImage* out,
            std::vector<png_bytep>* rows) {
  // An error in any libpng call below lands here a second time and becomes false. By then out may
  // be partly filled.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadFromMemory);
  // Chunks with a wrong checksum are used all the same, critical and ancillary alike, so a bad
  // checksum alone does not fail the decode.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  out->width = static_cast<int32_t>(png_get_image_width(png, info));
  out->height = static_cast<int32_t>(png_get_image_height(png, info));
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      // One-bit grey stays packed, eight pixels to a byte, as a bitmap; depths 2 and 4 are scaled
      // to full bytes, so a 4-bit 5 becomes 85.
      out->mode = depth == 1 ? ModeBitmap : ModeGrayscale;
      out->planes = 1;
      if (depth == 2 || depth == 4) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      out->mode = ModeIndexed;
      out->planes = 1;
      // Spreads indices to one per byte without scaling them, since they must still point into the
      // palette.
      if (depth < 8) png_set_packing(png);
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
  // Keeps the high byte of each sample: 0x1234 becomes 0x12.
  if (depth == 16) png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Must follow the transforms and precede png_get_rowbytes, which then gives the row size after
  // them.
  png_read_update_info(png, info);
  out->rowStride = static_cast<int32_t>(png_get_rowbytes(png, info));
  // Held against the limit in 64 bits before any pixel memory is taken.
  if (static_cast<int64_t>(out->rowStride) * out->height > maxBytes) return false;
  out->pixels.assign(static_cast<size_t>(out->rowStride) * static_cast<size_t>(out->height), 0);
  rows->resize(static_cast<size_t>(out->height));
  // These pointers reach into out->pixels, which must not be resized until the image is read.
  for (int32_t y = 0; y < out->height; ++y)
    (*rows)[static_cast<size_t>(y)] = out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->rowStride);
  png_read_image(png, rows->data());
  png_colorp palette = nullptr;
  int count = 0;
  // Stored as red, green, blue for each entry in turn, unlike the host's three separate tables. It
  // is filled whenever the file has a palette chunk, whatever the colour type.
  if (png_get_PLTE(png, info, &palette, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      out->palette.push_back(palette[i].red);
      out->palette.push_back(palette[i].green);
      out->palette.push_back(palette[i].blue);
    }
  }
  return true;
}

}  // namespace

ReferenceImage DecodeReference(const uint8_t* data, size_t size, int64_t maxBytes) {
  ReferenceImage out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (png == nullptr) return out;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return out;
  }
  Source source{data, size, 0};
  // Lives out here rather than in Decode so that a jump out of libpng cannot skip its destructor.
  std::vector<png_bytep> rows;
  out.ok = Decode(png, info, &source, maxBytes, &out, &rows);
  png_destroy_read_struct(&png, &info, nullptr);
  // A failed decode gives no pixels, though width, height and mode may already be set; callers
  // must go by ok.
  if (!out.ok) out.pixels.clear();
  return out;
}

// Clears the unused low bits in the last byte of each row. A width of 10 has a stride of 2 and 6
// spare bits, so the mask is 0xC0. Widths that are multiples of 8, and buffers too short for the
// image, are left alone.
void MaskBitmapPadding(std::vector<uint8_t>* rows, int32_t width, int32_t height) {
  const int32_t stride = (width + 7) / 8;
  const int spare = stride * 8 - width;
  if (spare == 0 || rows->size() < static_cast<size_t>(stride) * static_cast<size_t>(height)) return;
  for (int32_t y = 0; y < height; ++y)
    (*rows)[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(stride - 1)] &=
        static_cast<uint8_t>(0xFF << spare);
}

}  // namespace fuzzing
