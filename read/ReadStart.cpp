// Read start: signature, header, first palette and the chunk walk up to the first IDAT; describes
// the image to the host, obtains the buffers and opens the inflate stream.

#include "frame/Handlers.h"
#include "host/HostServices.h"
#include "host/PngFormat.h"
#include "png/Buffers.h"
#include "png/Compression.h"
#include "png/Primitives.h"
#include "png/ReadAhead.h"
#include "read/Reader.h"

namespace {

const int32_t kSeventyTwoDpi = 0x480000;
// IHDR's data: width and height (4 bytes each), depth, colour type, compression, filter and
// interlace methods (a byte each).
const uint32_t kHeaderBytes = 13;

// Colour type and bit depth pairs that the reader maps to a host image; the others are refused.
bool SupportedFormat(uint8_t colourType, uint8_t depth) {
  switch (colourType) {
    case ColourGray: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case ColourIndexed: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case ColourRGB:
    case ColourGrayAlpha:
    case ColourRGBAlpha: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Refuses headers whose rows or image do not fit the host's 16-bit counts or the 16-bit row size.
// Runs after the colour type is known, so channelCount is the number of planes.
bool HeaderFits(const PngGlobals* g, const PngFileInfo* info) {
  if (info->width == 0 || info->height == 0) return false;
  if (info->width > kMaxDimension || info->height > kMaxDimension) return false;
  uint32_t bits = uint32_t{info->bitDepth} * static_cast<uint32_t>(g->channelCount) * info->width;
  return (bits + 7) / 8 <= kMaxRowBytes;
}

// Describes the image to the host by its colour type.
void DescribeImage(PngGlobals* g) {
  FormatParams* record = g->record;
  const PngFileInfo* info = FileInfo(g);
  const int32_t width = static_cast<int32_t>(info->width);
  record->sampleDepth = 8;
  record->firstPlane = 0;
  switch (info->colourType) {
    case ColourGray:
      record->planeCount = 1;
      record->pixelStride = 1;
      if (IsBitmap(info->colourType, info->bitDepth)) {
        record->colourMode = ModeBitmap;
        record->sampleDepth = 1;
        record->rowStride = (width + 7) / 8;
      } else {
        record->colourMode = ModeGrayscale;
        record->rowStride = width;
      }
      break;
    case ColourIndexed:
      record->colourMode = ModeIndexed;
      record->planeCount = 1;
      record->pixelStride = 1;
      record->rowStride = width;
      break;
    case ColourRGB:
    case ColourGrayAlpha:
    case ColourRGBAlpha:
      record->colourMode = info->colourType == ColourGrayAlpha ? ModeGrayscale : ModeRGB;
      record->planeCount = g->channelCount;
      record->pixelStride = g->channelCount;
      record->rowStride = g->channelCount * width;
      record->planeStride = 1;
      break;
  }
  record->lastPlane = static_cast<int16_t>(record->planeCount - 1);
}

// The first IDAT bytes go to inflate before the first row is asked for.
void FirstFill(PngGlobals* g) {
  g->idatRemaining = FileInfo(g)->chunkLength;
  g->readCrc = CrcInt32BE(0, ChunkIDAT);
  uint32_t wanted = g->idatRemaining < g->compressedBufferSize ? g->idatRemaining : g->compressedBufferSize;
  const uint32_t count = ReadImageData(g, wanted);
  if (g->resultCode != ResultOk) return;
  g->inflateStream->next_in = g->compressedBuffer;
  g->inflateStream->avail_in = static_cast<uint32_t>(count);
}

// A chunk the reader does not know whose first letter is upper-case: the file says it cannot be
// understood without it, so passing it over would show a picture other than the one stored. That
// is what a damaged type of a known critical chunk looks like (PLTE read as PLTD or PlTE). Types
// whose first byte is no letter at all are passed over with the ancillary ones, as before.
bool UnknownCritical(uint32_t type) {
  const uint8_t first = static_cast<uint8_t>(type >> 24);
  if (first < 'A' || first > 'Z') return false;
  return type != ChunkIHDR && type != ChunkPLTE && type != ChunkIDAT && type != ChunkIEND;
}

// The CRC-32 of the header chunk as ParseHeader read it: its type and the 13 bytes after it.
uint32_t HeaderCrc(const PngGlobals* g, const PngFileInfo* info) {
  uint32_t crc = CrcInt32BE(CrcInt32BE(CrcInt32BE(0, ChunkIHDR), info->width), info->height);
  const uint8_t fields[5] = {info->bitDepth, info->colourType, info->compressionMethod, g->filterMethod,
                             g->interlaceMethod};
  return zng_crc32(crc, fields, sizeof fields);
}

}  // namespace

int16_t ParseHeader(PngGlobals* g) {
  FormatParams* record = g->record;
  PngFileInfo* info = FileInfo(g);
  info->width = static_cast<uint32_t>(ReadInt32BE(g));
  info->height = static_cast<uint32_t>(ReadInt32BE(g));
  if (g->resultCode != ResultOk) return ReplaceFailure(g, ResultCannotRead);
  record->columnCount = static_cast<int16_t>(info->width);
  record->rowCount = static_cast<int16_t>(info->height);
  record->horizontalResolution = kSeventyTwoDpi;
  record->verticalResolution = kSeventyTwoDpi;

  info->bitDepth = ReadByte(g);
  if (g->resultCode != ResultOk) return ReplaceFailure(g, ResultCannotRead);
  const uint8_t depth = info->bitDepth;
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return FailWith(g, ResultCannotRead);

  info->colourType = ReadByte(g);
  g->hasPalette = info->colourType & 1;
  g->hasColour = (info->colourType >> 1) & 1;
  g->hasAlpha = (info->colourType >> 2) & 1;
  g->channelCount = (g->hasColour && !g->hasPalette) ? 3 : 1;
  if (g->hasAlpha) g->channelCount += 1;

  info->compressionMethod = ReadByte(g);
  g->filterMethod = ReadByte(g);
  g->interlaceMethod = ReadByte(g);
  info->interlace = g->interlaceMethod;
  if (g->resultCode != ResultOk) return ReplaceFailure(g, ResultCannotRead);
  if (g->interlaceMethod > 1) return FailWith(g, ResultCannotRead);
  g->interlaced = g->interlaceMethod == 1;
  // Deflate (compression method 0) and the five row filters (filter method 0) are the only methods
  // PNG defines: data written by any other would be decoded as something it is not.
  if (info->compressionMethod != 0 || g->filterMethod != 0) return FailWith(g, ResultCannotRead);

  if (g->hasPalette && g->hasAlpha) return FailWith(g, ResultCannotRead);
  if (depth > 8 && g->hasPalette) return FailWith(g, ResultCannotRead);
  // Types and depths without a host mapping, and sizes that no buffer or 16-bit count can hold.
  if (!SupportedFormat(info->colourType, depth) || !HeaderFits(g, info)) return FailWith(g, ResultCannotRead);
  return g->resultCode;
}

int16_t ReadPalette(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  const uint32_t length = info->chunkLength;
  uint32_t entries = length / 3;
  // Indices are bytes or less, so an indexed picture's palette has at most 256 colours; one that
  // gives more was not written for this picture. Other colour types only suggest colours with it,
  // and the tables keep its first 256.
  if (info->colourType == ColourIndexed && entries > kMaxPaletteEntries) return FailWith(g, ResultCannotRead);
  FormatParams* record = g->record;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  g->paletteCount = static_cast<int16_t>(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t rgb[3];
    rgb[0] = record->redTable[i] = ReadByte(g);
    rgb[1] = record->greenTable[i] = ReadByte(g);
    rgb[2] = record->blueTable[i] = ReadByte(g);
    g->readCrc = zng_crc32(g->readCrc, rgb, 3);
  }
  if (g->resultCode != ResultOk) return g->resultCode;
  // Entries beyond the tables and a length that is not a multiple of 3 leave bytes of the chunk
  // unused; they are read for the CRC, so that it and the next header come from their places.
  g->readCrc = ReadFoldedBytes(g, g->readCrc, length - 3 * entries);
  return g->resultCode;
}

void ReadStart(PngGlobals* g) {
  FormatParams* record = g->record;
  record->pixelData = nullptr;
  if (CreateFileInfo(g) != ResultOk) return;

  // An operation the host abandoned without its finish call may have left streams and buffers.
  ReleaseLeftovers(g);
  g->readFailure = ResultOk;

  PngFileInfo* info = FileInfo(g);
  g->pass = 0;
  g->passRow = g->passRowStart[0];
  g->paletteCount = 0;
  info->filterChoice = FilterUnset;
  // Nothing is read yet and the rows are not known: the bar starts at 0 of a total of its own.
  constexpr int32_t kStartProgressTotal = 1024;
  ReportProgress(g->record, 0, kStartProgressTotal);

  int32_t length = 0;
  if (GetEOF(FileRef(g->record), &length) != 0 || length < 8) {
    FailWith(g, ResultCannotRead);
    return;
  }
  // The header fields come through the plug-in's read-ahead: the signature, the header chunk, its
  // CRC and the next chunk header in one read, then each chunk up to the next header in one.
  ReadAheadScope ahead(g);
  PlanReadAhead(g, 8 + 8 + 13 + 4 + 8);
  if (CheckSignature(g) != ResultOk) return;
  if (ReadChunkHeader(g) != ResultOk) return;
  if (info->chunkType != ChunkIHDR) {
    FailWith(g, ResultCannotRead);
    return;
  }
  // The header is 13 bytes. One of another length is refused here rather than read as 13 bytes and
  // a CRC from the wrong place, which a file could make match.
  if (info->chunkLength != kHeaderBytes) {
    FailWith(g, ResultCannotRead);
    return;
  }
  if (ParseHeader(g) != ResultOk) return;
  if (CheckCrc(g, HeaderCrc(g, info)) != ResultOk) return;

  // A file has one header and at most one palette: with a second one it is not known which
  // describes the picture, so such a file is refused rather than read by either.
  bool paletteSeen = false;
  for (;;) {
    if (ReadChunkHeader(g) != ResultOk) return;
    if (info->chunkType == ChunkIDAT) break;
    if (UnknownCritical(info->chunkType) || info->chunkType == ChunkIHDR ||
        (info->chunkType == ChunkPLTE && paletteSeen)) {
      FailWith(g, ResultCannotRead);
      return;
    }
    PlanReadAhead(g, info->chunkLength + 4 + 8);
    // IEND ends the file: whatever follows it is not this image's data.
    if (info->chunkType == ChunkIEND) {
      FailWith(g, ResultCannotRead);
      return;
    }
    // The palette is checked against its CRC; ancillary chunks are passed over unchecked. Unknown
    // critical ones, a second header and a second palette were refused above.
    if (info->chunkType == ChunkPLTE) {
      paletteSeen = true;
      g->readCrc = CrcInt32BE(0, ChunkPLTE);
      if (ReadPalette(g) != ResultOk) return;
      if (CheckCrc(g, g->readCrc) != ResultOk) return;
      continue;
    }
    if (SkipChunkData(g) != ResultOk) return;
    if (SkipCrc(g) != ResultOk) return;
  }

  // The image data is read by the host's FSRead, from where the chunk walk ended.
  EndReadAhead(g);
  if (g->resultCode != ResultOk) return;
  // Indices with no colours to index: a PLTE that gave no whole entry counts as none. The host's
  // colour tables would hold whatever an earlier document left there.
  if (info->colourType == ColourIndexed && g->paletteCount == 0) {
    FailWith(g, ResultCannotRead);
    return;
  }

  DescribeImage(g);
  const PngFileInfo* header = FileInfo(g);
  g->compressedRowBytes = static_cast<uint16_t>(
      (uint32_t{header->bitDepth} * static_cast<uint32_t>(record->planeCount) * header->width + 7) / 8);

  if (AllocateImageBuffers(g, record->rowStride) != ResultOk) {
    ReleaseImageBuffers(g);
    return;
  }

  g->rowCounter = 0;
  g->pass = 0;
  if (OpenInflate(g) != ResultOk) return;

  // The image data is read in pieces of the compressed buffer: four rows, at least 32 KiB.
  if (AllocateRowBuffers(g) != ResultOk || AllocateStagingBuffer(g) != ResultOk) {
    ReleaseRowBuffers(g);
    ReplaceFailure(g, ResultCannotRead);
  } else {
    StartStaging(g);
    FirstFill(g);
  }
  // A failed start leaves no stream behind: zlib's memory goes back to the host at once.
  if (g->resultCode != ResultOk) EndInflate(g);
}
