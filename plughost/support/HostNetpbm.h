// Netpbm pictures as documents to save: PBM, PGM, PPM (plain and raw) and PAM, read into the
// host's image modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostPieces.h"

namespace plughost {

struct NetpbmImage {
  ImageLayout layout;           // bitmap, grayscale or RGB; PAM's extra planes included
  std::vector<uint8_t> pixels;  // height rows of layout.rowStride bytes, as the host keeps them
  std::string format;           // "PBM", "PGM", "PPM" or "PAM"
};

// The most pixel bytes the host keeps of one picture: a 32-bit host has no more to give.
const int64_t kNetpbmMaxPixelBytes = 512 * 1024 * 1024;

// True when the bytes open as a netpbm file does: P1 to P7 followed by whitespace.
PLUGHOST_API bool LooksLikeNetpbm(const std::string& bytes);
// Reads the picture. Headers are checked strictly (sizes 1 to 32767, maxval 1 to 65535, a PAM
// DEPTH of at least what its TUPLTYPE needs, samples no greater than maxval, enough data); on
// failure *error says what is wrong and false is answered.
//
// PBM's 1 is black, the host's bitmap 1 is white: PBM bits are inverted (PAM's BLACKANDWHITE is
// already 1 = white). Samples of any other maxval become round(v x 255 / maxval), halves rounded up.
PLUGHOST_API bool ParseNetpbm(const std::string& bytes, NetpbmImage* image, std::string* error);
// The 8-bit sample the host keeps for `value` of `maxval`.
PLUGHOST_API uint8_t ScaleSample(uint32_t value, uint32_t maxval);

}  // namespace plughost
