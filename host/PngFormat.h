// The PNG format's own numbers, named once for the reader, the writer, the host stand-in and the
// tests: colour types, filter types, the samples of each colour type, the limits a file's header
// must keep to here, the signature, the chunk types and the byte order of their numbers. Plain
// constants only, so that the host may include it beside FormatParams.h.
#pragma once

#include <cstdint>

// IHDR's colour types. Bit 0 says palette, bit 1 colour, bit 2 alpha.
enum : uint8_t {
  ColourGray = 0,       // gray samples
  ColourRGB = 2,        // red, green, blue
  ColourIndexed = 3,    // palette indices
  ColourGrayAlpha = 4,  // gray, alpha
  ColourRGBAlpha = 6,   // red, green, blue, alpha
};

// The filter type that opens every row of the image data. These are the file's bytes; the save
// options' filter choices (FilterNone to FilterAdaptive and FilterUnset, in FormatParams.h) share
// the numbers 0 to 4 with them, but also hold 5 and 100, which never reach a file.
enum : uint8_t {
  RowFilterNone = 0,     // the bytes as they are
  RowFilterSub = 1,      // minus the byte one pixel to the left
  RowFilterUp = 2,       // minus the byte above
  RowFilterAverage = 3,  // minus the mean of left and above
  RowFilterPaeth = 4,    // minus whichever of left, above and upper left is nearest their sum
  RowFilterTypes = 5,    // how many there are: a byte of this or more is no filter type
};

// Samples per pixel of each colour type; 0 for a number that is no colour type.
constexpr int ChannelsOf(uint8_t colourType) {
  switch (colourType) {
    case ColourGray: return 1;
    case ColourRGB: return 3;
    case ColourIndexed: return 1;
    case ColourGrayAlpha: return 2;
    case ColourRGBAlpha: return 4;
    default: return 0;
  }
}

// A 1-bit gray image is the host's bitmap: its pixels stay packed eight to a byte, leftmost in the
// top bit, where every other format reaches the host as one byte per sample.
constexpr bool IsBitmap(uint8_t colourType, uint8_t bitDepth) { return colourType == ColourGray && bitDepth == 1; }

// The host counts rows and columns in signed 16 bits.
constexpr uint32_t kMaxDimension = 32767;
// A file's row (compressedRowBytes, without the filter byte) is 16 bits wide and sizes every row
// buffer.
constexpr uint32_t kMaxRowBytes = 65535;
// The host's colour tables end after entry 255.
constexpr uint32_t kMaxPaletteEntries = 256;
// A number of four bytes as the file holds every one: the most significant byte first.
constexpr uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
// The eight bytes every PNG file opens with.
constexpr uint8_t kFileSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The chunk types the plug-in reads or writes, their four letters read as a big-endian number.
enum : uint32_t {
  ChunkIHDR = 0x49484452,  // the header
  ChunkPLTE = 0x504C5445,  // the palette
  ChunkIDAT = 0x49444154,  // image data
  ChunkIEND = 0x49454E44,  // the end
  ChunkGAMA = 0x67414D41,  // gAMA, the gamma
  ChunkCHRM = 0x6348524D,  // cHRM, the chromaticities
};
// The largest chunk length a PNG file may declare: lengths are 31-bit numbers.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// Why rowCount x rowStride, the interlaced read's whole-image buffer, fits in a signed 32-bit size:
// the host's rowStride is never longer than the file's row or than the width. A bitmap row is the
// file's own (width + 7) / 8 bytes; 2- and 4-bit samples widen to a byte each, at most width <=
// 32767 bytes; 8-bit samples are the file's bytes; 16-bit samples keep their high byte, half the
// file's row. So rowStride <= kMaxRowBytes, and
//   rowCount x rowStride <= 32767 x 65535 = 2 147 385 345 < 2^31 - 1 = 2 147 483 647.
constexpr int64_t kMaxImageBytes = int64_t{kMaxDimension} * kMaxRowBytes;
static_assert(kMaxImageBytes <= INT32_MAX, "a whole image's buffer is sized in 32 bits");
