// Netpbm pictures as documents to save: PBM, PGM, PPM (plain and raw) and PAM, their headers read
// and checked before any of the raster, and their rows turned into the host's image modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostInputStream.h"
#include "HostPieces.h"

namespace plughost {

// The most pixel bytes the host takes of one picture. A save that must hold the whole picture (an
// interlaced one from a stream) keeps it in memory, and a 32-bit host has no more to give.
const int64_t kNetpbmMaxPixelBytes = 512 * 1024 * 1024;
// The longest header, comments included: past it the file is not taken for a picture.
const int64_t kNetpbmMaxHeaderBytes = 1024 * 1024;
// The longest row the plug-in saves: a PNG row's bytes are counted in 16 bits there, so an RGB
// picture is at most 21845 pixels wide, RGB with alpha 16383, gray 32767 (the host's own limit).
const int64_t kNetpbmMaxSavedRowBytes = 65535;
// The most bytes of header text a message quotes; longer text is cut, its length said.
const size_t kNetpbmQuotedBytes = 40;

// A header's values, checked: what the raster holds and where it starts.
struct NetpbmHeader {
  char magic = 0;  // '1' to '7'
  uint32_t width = 0, height = 0, depth = 1, maxval = 1;
  // The planes the host gets: the tuple type's own (gray 1, gray with alpha 2, RGB 3, RGB with
  // alpha 4); a PAM's planes beyond them are extra channels, read and left out.
  uint32_t planes = 1;
  int16_t mode = ModeGrayscale;
  bool plain = false;         // P1, P2, P3: the raster is text
  int64_t rasterOffset = 0;   // the offset of the raster's first byte
  int64_t rasterRowBytes = 0; // a raw raster's bytes per row
  std::string format;         // "PBM", "PGM", "PPM" or "PAM"
  ImageLayout layout;         // bitmap, grayscale or RGB, of `planes` planes
};

struct NetpbmImage {
  ImageLayout layout;           // bitmap, grayscale or RGB; PAM's extra planes left out
  std::vector<uint8_t> pixels;  // height rows of layout.rowStride bytes, as the host keeps them
  std::string format;           // "PBM", "PGM", "PPM" or "PAM"
};

// True when the bytes open as a netpbm file does: P1 to P7 followed by whitespace or a comment.
PLUGHOST_API bool LooksLikeNetpbm(const std::string& bytes);
// True when the stream starts as a netpbm file does (it reads the first bytes into its buffer).
PLUGHOST_API bool StreamLooksLikeNetpbm(InputStream* stream);

// Reads and checks the header (sizes 1 to 32767, maxval 1 to 65535, a PAM DEPTH of at least what
// its TUPLTYPE needs, at most kNetpbmMaxPixelBytes of pixels, rows of at most
// kNetpbmMaxSavedRowBytes as saved, and for a raw raster of a regular file as many bytes as it
// needs), and leaves the stream at the raster. Comments may stand wherever whitespace may. On failure *error says
// what is wrong (or the stream says why it could not be read) and false is answered.
PLUGHOST_API bool ReadNetpbmHeader(InputStream* stream, NetpbmHeader* header, std::string* error);

// The next row of the raster, read in order from the stream, into `row` (layout.rowStride bytes).
// `scratch` holds a raw row between calls. False, with *error, for a raster that ends early or
// holds what is no sample of this maxval.
PLUGHOST_API bool ReadNetpbmRow(InputStream* stream, const NetpbmHeader& header, uint32_t rowNumber,
                                std::vector<uint8_t>* scratch, uint8_t* row, std::string* error);
// Turns one raw row of the file into the host's row; false, with *error, for a sample above maxval.
PLUGHOST_API bool ConvertNetpbmRow(const NetpbmHeader& header, const uint8_t* raw, uint8_t* row, std::string* error);
// True when a raw row is already the host's row: 8-bit samples of maxval 255, no bitmap.
PLUGHOST_API bool RawRowIsHostRow(const NetpbmHeader& header);
// The words for a raw raster that stops after `have` of its bytes.
PLUGHOST_API std::string ShortRasterWords(const NetpbmHeader& header, int64_t have);

// Reads a whole picture held in memory.
//
// PBM's 1 is black, the host's bitmap 1 is white: PBM bits are inverted (PAM's BLACKANDWHITE is
// already 1 = white). Samples of any other maxval become round(v x 255 / maxval), halves rounded up.
PLUGHOST_API bool ParseNetpbm(const std::string& bytes, NetpbmImage* image, std::string* error);
// The 8-bit sample the host keeps for `value` of `maxval`.
PLUGHOST_API uint8_t ScaleSample(uint32_t value, uint32_t maxval);

}  // namespace plughost
