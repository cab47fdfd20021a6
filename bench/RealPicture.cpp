/*
 * Decodes a PNG file with libpng into 8-bit interleaved pixels and describes them as a SaveImage,
 * so that a real picture can be fed to the savers. LoadForSave owns the file and the row pointers,
 * while Decode does the libpng work and fills the caller's buffer. The SaveImage points into that
 * buffer, which must therefore outlive it and not be resized.
 */
#include "RealPicture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "host/FormatParams.h"

namespace bench {

namespace {

struct DecodeJob {
  FILE* file;
  std::vector<uint8_t>* pixels;
  SaveImage* image;
  std::vector<png_bytep>* rows;
};

bool Decode(const DecodeJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, job.file);
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Applies the transformations requested above; the channel count and row size read below
  // describe the converted rows only after this call.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  SaveImage& image = *job.image;
  image.width = static_cast<int32_t>(png_get_image_width(png, info));
  image.height = static_cast<int32_t>(png_get_image_height(png, info));
  image.planes = channels;
  image.mode = channels <= 2 ? ModeGrayscale : ModeRGB;
  image.colourType = static_cast<uint8_t>(channels == 1 ? 0 : channels == 2 ? 4 : channels == 3 ? 2 : 6);
  const size_t rowBytes = png_get_rowbytes(png, info);
  job.pixels->assign(rowBytes * static_cast<size_t>(image.height), 0);
  job.rows->resize(static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) (*job.rows)[static_cast<size_t>(y)] = job.pixels->data() + rowBytes * y;
  png_read_image(png, job.rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  image.pixels = job.pixels->data();
  // A picture whose rows differ in size from what the savers expect is refused, although *image is
  // already filled in by then.
  return rowBytes == static_cast<size_t>(SaveRowBytes(image));
}

}  // namespace

bool LoadForSave(const std::string& path, std::vector<uint8_t>* pixels, SaveImage* image) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<png_bytep> rows;
  const bool ok = Decode(DecodeJob{file, pixels, image, &rows});
  std::fclose(file);
  return ok;
}

}  // namespace bench
