// plughost's own look at a PNG file: a walk over every chunk, the header's fields and the checksum
// of each chunk, read once from the start (after a sound open: the headers, seeking past the data).
#define _FILE_OFFSET_BITS 64
#include "PngLook.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostBuffers.h"
#include "HostReplacement.h"
#include "FilterLook.h"
#include "ImageDataLook.h"
#include "PngFormat.h"
#include "PrintableBytes.h"
#include "SystemCrc.h"

namespace {

std::string ChecksumWords(const PngChunk& c) {
  return "damaged: the checksum of the " + ChunkTypeWords(c.type) + " chunk at byte " + std::to_string(c.offset) +
         " does not match its contents";
}

// Chunks the plug-in reads or writes itself.
bool Kept(const std::string& type) { return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND"; }

// The first bytes of a chunk's data that a look keeps: a header, a keyword, a gamma.
const size_t kKeptChunkBytes = 4096;

bool Critical(const std::string& type) { return !type.empty() && type[0] >= 'A' && type[0] <= 'Z'; }

// One more chunk of this type, and whether its checksum was found not to match.
void CountType(PngLook* look, const PngChunk& chunk, bool bad) {
  for (ChunkTypeCount& t : look->types) {
    if (t.type != chunk.type) continue;
    ++t.chunks;
    if (bad) ++t.badChecksums;
    return;
  }
  if (look->types.size() < kListedChunkTypes) {
    look->types.push_back(ChunkTypeCount{chunk.type, 1, bad ? 1u : 0u});
    return;
  }
  ++look->chunksOfUnlistedTypes;
  if (bad) ++look->badChecksumsOfUnlistedTypes;
}

// The walk's state of the chunks before the image data, as read start walks them.
struct StructureWalk {
  bool palette = false;      // a PLTE with a whole entry came
  bool paletteSeen = false;  // any PLTE came
  bool over = false;         // the first IDAT came, or a fault was found
  bool countingPalette = true;  // no PLTE, IDAT or impossible length has come yet
};

// The open's palette count: the first PLTE before any IDAT gives it, from its length field; a
// length above 2^31 - 1 says nothing after it can be trusted.
void CountPalette(PngLook* look, StructureWalk* walk, const PngChunk& c) {
  if (!walk->countingPalette) return;
  if (c.length > kMaxChunkLength || c.type == "IDAT") {
    walk->countingPalette = false;
  } else if (c.type == "PLTE") {
    walk->countingPalette = false;
    look->paletteCount = static_cast<int>(c.length / 3 > kMaxPaletteEntries ? kMaxPaletteEntries : c.length / 3);
  }
}

// What the plug-in refuses in the chunks between the header and the image data, in the order it
// meets them: a second header, a critical chunk (upper-case first letter) it does not know, a
// second palette, IEND, a palette of more entries than an indexed picture's indices can name, a
// palette whose checksum does not match; at the first IDAT, an indexed picture with no palette
// entry. Ancillary chunks are passed over unchecked.
void WalkStructure(PngLook* look, StructureWalk* walk, const PngChunk& c) {
  if (walk->over) return;
  const std::string at = " at byte " + std::to_string(c.offset);
  std::string& fault = look->structure;
  if (c.type == "IDAT") {
    walk->over = true;
    look->imageData = true;
    look->firstImageData = c;
    if (look->colourType == ColourIndexed && !walk->palette)
      fault = "damaged: an indexed picture without a palette: no PLTE with a colour in it comes before the image data";
    return;
  }
  if (c.type == "IHDR") {
    fault = "damaged: a second IHDR header" + at + ", before the image data; a file has one";
  } else if (Critical(c.type) && !Kept(c.type)) {
    fault = "damaged: an unknown critical chunk " + ChunkTypeWords(c.type) + at + ", before the image data";
  } else if (c.type == "PLTE" && walk->paletteSeen) {
    fault = "damaged: a second PLTE palette" + at + ", before the image data; a file has one at most";
  } else if (c.type == "IEND") {
    fault = "damaged: the file ends (IEND" + at + ") before any image data (IDAT)";
  } else if (c.type == "PLTE" && look->colourType == ColourIndexed && c.length / 3 > kMaxPaletteEntries) {
    fault = "damaged: the PLTE palette" + at + " has " + std::to_string(c.length / 3) +
            " entries, more than the 256 an indexed picture's indices can name";
  } else if (c.type == "PLTE" && c.complete && !c.crcMatches) {
    fault = ChecksumWords(c);
  } else if (c.type == "PLTE") {
    walk->paletteSeen = true;
    if (c.length >= 3) walk->palette = true;
  }
  if (!fault.empty()) walk->over = true;
}

// Everything a look keeps of one chunk: counts, the header's fields, the palette's size and the
// rest, from the chunk's first bytes.
void Note(PngLook* look, StructureWalk* walk, const PngChunk& chunk, const std::vector<uint8_t>& data) {
  ++look->chunkCount;
  const bool bad = chunk.complete && chunk.crcChecked && !chunk.crcMatches;
  if (bad) {
    ++look->badChecksums;
    if (look->badChunks.size() < kListedBadChecksums) look->badChunks.push_back(chunk);
  }
  CountType(look, chunk, bad);
  CountPalette(look, walk, chunk);
  if (look->chunkCount == 1) {
    look->firstChunk = chunk;
  } else {
    WalkStructure(look, walk, chunk);
  }
  if (!chunk.complete) return;
  if (chunk.type == "IHDR" && !look->header && data.size() >= 13) {
    look->header = true;
    look->width = BigEndian32(data.data());
    look->height = BigEndian32(data.data() + 4);
    look->bitDepth = data[8];
    look->colourType = data[9];
    look->compression = data[10];
    look->filterMethod = data[11];
    look->interlace = data[12];
  } else if (chunk.type == "PLTE" && look->paletteEntries < 0) {
    look->paletteEntries = static_cast<int>(chunk.length / 3);
  } else if (chunk.type == "tRNS" && look->transparencyBytes < 0) {
    look->transparencyBytes = static_cast<int>(chunk.length);
  } else if (chunk.type == "gAMA") {
    look->gamma = true;
    if (data.size() >= 4) look->gammaValue = BigEndian32(data.data());
  } else if (chunk.type == "cHRM") {
    look->chromaticities = true;
  } else if (chunk.type == "sRGB") {
    look->srgb = true;
  } else if (chunk.type == "iCCP") {
    look->iccp = true;
  } else if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") {
    ++look->textChunks;
    if (look->textKeywords.size() < kListedTextKeywords) look->textKeywords.push_back(TextKeyword(data));
  }
}

}  // namespace

PngLook LookAtPng(const std::string& path, LookDepth depth, const ChunkVisitor& visit) {
  PngLook look;
  look.path = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    look.directory = true;
    look.readError = "it is a folder, not a file";
    return look;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    look.readError = plughost::SystemErrorWords(errno);
    return look;
  }
  look.readable = true;
  struct stat opened;
  const int64_t fileSize = fstat(fileno(file), &opened) == 0 && S_ISREG(opened.st_mode) ? opened.st_size : -1;
  uint8_t head[8];
  const size_t got = std::fread(head, 1, 8, file);
  look.size = static_cast<int64_t>(got);
  look.signature = got == 8 && std::memcmp(head, kFileSignature, 8) == 0;
  if (!look.signature) {
    if (got < 8 && std::memcmp(head, kFileSignature, got) == 0) {
      look.truncated = true;
      look.truncatedAt = static_cast<int64_t>(got);
    }
    // The size only, for the messages.
    fseeko(file, 0, SEEK_END);
    look.size = ftello(file);
    std::fclose(file);
    return look;
  }
  int64_t at = 8;
  std::vector<uint8_t> data;
  StructureWalk structure;
  // Each chunk once: noted in the look, then shown to the visitor.
  auto met = [&](const PngChunk& chunk) {
    Note(&look, &structure, chunk, data);
    if (visit) visit(chunk, data);
  };
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    uint8_t h[8];
    const size_t n = std::fread(h, 1, 8, file);
    if (n == 0) break;
    if (n < 8) {
      at += static_cast<int64_t>(n);
      look.truncated = true;
      break;
    }
    PngChunk chunk;
    chunk.offset = at;
    chunk.length = BigEndian32(h);
    chunk.type.assign(reinterpret_cast<const char*>(h + 4), 4);
    at += 8;
    data.clear();
    // After a sound open the image data and any long chunk are passed over by a seek, when the
    // file's size says where they end: the plug-in has checked the one, the other is not read.
    if (depth == LookDepth::AfterSoundOpen && fileSize >= 0 && chunk.length <= kMaxChunkLength &&
        (chunk.type == "IDAT" || chunk.length > kGlanceCheckedBytes)) {
      const int64_t end = at + static_cast<int64_t>(chunk.length) + 4;
      chunk.complete = end <= fileSize;
      if (!chunk.complete || fseeko(file, static_cast<off_t>(end), SEEK_SET) != 0) {
        chunk.complete = false;
        at = fileSize;
        met(chunk);
        look.truncated = true;
        break;
      }
      at = end;
      met(chunk);
      continue;
    }
    chunk.crcChecked = true;
    // Read in steps, so that a length field that lies costs no more than the file holds.
    uint32_t crc = UpdateChunkCrc(0, h + 4, 4);
    uint32_t left = chunk.length > kMaxChunkLength ? kMaxChunkLength : chunk.length;
    const bool keep = chunk.type == "IHDR" || chunk.type == "PLTE" || chunk.type == "tRNS" || chunk.type == "gAMA" ||
                      chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt";
    bool ended = false;
    while (left > 0) {
      const size_t want = left < buffer.size() ? left : buffer.size();
      const size_t r = std::fread(buffer.data(), 1, want, file);
      at += static_cast<int64_t>(r);
      crc = UpdateChunkCrc(crc, buffer.data(), r);
      if (keep && data.size() < kKeptChunkBytes)
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<long>(r < kKeptChunkBytes - data.size() ? r : kKeptChunkBytes - data.size()));
      left -= static_cast<uint32_t>(r);
      if (r < want) {
        ended = true;
        break;
      }
    }
    uint8_t stored[4];
    const size_t c = ended ? 0 : std::fread(stored, 1, 4, file);
    at += static_cast<int64_t>(c);
    chunk.complete = !ended && c == 4 && chunk.length <= kMaxChunkLength;
    chunk.crcMatches = chunk.complete && BigEndian32(stored) == crc;
    met(chunk);
    if (!chunk.complete) {
      look.truncated = true;
      break;
    }
    if (chunk.type == "IEND") {
      look.endSeen = true;
      break;
    }
  }
  if (!look.endSeen) look.truncated = true;
  look.truncatedAt = at;
  fseeko(file, 0, SEEK_END);
  look.size = ftello(file);
  std::fclose(file);
  return look;
}

PngLook LookAtPngAndImageData(const std::string& path) {
  PngLook look = LookAtPng(path);
  LookAtImageData(path, &look);
  return look;
}

namespace {

// The bytes of the whole-image buffer that the plug-in asks the host for to read an Adam7 picture:
// the host's rows (a bitmap's packed, every other sample a byte), all of them.
int64_t InterlacedImageBytes(const PngLook& look) {
  const uint8_t colourType = static_cast<uint8_t>(look.colourType);
  const int64_t channels = ChannelsOf(colourType) > 0 ? ChannelsOf(colourType) : 1;
  const int64_t stride = IsBitmap(colourType, static_cast<uint8_t>(look.bitDepth)) ? (int64_t{look.width} + 7) / 8
                                                                                   : channels * int64_t{look.width};
  return stride * int64_t{look.height};
}

std::string Problem(const PngLook& look, bool* hostLimit) {
  if (look.directory) return "it is a folder, not a file";
  if (!look.readable) return "cannot read it: " + look.readError;
  if (look.size == 0) return "the file is empty";
  if (!look.signature && look.truncated)
    return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the PNG signature";
  if (!look.signature) return "not a PNG file: it does not start with the PNG signature";
  // The host's file calls answer 32-bit lengths and positions: it refuses a longer file at once.
  if (look.size > kMaxChunkLength) {
    *hostLimit = true;
    return "too large: the file is " + std::to_string(look.size) +
           " bytes, more than the 2 GiB (2147483647 bytes) that the host's files can hold";
  }
  if (look.chunkCount == 0)
    return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", right after the signature";
  const PngChunk& first = look.firstChunk;
  if (first.type != "IHDR") return "damaged: the first chunk is " + ChunkTypeWords(first.type) + ", not the IHDR header";
  if (first.complete && first.length != 13)
    return "damaged: the IHDR header chunk is " + std::to_string(first.length) + " bytes long, not 13";
  if (!look.header) return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the header";
  const std::string size = std::to_string(look.width) + " × " + std::to_string(look.height) + " pixels";
  // PNG itself allows 31-bit sizes; a header beyond them is damaged, not merely large.
  const bool pngSize = look.width <= 0x7FFFFFFFu && look.height <= 0x7FFFFFFFu;
  if (look.width == 0 || look.height == 0) return "damaged: the header gives a size of " + size;
  if (look.width > 32767 || look.height > 32767) {
    *hostLimit = pngSize;
    return "too large: the image is " + size + ", larger than the 32767-pixel limit of the host";
  }
  const uint64_t rowBytes = RowBytes(look);
  if (rowBytes > kMaxRowBytes) {
    *hostLimit = true;
    return "too large: a row of the " + size + " image takes " + std::to_string(rowBytes) +
           " bytes, more than the 65535-bytes-per-row limit";
  }
  const int t = look.colourType, d = look.bitDepth;
  const bool depthOk = (t == ColourGray && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) ||
                       (t == ColourIndexed && (d == 1 || d == 2 || d == 4 || d == 8)) ||
                       ((t == ColourRGB || t == ColourGrayAlpha || t == ColourRGBAlpha) && (d == 8 || d == 16));
  if (!depthOk || ChannelsOf(static_cast<uint8_t>(t)) == 0)
    return "colour type " + std::to_string(t) + " at bit depth " + std::to_string(d) +
           " is not a combination the host's image modes can take";
  if (look.interlace > 1) return "damaged: the header gives interlace method " + std::to_string(look.interlace);
  if (!first.crcMatches) return ChecksumWords(first);
  // Deflate and the five row filters are PNG's only methods; data of another is no PNG data.
  if (look.compression != 0)
    return "damaged: the header gives compression method " + std::to_string(look.compression) +
           "; PNG defines only method 0 (deflate)";
  if (look.filterMethod != 0)
    return "damaged: the header gives filter method " + std::to_string(look.filterMethod) +
           "; PNG defines only method 0 (the five row filters)";
  // The chunks up to the first IDAT, as read start walks them.
  if (!look.structure.empty()) return look.structure;
  if (!look.imageData) {
    if (look.truncated)
      return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", before the image data";
    return "damaged: there is no image data (IDAT)";
  }
  // Then read start asks the host for the buffers: an Adam7 picture is held whole.
  if (look.interlace == 1 && InterlacedImageBytes(look) > plughost::kLargestBufferBytes) {
    *hostLimit = true;
    return "too large: an Adam7 picture is held whole while it is read, and this one's " +
           std::to_string(InterlacedImageBytes(look)) + " bytes are more than the " +
           std::to_string(plughost::kLargestBufferBytes) + " (1.5 GiB) the host gives one buffer in its 32-bit address space";
  }
  // A row whose filter byte is no filter type stops the plug-in where it comes; a fault in the
  // data after it is never reached.
  if (look.data.outcome != ImageDataLook::NotLooked) {
    const std::string rows = FilterTypeProblem(look);
    if (!rows.empty()) return rows;
  }
  return ImageDataWords(look);
}

}  // namespace

std::string OpenProblem(const PngLook& look, bool* hostLimit) {
  bool limit = false;
  const std::string problem = Problem(look, &limit);
  if (hostLimit != nullptr) *hostLimit = limit;
  return problem;
}

std::string ImageDataWords(const PngLook& look) {
  const ImageDataLook& data = look.data;
  const std::string share = std::to_string(data.inflated) + " of the " + std::to_string(data.imageBytes) + " bytes";
  const std::string at = " at byte " + std::to_string(data.chunkOffset);
  // A stream that fails in an IDAT whose checksum does not match was damaged in that chunk: that
  // is said first.
  const bool damagedChunk = data.hasChunk && data.chunkType == "IDAT" && data.chunkComplete && !data.chunkCrcMatches;
  const std::string checksum = "damaged: the checksum of the IDAT chunk" + at + " does not match its contents";
  switch (data.outcome) {
    case ImageDataLook::NotLooked:
    case ImageDataLook::Whole:
      return "";
    case ImageDataLook::CutOff:
      return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the image data";
    case ImageDataLook::BadChecksum:
      return checksum;
    case ImageDataLook::Interrupted:
      if (data.chunkType == "IEND")
        return "damaged: the image data stops before the last row: IEND" + at + " follows it, with " + share +
               " the rows take";
      if (data.chunkComplete && !data.chunkCrcMatches)
        return "damaged: the image data is broken off" + at + " by a chunk of type " + ChunkTypeWords(data.chunkType) +
               " whose checksum does not match (a damaged IDAT, perhaps), with " + share + " the rows take";
      return "damaged: the image data is broken off" + at + " by a " + ChunkTypeWords(data.chunkType) +
             " chunk, with " + share + " the rows take; the IDAT chunks must follow one another";
    case ImageDataLook::BadStream:
      if (damagedChunk) return checksum + ", and the image data's stream breaks in it, after " + share + " the rows take";
      return "damaged: the image data cannot be decompressed: its stream breaks after " + share + " the rows take";
    case ImageDataLook::ShortStream:
      if (damagedChunk) return checksum + ", and the compressed image data ends in it, after " + share + " the rows take";
      return "damaged: the compressed image data ends after " + share + " the rows take";
    case ImageDataLook::BadCheckValue:
      if (damagedChunk)
        return checksum + ", and the image data's check value (its Adler-32) there does not match the " +
               std::to_string(data.imageBytes) + " bytes it decompresses to";
      return "damaged: the image data's check value (its Adler-32) does not match the " +
             std::to_string(data.imageBytes) + " bytes it decompresses to";
  }
  return "";
}

std::vector<std::string> ChunksNotKept(const PngLook& look) {
  std::vector<std::string> dropped;
  for (const ChunkTypeCount& t : look.types)
    if (!Kept(t.type)) dropped.push_back(ChunkTypeWords(t.type));
  return dropped;
}

std::string ChunksNotKeptWords(const std::vector<std::string>& types, const PngLook& look) {
  std::string list;
  for (const std::string& t : types) list += (list.empty() ? "" : ", ") + t;
  if (look.chunksOfUnlistedTypes > 0)
    list += (list.empty() ? "" : ", and ") + std::to_string(look.chunksOfUnlistedTypes) + " chunks of other types";
  return list;
}

std::vector<std::string> PassedOverChecksumWarnings(const PngLook& look) {
  std::vector<std::string> lines;
  for (const PngChunk& c : look.badChunks)
    lines.push_back("warning: the checksum of the " + ChunkTypeWords(c.type) + " chunk at byte " +
                    std::to_string(c.offset) + " does not match its contents; the plug-in passed over it without "
                    "checking it");
  if (look.badChecksums <= look.badChunks.size()) return lines;
  // The rest by type: the listed chunks are the first of their types' counts.
  std::string rest;
  for (const ChunkTypeCount& t : look.types) {
    uint64_t listed = 0;
    for (const PngChunk& c : look.badChunks) listed += c.type == t.type ? 1 : 0;
    if (t.badChecksums > listed)
      rest += (rest.empty() ? "" : ", ") + std::to_string(t.badChecksums - listed) + " " + ChunkTypeWords(t.type);
  }
  if (look.badChecksumsOfUnlistedTypes > 0)
    rest += (rest.empty() ? "" : ", ") + std::to_string(look.badChecksumsOfUnlistedTypes) + " of other types";
  lines.push_back("warning: the checksums of " + std::to_string(look.badChecksums - look.badChunks.size()) +
                  " more chunks do not match their contents (" + rest + "); the plug-in passed over them without "
                  "checking them");
  return lines;
}

std::string TextKeyword(const std::vector<uint8_t>& data) {
  const void* nul = std::memchr(data.data(), 0, data.size() < 80 ? data.size() : 80);
  const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data.data())
                                    : (data.size() < 79 ? data.size() : 79);
  return std::string(reinterpret_cast<const char*>(data.data()), end);
}
