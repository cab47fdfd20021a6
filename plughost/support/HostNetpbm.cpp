// Reading netpbm pictures into documents: the headers of the four formats, checked strictly, and
// their rasters turned into the host's rows.
#include "HostNetpbm.h"

#include <cctype>
#include <exception>
#include <map>

namespace plughost {

namespace {

const uint32_t kMaxSide = 32767;
const uint32_t kMaxMaxval = 65535;

struct Reader {
  const std::string& bytes;
  size_t pos = 0;
  bool AtEnd() const { return pos >= bytes.size(); }
  uint8_t Peek() const { return static_cast<uint8_t>(bytes[pos]); }
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Header whitespace, where a comment runs from '#' to the end of its line.
void SkipSpaceAndComments(Reader* r) {
  while (!r->AtEnd()) {
    if (IsSpace(r->Peek())) {
      ++r->pos;
    } else if (r->Peek() == '#') {
      while (!r->AtEnd() && r->Peek() != '\n' && r->Peek() != '\r') ++r->pos;
    } else {
      return;
    }
  }
}

// A decimal number of at most `limit`; *error names `what` when there is none or it is too large.
bool ReadNumber(Reader* r, const char* what, uint32_t limit, uint32_t* out, std::string* error) {
  if (r->AtEnd() || !std::isdigit(r->Peek())) {
    *error = std::string("the header has no ") + what;
    return false;
  }
  uint64_t value = 0;
  while (!r->AtEnd() && std::isdigit(r->Peek())) {
    value = value * 10 + (r->Peek() - '0');
    if (value > limit) {
      *error = std::string(what) + " is larger than " + std::to_string(limit);
      return false;
    }
    ++r->pos;
  }
  *out = static_cast<uint32_t>(value);
  return true;
}

bool CheckSide(const char* what, uint32_t value, std::string* error) {
  if (value >= 1 && value <= kMaxSide) return true;
  *error = std::string(what) + " " + std::to_string(value) + " is not between 1 and " + std::to_string(kMaxSide);
  return false;
}

bool CheckMaxval(uint32_t maxval, std::string* error) {
  if (maxval >= 1 && maxval <= kMaxMaxval) return true;
  *error = "maxval " + std::to_string(maxval) + " is not between 1 and " + std::to_string(kMaxMaxval);
  return false;
}

// The header's values, whichever format they came from.
struct Header {
  char magic = 0;  // '1' to '7'
  uint32_t width = 0, height = 0, depth = 1, maxval = 1;
  int16_t mode = ModeGrayscale;
};

bool MakeLayout(const Header& h, NetpbmImage* image, std::string* error) {
  ImageLayout& l = image->layout;
  l.mode = h.mode;
  l.sampleDepth = h.mode == ModeBitmap ? 1 : 8;
  l.width = static_cast<int32_t>(h.width);
  l.height = static_cast<int32_t>(h.height);
  l.planes = static_cast<int32_t>(h.depth);
  const int64_t rowBytes = h.mode == ModeBitmap ? (static_cast<int64_t>(h.width) + 7) / 8
                                                : static_cast<int64_t>(h.width) * h.depth;
  if (rowBytes * h.height > kNetpbmMaxPixelBytes) {
    *error = "the picture needs " + std::to_string(rowBytes * h.height) + " bytes, more than the host keeps (" +
             std::to_string(kNetpbmMaxPixelBytes) + ")";
    return false;
  }
  l.rowStride = static_cast<int32_t>(rowBytes);
  try {
    image->pixels.assign(static_cast<size_t>(rowBytes * h.height), 0);
  } catch (const std::exception&) {
    *error = "not enough memory for the picture";
    return false;
  }
  return true;
}

// A sample of a plain raster: whitespace, then a decimal number no greater than maxval.
bool PlainSample(Reader* r, uint32_t maxval, uint32_t* value, std::string* error) {
  while (!r->AtEnd() && IsSpace(r->Peek())) ++r->pos;
  if (r->AtEnd()) {
    *error = "the raster ends early";
    return false;
  }
  std::string why;
  if (!ReadNumber(r, "sample", kMaxMaxval, value, &why)) {
    *error = why == "the header has no sample" ? "the raster holds something that is not a sample" : why;
    return false;
  }
  if (*value > maxval) {
    *error = "sample " + std::to_string(*value) + " is larger than maxval " + std::to_string(maxval);
    return false;
  }
  return true;
}

void SetBit(NetpbmImage* image, uint32_t row, uint32_t column, bool white) {
  if (!white) return;
  uint8_t* rowBytes = image->pixels.data() + static_cast<size_t>(row) * image->layout.rowStride;
  rowBytes[column / 8] |= static_cast<uint8_t>(0x80 >> column % 8);
}

// P1: '0' and '1', whitespace between them optional.
bool ReadPlainBitmap(Reader* r, const Header& h, NetpbmImage* image, std::string* error) {
  for (uint32_t y = 0; y < h.height; ++y)
    for (uint32_t x = 0; x < h.width; ++x) {
      while (!r->AtEnd() && IsSpace(r->Peek())) ++r->pos;
      if (r->AtEnd()) {
        *error = "the raster ends early, at row " + std::to_string(y);
        return false;
      }
      const uint8_t c = r->Peek();
      if (c != '0' && c != '1') {
        *error = "the raster holds something that is not 0 or 1";
        return false;
      }
      ++r->pos;
      SetBit(image, y, x, c == '0');
    }
  return true;
}

// P4: packed rows, leftmost pixel in the top bit, each row padded to a byte.
bool ReadRawBitmap(Reader* r, const Header& h, NetpbmImage* image, std::string* error) {
  const size_t rowBytes = (h.width + 7) / 8;
  const size_t need = rowBytes * h.height;
  if (r->bytes.size() - r->pos < need) {
    *error = "the raster has " + std::to_string(r->bytes.size() - r->pos) + " bytes, " + std::to_string(need) +
             " are needed";
    return false;
  }
  const uint8_t spare = static_cast<uint8_t>(0xFF << ((8 - h.width % 8) % 8));
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* out = image->pixels.data() + static_cast<size_t>(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(~static_cast<uint8_t>(r->bytes[r->pos + i]));
    out[rowBytes - 1] &= spare;  // the bits after the last pixel are no pixels
    r->pos += rowBytes;
  }
  return true;
}

// Samples of P2, P3, P5, P6 and P7: depth a pixel, one or two bytes each when raw.
bool ReadSamples(Reader* r, const Header& h, bool plain, NetpbmImage* image, std::string* error) {
  const size_t count = static_cast<size_t>(h.width) * h.height * h.depth;
  const size_t sampleBytes = h.maxval < 256 ? 1 : 2;
  if (!plain && (r->bytes.size() - r->pos) / sampleBytes < count) {
    *error = "the raster has " + std::to_string(r->bytes.size() - r->pos) + " bytes, " +
             std::to_string(count * sampleBytes) + " are needed";
    return false;
  }
  const bool bitmap = h.mode == ModeBitmap;
  for (size_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    if (plain) {
      if (!PlainSample(r, h.maxval, &value, error)) return false;
    } else {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(r->bytes.data()) + r->pos;
      value = sampleBytes == 1 ? at[0] : (uint32_t{at[0]} << 8 | at[1]);
      r->pos += sampleBytes;
      if (value > h.maxval) {
        *error = "sample " + std::to_string(value) + " is larger than maxval " + std::to_string(h.maxval);
        return false;
      }
    }
    if (bitmap) {
      SetBit(image, static_cast<uint32_t>(i / h.width), static_cast<uint32_t>(i % h.width), value != 0);
    } else {
      image->pixels[i] = ScaleSample(value, h.maxval);
    }
  }
  return true;
}

bool ReadClassicHeader(Reader* r, Header* h, std::string* error) {
  const bool bitmap = h->magic == '1' || h->magic == '4';
  SkipSpaceAndComments(r);
  if (!ReadNumber(r, "width", 0xFFFFFFFFu, &h->width, error) || !CheckSide("width", h->width, error)) return false;
  SkipSpaceAndComments(r);
  if (!ReadNumber(r, "height", 0xFFFFFFFFu, &h->height, error) || !CheckSide("height", h->height, error)) return false;
  if (!bitmap) {
    SkipSpaceAndComments(r);
    if (!ReadNumber(r, "maxval", 0xFFFFFFFFu, &h->maxval, error) || !CheckMaxval(h->maxval, error)) return false;
  }
  // One whitespace character ends the header; a raw raster starts right after it.
  if (r->AtEnd() || !IsSpace(r->Peek())) {
    *error = "the header does not end in whitespace";
    return false;
  }
  ++r->pos;
  h->mode = bitmap ? ModeBitmap : (h->magic == '3' || h->magic == '6') ? ModeRGB : ModeGrayscale;
  h->depth = h->mode == ModeRGB ? 3 : 1;
  return true;
}

struct TupleType {
  const char* name;
  int16_t mode;
  uint32_t minimumDepth;
};

const TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", ModeBitmap, 1}, {"GRAYSCALE", ModeGrayscale, 1}, {"GRAYSCALE_ALPHA", ModeGrayscale, 2},
    {"RGB", ModeRGB, 3},              {"RGB_ALPHA", ModeRGB, 4},
};

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsSpace(static_cast<uint8_t>(text[first]))) ++first;
  while (last > first && IsSpace(static_cast<uint8_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// P7: lines of KEYWORD value up to ENDHDR; every one of WIDTH, HEIGHT, DEPTH, MAXVAL once.
bool ReadPamHeader(Reader* r, Header* h, std::string* error) {
  std::map<std::string, uint32_t> numbers;
  std::string tupleType;
  bool ended = false;
  while (!ended) {
    if (r->AtEnd()) {
      *error = "the header has no ENDHDR";
      return false;
    }
    const size_t newline = r->bytes.find('\n', r->pos);
    const size_t end = newline == std::string::npos ? r->bytes.size() : newline;
    const std::string line = Trim(r->bytes.substr(r->pos, end - r->pos));
    r->pos = newline == std::string::npos ? r->bytes.size() : newline + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (keyword == "ENDHDR") {
      if (newline == std::string::npos) {
        *error = "the header has no line end after ENDHDR";
        return false;
      }
      ended = true;
    } else if (keyword == "TUPLTYPE") {
      tupleType += (tupleType.empty() ? "" : " ") + rest;
    } else if (keyword == "WIDTH" || keyword == "HEIGHT" || keyword == "DEPTH" || keyword == "MAXVAL") {
      if (numbers.count(keyword) != 0) {
        *error = "the header gives " + keyword + " twice";
        return false;
      }
      Reader value{rest, 0};
      uint32_t number = 0;
      if (!ReadNumber(&value, keyword.c_str(), 0xFFFFFFFFu, &number, error)) return false;
      if (!value.AtEnd()) {
        *error = keyword + " is not a number: " + rest;
        return false;
      }
      numbers[keyword] = number;
    } else {
      *error = "the header has an unknown line: " + keyword;
      return false;
    }
  }
  for (const char* keyword : {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"})
    if (numbers.count(keyword) == 0) {
      *error = std::string("the header has no ") + keyword;
      return false;
    }
  h->width = numbers["WIDTH"];
  h->height = numbers["HEIGHT"];
  h->depth = numbers["DEPTH"];
  h->maxval = numbers["MAXVAL"];
  if (!CheckSide("WIDTH", h->width, error) || !CheckSide("HEIGHT", h->height, error) || !CheckMaxval(h->maxval, error))
    return false;
  const TupleType* type = nullptr;
  for (const TupleType& t : kTupleTypes)
    if (tupleType == t.name) type = &t;
  if (type == nullptr) {
    *error = tupleType.empty() ? "the header has no TUPLTYPE"
                               : "TUPLTYPE " + tupleType + " is not BLACKANDWHITE, GRAYSCALE, GRAYSCALE_ALPHA, RGB or RGB_ALPHA";
    return false;
  }
  if (h->depth < type->minimumDepth || h->depth > kMaxSide) {
    *error = "DEPTH " + std::to_string(h->depth) + " does not fit TUPLTYPE " + type->name + ", which needs " +
             std::to_string(type->minimumDepth) + " or more";
    return false;
  }
  if (type->mode == ModeBitmap && (h->depth != 1 || h->maxval != 1)) {
    *error = "a BLACKANDWHITE picture has DEPTH 1 and MAXVAL 1 here (the host's bitmaps have one plane of one bit)";
    return false;
  }
  h->mode = type->mode;
  return true;
}

}  // namespace

uint8_t ScaleSample(uint32_t value, uint32_t maxval) {
  if (maxval == 255) return static_cast<uint8_t>(value);
  // round(value * 255 / maxval), halves up, in integers: floor((2 * value * 255 + maxval) / (2 *
  // maxval)). value <= maxval <= 65535, so the numerator stays below 2^26.
  return static_cast<uint8_t>((2u * value * 255u + maxval) / (2u * maxval));
}

bool LooksLikeNetpbm(const std::string& bytes) {
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         IsSpace(static_cast<uint8_t>(bytes[2]));
}

bool ParseNetpbm(const std::string& bytes, NetpbmImage* image, std::string* error) {
  if (!LooksLikeNetpbm(bytes)) {
    *error = "not a netpbm file (no P1 to P7 at the start)";
    return false;
  }
  Header h;
  h.magic = bytes[1];
  Reader r{bytes, 2};
  const bool ok = h.magic == '7' ? ReadPamHeader(&r, &h, error) : ReadClassicHeader(&r, &h, error);
  if (!ok) return false;
  static const char* const kFormats[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM", "PAM"};
  image->format = kFormats[h.magic - '1'];
  if (!MakeLayout(h, image, error)) return false;
  const bool plain = h.magic >= '1' && h.magic <= '3';
  if (h.magic == '1') return ReadPlainBitmap(&r, h, image, error);
  if (h.magic == '4') return ReadRawBitmap(&r, h, image, error);
  return ReadSamples(&r, h, plain, image, error);
}

}  // namespace plughost
