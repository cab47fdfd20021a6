// libpng's writing of an image, a row at a time, with the filter (or the adaptive choice) forced.
#include "LibpngSave.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <vector>

namespace bench {

namespace {

int FilterMask(int filter) {
  switch (filter) {
    case 0: return PNG_FILTER_NONE;
    case 1: return PNG_FILTER_SUB;
    case 2: return PNG_FILTER_UP;
    case 3: return PNG_FILTER_AVG;
    case 4: return PNG_FILTER_PAETH;
    default: return PNG_ALL_FILTERS;
  }
}

struct WriteJob {
  const SaveImage* image;
  FILE* file;
  int filter;
  std::vector<uint8_t>* scratch;
};

bool Encode(const WriteJob& job) {
  const SaveImage& image = *job.image;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, job.file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, FilterMask(job.filter));
  png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
  // libpng would pick Z_FILTERED for filtered rows; the plug-in runs deflate's default strategy,
  // and the comparison is of the same work.
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(SaveRow(image, y, job.scratch)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool LibpngSaveFile(const SaveImage& image, FILE* file, int filter) {
  std::vector<uint8_t> scratch;
  const bool ok = Encode(WriteJob{&image, file, filter, &scratch});
  return std::fflush(file) == 0 && ok;
}

}  // namespace bench
