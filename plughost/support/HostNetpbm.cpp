// Reading netpbm headers: the four formats' headers, checked strictly before any of the raster is
// read, and a whole picture in memory read row by row as a save reads one from its file.
#include "HostNetpbm.h"

#include <exception>
#include <map>

#include "HostNetpbmText.h"

namespace plughost {

namespace {

using netpbm::IsSpace;
using netpbm::Reader;
using netpbm::ReadNumber;
using netpbm::SkipSpaceAndComments;

const uint32_t kMaxSide = 32767;  // the record carries sizes in 16 bits
const uint32_t kMaxMaxval = 65535;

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

bool ReadClassicHeader(Reader* r, NetpbmHeader* h, std::string* error) {
  const bool bitmap = h->magic == '1' || h->magic == '4';
  SkipSpaceAndComments(r);
  if (!ReadNumber(r, "width", 0xFFFFFFFFu, &h->width, error) || !CheckSide("width", h->width, error)) return false;
  SkipSpaceAndComments(r);
  if (!ReadNumber(r, "height", 0xFFFFFFFFu, &h->height, error) || !CheckSide("height", h->height, error)) return false;
  if (!bitmap) {
    SkipSpaceAndComments(r);
    if (!ReadNumber(r, "maxval", 0xFFFFFFFFu, &h->maxval, error) || !CheckMaxval(h->maxval, error)) return false;
  }
  // One whitespace character ends the header; a raw raster starts right after it. A comment may
  // come before it, and then the line end that ends the comment is that character.
  if (!r->AtEnd() && r->Peek() == '#') {
    while (!r->AtEnd() && r->Peek() != '\n' && r->Peek() != '\r') r->Skip();
  }
  if (r->AtEnd() || !IsSpace(r->Peek())) {
    *error = "the header does not end in whitespace";
    return false;
  }
  r->Skip();
  h->mode = bitmap ? ModeBitmap : (h->magic == '3' || h->magic == '6') ? ModeRGB : ModeGrayscale;
  h->depth = h->mode == ModeRGB ? 3 : 1;
  h->planes = h->depth;
  return true;
}

struct TupleType {
  const char* name;
  int16_t mode;
  // A minimum, not an exact count: a picture may bring further planes, and they are kept.
  uint32_t minimumDepth;
};

const TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", ModeBitmap, 1},       // one plane of 0 (black) and 1 (white)
    {"GRAYSCALE", ModeGrayscale, 1},        // gray
    {"GRAYSCALE_ALPHA", ModeGrayscale, 2},  // gray, alpha
    {"RGB", ModeRGB, 3},                    // red, green, blue
    {"RGB_ALPHA", ModeRGB, 4},              // red, green, blue, alpha
};

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsSpace(static_cast<uint8_t>(text[first]))) ++first;
  while (last > first && IsSpace(static_cast<uint8_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// A header line up to its '\n' (not included); *ended says whether the '\n' came.
void ReadLine(Reader* r, std::string* line, bool* ended) {
  line->clear();
  *ended = false;
  while (!r->AtEnd()) {
    const uint8_t c = r->Peek();
    r->Skip();
    if (c == '\n') {
      *ended = true;
      return;
    }
    line->push_back(static_cast<char>(c));
  }
}

// P7: lines of KEYWORD value up to ENDHDR; every one of WIDTH, HEIGHT, DEPTH, MAXVAL once.
bool ReadPamHeader(Reader* r, NetpbmHeader* h, std::string* error) {
  std::map<std::string, uint32_t> numbers;
  std::string tupleType, raw;
  for (;;) {
    if (r->AtEnd()) {
      *error = "the header has no ENDHDR";
      return false;
    }
    bool newline = false;
    ReadLine(r, &raw, &newline);
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (keyword == "ENDHDR") {
      if (!newline) {
        *error = "the header has no line end after ENDHDR";
        return false;
      }
      break;
    } else if (keyword == "TUPLTYPE") {
      tupleType += (tupleType.empty() ? "" : " ") + rest;
    } else if (keyword == "WIDTH" || keyword == "HEIGHT" || keyword == "DEPTH" || keyword == "MAXVAL") {
      if (numbers.count(keyword) != 0) {
        *error = "the header gives " + keyword + " twice";
        return false;
      }
      InputStream text;
      MemoryInputStream(rest, &text);
      Reader value{&text};
      uint32_t number = 0;
      if (!ReadNumber(&value, keyword.c_str(), 0xFFFFFFFFu, &number, error)) return false;
      if (!value.AtEnd()) {
        *error = keyword + " is not a number: " + netpbm::QuotedText(rest, kNetpbmQuotedBytes);
        return false;
      }
      numbers[keyword] = number;
    } else {
      *error = "the header has an unknown line: " + netpbm::QuotedText(keyword, kNetpbmQuotedBytes);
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
                               : "TUPLTYPE " + netpbm::QuotedText(tupleType, kNetpbmQuotedBytes) +
                                     " is not BLACKANDWHITE, GRAYSCALE, GRAYSCALE_ALPHA, RGB or RGB_ALPHA";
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
  // The planes follow the tuple type: RGB of DEPTH 4 is RGB and an extra plane, not RGB with alpha.
  h->planes = type->minimumDepth;
  return true;
}

// The host's layout of the picture, and the raw raster's row length; false past the host's bound.
bool MakeLayout(NetpbmHeader* h, std::string* error) {
  ImageLayout& l = h->layout;
  l.mode = h->mode;
  l.sampleDepth = h->mode == ModeBitmap ? 1 : 8;
  l.width = static_cast<int32_t>(h->width);
  l.height = static_cast<int32_t>(h->height);
  l.planes = static_cast<int32_t>(h->planes);
  // Sides and depth are at most 32767, so these products stay far inside 64 bits.
  const int64_t rowBytes = h->mode == ModeBitmap ? (static_cast<int64_t>(h->width) + 7) / 8
                                                 : static_cast<int64_t>(h->width) * h->planes;
  if (rowBytes * h->height > kNetpbmMaxPixelBytes) {
    *error = "the picture needs " + std::to_string(rowBytes * h->height) + " bytes, more than the host keeps (" +
             std::to_string(kNetpbmMaxPixelBytes) + ")";
    return false;
  }
  // The row as the plug-in saves it is the host's row: known now, before any of the raster is read.
  if (rowBytes > kNetpbmMaxSavedRowBytes) {
    static const char* const kModes[] = {"gray", "gray with alpha", "RGB", "RGB with alpha"};
    const char* mode = kModes[h->planes - 1];
    *error = "a row of this " + std::to_string(h->width) + "-pixel-wide " + mode + " picture takes " +
             std::to_string(rowBytes) + " bytes, more than the " + std::to_string(kNetpbmMaxSavedRowBytes) +
             " bytes of a row the plug-in can save (" + mode + ": at most " +
             std::to_string(kNetpbmMaxSavedRowBytes / h->planes) + " pixels wide)";
    return false;
  }
  l.rowStride = static_cast<int32_t>(rowBytes);
  const int64_t sampleBytes = h->maxval < 256 ? 1 : 2;
  if (h->magic == '4') {
    h->rasterRowBytes = rowBytes;
  } else {
    h->rasterRowBytes = static_cast<int64_t>(h->width) * h->depth * sampleBytes;
  }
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
         (IsSpace(static_cast<uint8_t>(bytes[2])) || bytes[2] == '#');
}

bool StreamLooksLikeNetpbm(InputStream* stream) {
  while (stream->end - stream->pos < 3 && StreamRefill(stream)) {
  }
  const size_t have = stream->end - stream->pos < 3 ? stream->end - stream->pos : 3;
  return LooksLikeNetpbm(std::string(reinterpret_cast<const char*>(stream->buffer.data() + stream->pos), have));
}

std::string ShortRasterWords(const NetpbmHeader& header, int64_t have) {
  return "the raster has " + std::to_string(have) + " bytes, " +
         std::to_string(header.rasterRowBytes * header.height) + " are needed";
}

bool ReadNetpbmHeader(InputStream* stream, NetpbmHeader* header, std::string* error) {
  *header = NetpbmHeader{};
  if (!StreamLooksLikeNetpbm(stream)) {
    *error = "not a netpbm file (no P1 to P7 at the start)";
    netpbm::StreamFailureWords(*stream, error);
    return false;
  }
  NetpbmHeader& h = *header;
  h.magic = static_cast<char>(stream->buffer[stream->pos + 1]);
  stream->pos += 2;
  Reader r{stream, StreamOffset(*stream) - 2 + kNetpbmMaxHeaderBytes};
  const bool ok = h.magic == '7' ? ReadPamHeader(&r, &h, error) : ReadClassicHeader(&r, &h, error);
  if (!ok) {
    if (r.pastLimit) *error = "the header is longer than " + std::to_string(kNetpbmMaxHeaderBytes) + " bytes";
    netpbm::StreamFailureWords(*stream, error);
    return false;
  }
  static const char* const kFormats[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM", "PAM"};
  h.format = kFormats[h.magic - '1'];
  h.plain = h.magic >= '1' && h.magic <= '3';
  h.rasterOffset = StreamOffset(*stream);
  if (!MakeLayout(&h, error)) return false;
  // A raw raster of a known size is measured before any of it is read.
  if (!h.plain && stream->size >= 0) {
    const int64_t have = stream->size - h.rasterOffset;
    if (have < h.rasterRowBytes * h.height) {
      *error = ShortRasterWords(h, have);
      return false;
    }
  }
  return true;
}

bool ParseNetpbm(const std::string& bytes, NetpbmImage* image, std::string* error) {
  InputStream stream;
  MemoryInputStream(bytes, &stream);
  NetpbmHeader header;
  if (!ReadNetpbmHeader(&stream, &header, error)) return false;
  image->layout = header.layout;
  image->format = header.format;
  const size_t stride = static_cast<size_t>(header.layout.rowStride);
  try {
    image->pixels.assign(stride * header.height, 0);
  } catch (const std::exception&) {
    *error = "not enough memory for the picture";
    return false;
  }
  std::vector<uint8_t> scratch;
  for (uint32_t y = 0; y < header.height; ++y)
    if (!ReadNetpbmRow(&stream, header, y, &scratch, image->pixels.data() + y * stride, error)) return false;
  return true;
}

}  // namespace plughost
