// The reference decoder: libpng's reading of a PNG file, laid out as the host receives it.
//
// Usage: png_oracle IN.png RAW_OUT PALETTE_OUT
// Writes the image rows in the host's layout to RAW_OUT, the 768 bytes of colour tables to
// PALETTE_OUT, and one line of JSON with mode, width, height, planes, rowStride, interlace and
// paletteCount to stdout. Exit 0 on success, 1 when libpng refuses the file (reason on stderr),
// 2 on a usage or file error.
//
// The host's rules that libpng does not share are applied to the chunk stream before libpng sees it,
// never to the pixels: only the first PLTE before IDAT counts, whatever the colour type, for at most
// 256 entries and len/3 of them; a second IHDR is ignored; IHDR's compression and filter methods are
// read as 0. CRC errors are ignored. Nothing here comes from the plug-in.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Source {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// The bits of a 1-bit row past its last pixel: libpng keeps the destination's bits there, but the
// host gets the file's, so the decoded row's last byte is caught on its way through.
struct RowTail {
  bool wanted = false;
  uint8_t lastByte = 0;
};

struct Chunks {
  std::vector<uint8_t> sanitized;
  uint8_t palette[768] = {};
  int paletteCount = 0;
  bool ok = true;
  std::string why;
};

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void appendChunk(std::vector<uint8_t>& out, const uint8_t* type, const uint8_t* data, uint32_t len) {
  const uint8_t lenBytes[4] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), lenBytes, lenBytes + 4);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + len);
  const uint8_t crc[4] = {0, 0, 0, 0};  // CRCs are not checked, see png_set_crc_action below
  out.insert(out.end(), crc, crc + 4);
}

// Walks the chunks before the first IDAT: takes the palette by the host's rule and writes a copy of
// the file that libpng reads as the host does. From the first IDAT on, bytes are copied unchanged.
Chunks walkChunks(const std::vector<uint8_t>& file) {
  Chunks c;
  const size_t n = file.size();
  size_t pos = 8;
  if (n < 8) {
    c.ok = false;
    c.why = "shorter than the signature";
    return c;
  }
  c.sanitized.assign(file.begin(), file.begin() + 8);
  bool haveHeader = false;
  bool havePalette = false;
  uint8_t colourType = 0;
  while (pos + 8 <= n) {
    const uint32_t len = be32(&file[pos]);
    const uint8_t* type = &file[pos + 4];
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0 ||
        len > n - pos - 8 || n - pos - 8 - len < 4) {
      break;  // the pixels, the end, or a chunk the file cuts short: libpng judges the rest
    }
    const uint8_t* data = &file[pos + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (!haveHeader && len == 13) {
        uint8_t header[13];
        std::memcpy(header, data, 13);
        header[10] = 0;  // compression method
        header[11] = 0;  // filter method
        colourType = header[9];
        appendChunk(c.sanitized, type, header, 13);
        haveHeader = true;
      } else if (!haveHeader) {
        appendChunk(c.sanitized, type, data, len);
      }
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      if (!havePalette) {
        havePalette = true;
        c.paletteCount = int(len / 3) > 256 ? 256 : int(len / 3);
        for (int i = 0; i < c.paletteCount; ++i) {
          c.palette[i] = data[3 * i];
          c.palette[256 + i] = data[3 * i + 1];
          c.palette[512 + i] = data[3 * i + 2];
        }
        // Gray files get their tables from the chunk only; libpng itself has no use for it there.
        if (colourType == 2 || colourType == 3 || colourType == 6) {
          appendChunk(c.sanitized, type, data, uint32_t(c.paletteCount * 3));
        }
      }
    } else {
      c.sanitized.insert(c.sanitized.end(), file.begin() + long(pos), file.begin() + long(pos + 12 + len));
    }
    pos += 12 + size_t(len);
  }
  c.sanitized.insert(c.sanitized.end(), file.begin() + long(pos), file.end());
  return c;
}

void readFromSource(png_structp png, png_bytep out, png_size_t count) {
  Source* src = static_cast<Source*>(png_get_io_ptr(png));
  if (count > src->bytes.size() - src->pos) {
    png_error(png, "the file ends early");
  }
  std::memcpy(out, src->bytes.data() + src->pos, count);
  src->pos += count;
}

void onError(png_structp png, png_const_charp message) {
  std::fprintf(stderr, "png_oracle: %s\n", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void catchRowTail(png_structp png, png_row_infop info, png_bytep row) {
  RowTail* tail = static_cast<RowTail*>(png_get_user_transform_ptr(png));
  if (tail->wanted && info->rowbytes > 0) {
    tail->lastByte = row[info->rowbytes - 1];
  }
}

bool writeFile(const char* path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    return false;
  }
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

struct Decoded {
  const char* mode = "";
  uint32_t width = 0;
  uint32_t height = 0;
  int planes = 0;
  size_t rowStride = 0;
  int interlace = 0;
  std::vector<uint8_t> rows;
};

// libpng's part. Kept free of C++ objects with destructors between setjmp and longjmp.
bool decode(Source& src, Decoded& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) {
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  RowTail tail;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, readFromSource);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_benign_errors(png, 1);
  png_read_info(png, info);

  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colourType = png_get_color_type(png, info);
  const int interlace = png_get_interlace_type(png, info);

  if (depth == 16) {
    png_set_strip_16(png);  // keeps the high byte, no rounding
  }
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth < 8) {
    png_set_packing(png);  // one index a byte, unscaled
  }
  if (colourType == PNG_COLOR_TYPE_GRAY && (depth == 2 || depth == 4)) {
    png_set_expand_gray_1_2_4_to_8(png);  // scales by 85 and 17; 1-bit gray stays packed
  }
  const int passes = png_set_interlace_handling(png);
  tail.wanted = colourType == PNG_COLOR_TYPE_GRAY && depth == 1 && interlace == PNG_INTERLACE_NONE;
  png_set_read_user_transform_fn(png, catchRowTail);
  png_set_user_transform_info(png, &tail, 0, 0);
  png_read_update_info(png, info);

  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: out.mode = depth == 1 ? "bitmap" : "grayscale"; out.planes = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: out.mode = "grayscale"; out.planes = 2; break;
    case PNG_COLOR_TYPE_PALETTE: out.mode = "indexed"; out.planes = 1; break;
    case PNG_COLOR_TYPE_RGB: out.mode = "rgb"; out.planes = 3; break;
    default: out.mode = "rgb"; out.planes = 4; break;
  }
  out.width = width;
  out.height = height;
  out.interlace = interlace == PNG_INTERLACE_NONE ? 0 : 1;
  out.rowStride = png_get_rowbytes(png, info);
  out.rows.assign(out.rowStride * height, 0);

  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_bytep row = out.rows.data() + size_t(y) * out.rowStride;
      png_read_row(png, row, nullptr);
      if (tail.wanted) {
        row[out.rowStride - 1] = tail.lastByte;
      }
    }
  }
  // No png_read_end: what follows the pixels (even a missing IEND) is no concern of the host's.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_oracle IN.png RAW_OUT PALETTE_OUT\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "png_oracle: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> file;
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    file.insert(file.end(), block, block + got);
  }
  std::fclose(f);

  Chunks chunks = walkChunks(file);
  if (!chunks.ok) {
    std::fprintf(stderr, "png_oracle: %s\n", chunks.why.c_str());
    return 1;
  }
  Source src;
  src.bytes = std::move(chunks.sanitized);
  Decoded out;
  if (!decode(src, out)) {
    return 1;
  }
  if (!writeFile(argv[2], out.rows.data(), out.rows.size()) ||
      !writeFile(argv[3], chunks.palette, sizeof chunks.palette)) {
    std::fprintf(stderr, "png_oracle: cannot write the output\n");
    return 2;
  }
  std::printf(
      "{\"mode\":\"%s\",\"width\":%u,\"height\":%u,\"planes\":%d,\"rowStride\":%zu,\"interlace\":%d,"
      "\"paletteCount\":%d}\n",
      out.mode, out.width, out.height, out.planes, out.rowStride, out.interlace, chunks.paletteCount);
  return 0;
}
