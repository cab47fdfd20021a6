// libpng's reading of a file into the host's layout, a row at a time or, for Adam7, whole.
#include "LibpngOpen.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Scratch that outlives the libpng calls, so that a longjmp out of libpng unwinds no C++ object.
struct ReadJob {
  FILE* file;
  RowHash* hash;
  std::vector<uint8_t>* image;
  std::vector<png_bytep>* pointers;
};

bool Decode(const ReadJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, job.file);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth > 1 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth < 8) png_set_packing(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (passes > 1) {
    job.image->resize(rowBytes * height);
    job.pointers->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*job.pointers)[y] = job.image->data() + rowBytes * y;
    png_read_image(png, job.pointers->data());
    if (job.hash != nullptr)
      for (png_uint_32 y = 0; y < height; ++y) HashRow(job.hash, (*job.pointers)[y], rowBytes);
  } else {
    // The row's bits after a 1-bit image's last pixel are kept from the buffer: it starts zeroed.
    job.image->assign(rowBytes, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, job.image->data(), nullptr);
      if (job.hash != nullptr) HashRow(job.hash, job.image->data(), rowBytes);
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool LibpngOpenFile(const std::string& path, RowHash* hash) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<uint8_t> image;
  std::vector<png_bytep> pointers;
  const bool ok = Decode(ReadJob{file, hash, &image, &pointers});
  std::fclose(file);
  return ok;
}

}  // namespace bench
