// plughost's own look at a PNG file: a walk over every chunk, the header's fields and the checksum
// of each chunk, read once from the start (after a sound open: the headers, seeking past the data).
#define _FILE_OFFSET_BITS 64
#include "PngLook.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostReplacement.h"
#include "FilterLook.h"
#include "PngFormat.h"
#include "PrintableBytes.h"
#include "SystemCrc.h"

namespace {

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string ChecksumWords(const PngChunk& c) {
  return "damaged: the checksum of the " + ChunkTypeWords(c.type) + " chunk at byte " + std::to_string(c.offset) +
         " does not match its contents";
}

// Chunks the plug-in reads or writes itself.
bool Kept(const std::string& type) { return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND"; }

// What the plug-in refuses in the chunks before the image data besides checksums: a critical
// chunk (upper-case first letter) it does not know, and an indexed picture with no palette entry.
// A known critical chunk whose checksum differs stops the walk there, as it stops the plug-in
// (the checksum's own words then say so), and so does an IEND before the image data.
std::string CriticalStructureProblem(const PngLook& look) {
  bool palette = false;
  for (const PngChunk& c : look.chunks) {
    if (c.type == "IDAT") {
      if (look.colourType == ColourIndexed && !palette)
        return "damaged: an indexed picture without a palette: no PLTE with a colour in it comes before the image data";
      return "";
    }
    if (c.type == "IEND" || (c.complete && !c.crcMatches && Kept(c.type))) return "";
    if (c.type == "PLTE" && c.length >= 3) palette = true;
    const bool critical = !c.type.empty() && c.type[0] >= 'A' && c.type[0] <= 'Z';
    if (critical && !Kept(c.type))
      return "damaged: an unknown critical chunk " + ChunkTypeWords(c.type) + " at byte " + std::to_string(c.offset) +
             ", before the image data";
  }
  return "";
}

}  // namespace

PngLook LookAtPng(const std::string& path, LookDepth depth) {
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
    chunk.length = BigEndian(h);
    chunk.type.assign(reinterpret_cast<const char*>(h + 4), 4);
    at += 8;
    // After a sound open the image data and any long chunk are passed over by a seek, when the
    // file's size says where they end: the plug-in has checked the one, the other is not read.
    if (depth == LookDepth::AfterSoundOpen && fileSize >= 0 && chunk.length <= kMaxChunkLength &&
        (chunk.type == "IDAT" || chunk.length > kGlanceCheckedBytes)) {
      const int64_t end = at + static_cast<int64_t>(chunk.length) + 4;
      chunk.complete = end <= fileSize;
      if (!chunk.complete || fseeko(file, static_cast<off_t>(end), SEEK_SET) != 0) {
        chunk.complete = false;
        at = fileSize;
        look.chunks.push_back(chunk);
        look.truncated = true;
        break;
      }
      at = end;
      look.chunks.push_back(chunk);
      continue;
    }
    chunk.crcChecked = true;
    // Read in steps, so that a length field that lies costs no more than the file holds.
    uint32_t crc = UpdateChunkCrc(0, h + 4, 4);
    uint32_t left = chunk.length > kMaxChunkLength ? kMaxChunkLength : chunk.length;
    const bool keep = chunk.type == "IHDR" || chunk.type == "PLTE" || chunk.type == "tRNS" || chunk.type == "gAMA" ||
                      chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt";
    data.clear();
    uint8_t buffer[65536];
    bool ended = false;
    while (left > 0) {
      const size_t want = left < sizeof buffer ? left : sizeof buffer;
      const size_t r = std::fread(buffer, 1, want, file);
      at += static_cast<int64_t>(r);
      crc = UpdateChunkCrc(crc, buffer, r);
      if (keep && data.size() < 4096) data.insert(data.end(), buffer, buffer + (r < 4096 ? r : 4096));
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
    chunk.crcMatches = chunk.complete && BigEndian(stored) == crc;
    if (chunk.complete && !chunk.crcMatches) ++look.badChecksums;
    look.chunks.push_back(chunk);
    if (!chunk.complete) {
      look.truncated = true;
      break;
    }
    if (chunk.type == "IHDR" && !look.header && data.size() >= 13) {
      look.header = true;
      look.width = BigEndian(data.data());
      look.height = BigEndian(data.data() + 4);
      look.bitDepth = data[8];
      look.colourType = data[9];
      look.compression = data[10];
      look.filterMethod = data[11];
      look.interlace = data[12];
    } else if (chunk.type == "PLTE" && look.paletteEntries < 0) {
      look.paletteEntries = static_cast<int>(chunk.length / 3);
    } else if (chunk.type == "tRNS" && look.transparencyBytes < 0) {
      look.transparencyBytes = static_cast<int>(chunk.length);
    } else if (chunk.type == "gAMA") {
      look.gamma = true;
      if (data.size() >= 4) look.gammaValue = BigEndian(data.data());
    } else if (chunk.type == "cHRM") {
      look.chromaticities = true;
    } else if (chunk.type == "sRGB") {
      look.srgb = true;
    } else if (chunk.type == "iCCP") {
      look.iccp = true;
    } else if (chunk.type == "tEXt" || chunk.type == "zTXt" || chunk.type == "iTXt") {
      const void* nul = std::memchr(data.data(), 0, data.size() < 80 ? data.size() : 80);
      const size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data.data())
                                        : (data.size() < 79 ? data.size() : 79);
      look.textKeywords.emplace_back(reinterpret_cast<const char*>(data.data()), end);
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

uint64_t RowBytes(const PngLook& look) {
  // A number that is no colour type is measured as one sample a pixel.
  const int channels = ChannelsOf(look.colourType) > 0 ? ChannelsOf(look.colourType) : 1;
  return (static_cast<uint64_t>(look.width) * static_cast<uint64_t>(channels) * static_cast<uint64_t>(look.bitDepth) +
          7) / 8;
}

std::string OpenProblem(const PngLook& look) {
  if (look.directory) return "it is a folder, not a file";
  if (!look.readable) return "cannot read it: " + look.readError;
  if (look.size == 0) return "the file is empty";
  if (!look.signature && look.truncated)
    return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the PNG signature";
  if (!look.signature) return "not a PNG file: it does not start with the PNG signature";
  if (look.chunks.empty() || look.chunks[0].type != "IHDR") {
    if (look.chunks.empty()) return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", right after the signature";
    return "damaged: the first chunk is " + ChunkTypeWords(look.chunks[0].type) + ", not the IHDR header";
  }
  if (look.chunks[0].complete && look.chunks[0].length != 13)
    return "damaged: the IHDR header chunk is " + std::to_string(look.chunks[0].length) + " bytes long, not 13";
  if (!look.header) return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the header";
  const std::string size = std::to_string(look.width) + " × " + std::to_string(look.height) + " pixels";
  if (look.width == 0 || look.height == 0) return "damaged: the header gives a size of " + size;
  if (look.width > 32767 || look.height > 32767)
    return "too large: the image is " + size + ", larger than the 32767-pixel limit of the host";
  const uint64_t rowBytes = RowBytes(look);
  if (rowBytes > kMaxRowBytes)
    return "too large: a row of the " + size + " image takes " + std::to_string(rowBytes) +
           " bytes, more than the 65535-bytes-per-row limit";
  const int t = look.colourType, d = look.bitDepth;
  const bool depthOk = (t == ColourGray && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) ||
                       (t == ColourIndexed && (d == 1 || d == 2 || d == 4 || d == 8)) ||
                       ((t == ColourRGB || t == ColourGrayAlpha || t == ColourRGBAlpha) && (d == 8 || d == 16));
  if (!depthOk || ChannelsOf(static_cast<uint8_t>(t)) == 0)
    return "colour type " + std::to_string(t) + " at bit depth " + std::to_string(d) +
           " is not a combination the host's image modes can take";
  if (look.interlace > 1) return "damaged: the header gives interlace method " + std::to_string(look.interlace);
  if (!look.chunks[0].crcMatches) return ChecksumWords(look.chunks[0]);
  const std::string structure = CriticalStructureProblem(look);
  if (!structure.empty()) return structure;
  // The chunks up to the first IDAT, as read start walks them: the palette is checked, every other
  // chunk is passed over unchecked, and IEND there ends the file before any image.
  size_t first = 0;
  for (size_t i = 1; i < look.chunks.size() && first == 0; ++i) {
    const PngChunk& c = look.chunks[i];
    if (c.type == "IDAT") first = i;
    if (c.type == "IEND") return "damaged: the file ends (IEND at byte " + std::to_string(c.offset) +
                                 ") before any image data (IDAT)";
    if (c.type == "PLTE" && c.complete && !c.crcMatches) return ChecksumWords(c);
  }
  if (first == 0) {
    if (look.truncated)
      return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", before the image data";
    return "damaged: there is no image data (IDAT)";
  }
  // A row whose filter byte is no filter type stops the plug-in where it comes; a fault in the
  // data after it is never reached.
  if (look.data.outcome != ImageDataLook::NotLooked) {
    const std::string rows = FilterTypeProblem(look);
    if (!rows.empty()) return rows;
  }
  return ImageDataWords(look);
}

bool ProblemIsAHostLimit(const PngLook& look) {
  // PNG itself allows 31-bit sizes; a header beyond them is damaged, not merely large.
  return look.header && look.width > 0 && look.height > 0 && look.width <= 0x7FFFFFFFu && look.height <= 0x7FFFFFFFu &&
         (look.width > kMaxDimension || look.height > kMaxDimension || RowBytes(look) > kMaxRowBytes);
}

std::string ImageDataWords(const PngLook& look) {
  const ImageDataLook& data = look.data;
  const PngChunk* chunk = data.chunk >= 0 ? &look.chunks[static_cast<size_t>(data.chunk)] : nullptr;
  const std::string share = std::to_string(data.inflated) + " of the " + std::to_string(data.imageBytes) + " bytes";
  switch (data.outcome) {
    case ImageDataLook::NotLooked:
    case ImageDataLook::Whole:
      return "";
    case ImageDataLook::CutOff:
      return "the file ends early: it is cut off at byte " + std::to_string(look.truncatedAt) + ", inside the image data";
    case ImageDataLook::BadChecksum:
      return ChecksumWords(*chunk);
    case ImageDataLook::Interrupted:
      if (chunk->type == "IEND")
        return "damaged: the image data stops before the last row: IEND at byte " + std::to_string(chunk->offset) +
               " follows it, with " + share + " the rows take";
      if (chunk->complete && !chunk->crcMatches)
        return "damaged: the image data is broken off at byte " + std::to_string(chunk->offset) + " by a chunk of type " +
               ChunkTypeWords(chunk->type) + " whose checksum does not match (a damaged IDAT, perhaps), with " + share +
               " the rows take";
      return "damaged: the image data is broken off at byte " + std::to_string(chunk->offset) + " by a " +
             ChunkTypeWords(chunk->type) + " chunk, with " + share +
             " the rows take; the IDAT chunks must follow one another";
    case ImageDataLook::BadStream:
      return "damaged: the image data cannot be decompressed: its stream breaks after " + share + " the rows take";
    case ImageDataLook::ShortStream:
      return "damaged: the compressed image data ends after " + share + " the rows take";
  }
  return "";
}

std::vector<std::string> ChunksNotKept(const PngLook& look) {
  std::vector<std::string> dropped;
  for (const PngChunk& c : look.chunks) {
    if (Kept(c.type)) continue;
    bool seen = false;
    for (const std::string& d : dropped) seen = seen || d == ChunkTypeWords(c.type);
    if (!seen) dropped.push_back(ChunkTypeWords(c.type));
  }
  return dropped;
}
