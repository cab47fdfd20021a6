// Netpbm rasters row by row: a raw row turned into the host's row (PBM inverted, samples scaled),
// and the rows of a plain (text) raster parsed in order from the stream.
#include "HostNetpbm.h"

#include <cstring>
#include <exception>

#include "HostNetpbmText.h"

namespace plughost {

namespace {

using netpbm::IsSpace;
using netpbm::Reader;

std::string AboveMaxvalWords(uint32_t value, uint32_t maxval) {
  return "sample " + std::to_string(value) + " is larger than maxval " + std::to_string(maxval);
}

void SetBit(uint8_t* row, uint32_t column) { row[column / 8] |= static_cast<uint8_t>(0x80 >> column % 8); }

// A sample of a plain raster: whitespace (comments included, as netpbm reads them there too), then
// a decimal number no greater than maxval.
bool PlainSample(Reader* r, uint32_t maxval, uint32_t* value, std::string* error) {
  netpbm::SkipSpaceAndComments(r);
  if (r->AtEnd()) {
    *error = "the raster ends early";
    return false;
  }
  std::string why;
  if (!netpbm::ReadNumber(r, "sample", 65535, value, &why)) {
    *error = why == "the header has no sample" ? "the raster holds something that is not a sample" : why;
    return false;
  }
  if (*value > maxval) {
    *error = AboveMaxvalWords(*value, maxval);
    return false;
  }
  return true;
}

// P1: '0' and '1', whitespace between them optional; '0' is white.
bool ReadPlainBitmapRow(Reader* r, const NetpbmHeader& h, uint32_t y, uint8_t* row, std::string* error) {
  std::memset(row, 0, static_cast<size_t>(h.layout.rowStride));
  for (uint32_t x = 0; x < h.width; ++x) {
    netpbm::SkipSpaceAndComments(r);
    if (r->AtEnd()) {
      *error = "the raster ends early, at row " + std::to_string(y);
      return false;
    }
    const uint8_t c = r->Peek();
    if (c != '0' && c != '1') {
      *error = "the raster holds something that is not 0 or 1";
      return false;
    }
    r->Skip();
    if (c == '0') SetBit(row, x);
  }
  return true;
}

// P2 and P3: depth samples a pixel, in decimal.
bool ReadPlainSampleRow(Reader* r, const NetpbmHeader& h, uint8_t* row, std::string* error) {
  const size_t count = static_cast<size_t>(h.width) * h.depth;
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    if (!PlainSample(r, h.maxval, &value, error)) return false;
    row[i] = ScaleSample(value, h.maxval);
  }
  return true;
}

}  // namespace

bool RawRowIsHostRow(const NetpbmHeader& h) {
  return !h.plain && h.mode != ModeBitmap && h.maxval == 255 && h.planes == h.depth;
}

bool ConvertNetpbmRow(const NetpbmHeader& h, const uint8_t* raw, uint8_t* row, std::string* error) {
  const size_t rowBytes = static_cast<size_t>(h.layout.rowStride);
  if (h.magic == '4') {
    // Packed rows, leftmost pixel in the top bit, each row padded to a byte; PBM's 1 is black.
    for (size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(~raw[i]);
    row[rowBytes - 1] &= static_cast<uint8_t>(0xFF << ((8 - h.width % 8) % 8));  // no pixels after the last
    return true;
  }
  if (h.mode == ModeBitmap) {
    // PAM BLACKANDWHITE: a byte a pixel, 1 already white.
    std::memset(row, 0, rowBytes);
    for (uint32_t x = 0; x < h.width; ++x) {
      if (raw[x] > 1) {
        *error = AboveMaxvalWords(raw[x], 1);
        return false;
      }
      if (raw[x] != 0) SetBit(row, x);
    }
    return true;
  }
  // A PAM's extra planes: every sample is checked, the first `planes` of each pixel kept.
  if (h.planes != h.depth) {
    const bool wide = h.maxval > 255;
    for (uint32_t x = 0; x < h.width; ++x) {
      for (uint32_t p = 0; p < h.depth; ++p) {
        const size_t i = static_cast<size_t>(x) * h.depth + p;
        const uint32_t value = wide ? (uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1]) : raw[i];
        if (value > h.maxval) {
          *error = AboveMaxvalWords(value, h.maxval);
          return false;
        }
        if (p < h.planes) row[static_cast<size_t>(x) * h.planes + p] = ScaleSample(value, h.maxval);
      }
    }
    return true;
  }
  const size_t count = static_cast<size_t>(h.width) * h.depth;
  if (h.maxval == 255) {
    if (raw != row) std::memcpy(row, raw, count);
    return true;
  }
  if (h.maxval < 256) {
    uint8_t levels[256];
    for (uint32_t v = 0; v <= h.maxval; ++v) levels[v] = ScaleSample(v, h.maxval);
    for (size_t i = 0; i < count; ++i) {
      if (raw[i] > h.maxval) {
        *error = AboveMaxvalWords(raw[i], h.maxval);
        return false;
      }
      row[i] = levels[raw[i]];
    }
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t value = uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1];
    if (value > h.maxval) {
      *error = AboveMaxvalWords(value, h.maxval);
      return false;
    }
    row[i] = ScaleSample(value, h.maxval);
  }
  return true;
}

bool ReadNetpbmRow(InputStream* stream, const NetpbmHeader& h, uint32_t rowNumber, std::vector<uint8_t>* scratch,
                   uint8_t* row, std::string* error) {
  if (h.plain) {
    Reader r{stream};
    const bool ok = h.magic == '1' ? ReadPlainBitmapRow(&r, h, rowNumber, row, error)
                                   : ReadPlainSampleRow(&r, h, row, error);
    if (!ok) netpbm::StreamFailureWords(*stream, error);
    return ok;
  }
  const size_t rawBytes = static_cast<size_t>(h.rasterRowBytes);
  uint8_t* raw = row;
  if (!RawRowIsHostRow(h)) {
    try {
      scratch->resize(rawBytes);
    } catch (const std::exception&) {
      *error = "not enough memory for a row of " + std::to_string(rawBytes) + " bytes";
      return false;
    }
    raw = scratch->data();
  }
  size_t got = 0;
  StreamRead(stream, raw, rawBytes, &got);
  if (got < rawBytes) {
    *error = ShortRasterWords(h, StreamOffset(*stream) - h.rasterOffset);
    netpbm::StreamFailureWords(*stream, error);
    return false;
  }
  return ConvertNetpbmRow(h, raw, row, error);
}

}  // namespace plughost
