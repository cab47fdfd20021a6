// What plughost's own looks at a PNG file find, without the plug-in: the chunks met and counted,
// the header's fields, how far the image data goes; and the row sizes and Adam7 passes the looks
// measure it by. The looks themselves are PngLook.h (the chunks), ImageDataLook.h (the image
// data's inflate) and FilterLook.h (the rows' filter bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PngFormat.h"

struct PngChunk {
  std::string type;
  int64_t offset = 0;  // of the chunk's length field
  uint32_t length = 0;
  bool complete = false;  // the data and the checksum are all in the file
  bool crcChecked = false;  // the checksum was computed (always in a full look)
  bool crcMatches = false;
};

// The chunks of one type that a look met, counted: a file may hold millions of chunks, so the look
// keeps counts, never a list that grows with them.
struct ChunkTypeCount {
  std::string type;
  uint64_t chunks = 0;
  uint64_t badChecksums = 0;  // of them, complete ones whose checksum was computed and does not match
};

// What a look keeps by name, each bounded: further types are only counted together, further chunks
// with a bad checksum only counted by type, further keywords only counted.
constexpr size_t kListedChunkTypes = 32;
constexpr size_t kListedBadChecksums = 8;
constexpr size_t kListedTextKeywords = 64;

// Where a read of the image data through the plug-in ends, told from plughost's own inflate of the
// file's IDAT chunks, walked as the plug-in walks them.
struct ImageDataLook {
  enum Outcome {
    NotLooked,    // the header or the chunks before the data stop an open first
    Whole,        // every row's bytes are there; the chunks after them are never read
    CutOff,       // the file ends before the last row's bytes, or inside the IDAT where they end
    Interrupted,  // another chunk comes between IDAT chunks while rows are still missing
    BadChecksum,  // an IDAT that the rows use has a checksum that does not match
    BadStream,    // the compressed data cannot be decompressed
    ShortStream,  // the compressed data ends before the last row
    BadCheckValue,  // the stream's Adler-32 comes with the last row's bytes and does not match them
  };
  Outcome outcome = NotLooked;
  // The chunk it concerns: the IDAT it stops in, or the chunk that breaks the data off.
  bool hasChunk = false;
  std::string chunkType;
  int64_t chunkOffset = 0;      // of the chunk's length field
  bool chunkComplete = false;   // its data and checksum are all in the file
  bool chunkCrcMatches = false;
  uint64_t imageBytes = 0;    // the bytes every row holds, filter bytes and passes included
  uint64_t inflated = 0;      // of them, the bytes there are
};

struct PngLook {
  std::string path;           // the file looked at
  bool readable = false;      // the file could be read at all
  std::string readError;      // why not
  bool directory = false;
  int64_t size = 0;
  bool signature = false;     // starts with the eight PNG signature bytes
  bool truncated = false;     // ends inside a chunk, or before IEND
  int64_t truncatedAt = 0;    // the file's length then
  bool endSeen = false;       // IEND is there
  uint64_t chunkCount = 0;    // every chunk met, complete or not
  PngChunk firstChunk;        // when chunkCount > 0
  // The first IDAT, when one comes after the first chunk; the image data's look starts there.
  bool imageData = false;
  PngChunk firstImageData;
  // The first fault the plug-in meets in the chunks after the header and before the image data
  // (a second header or palette, an unknown critical chunk, IEND, a palette it refuses or whose
  // checksum does not match, an indexed picture without one), in words; "" when there is none.
  std::string structure;
  // Chunk types in the order they first came, at most kListedChunkTypes, and the chunks of the
  // types beyond them.
  std::vector<ChunkTypeCount> types;
  uint64_t chunksOfUnlistedTypes = 0;
  uint64_t badChecksumsOfUnlistedTypes = 0;
  // The first kListedBadChecksums complete chunks whose checksum was computed and does not match.
  std::vector<PngChunk> badChunks;
  // The header, when there is one.
  bool header = false;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, compression = 0, filterMethod = 0, interlace = 0;
  int paletteEntries = -1;  // of the first PLTE; -1 without one
  // The open's count of palette entries: those of the first PLTE before the image data (and before
  // an IEND, where the walk ends), at most 256, by its length field alone (a chunk the file cuts
  // short counts too); 0 without one.
  int paletteCount = 0;
  int transparencyBytes = -1;  // the tRNS chunk's length; -1 without one
  bool gamma = false, chromaticities = false, srgb = false, iccp = false;
  uint32_t gammaValue = 0;
  std::vector<std::string> textKeywords;  // of tEXt, zTXt and iTXt, in order: the first kListedTextKeywords
  uint64_t textChunks = 0;                // all of them
  uint64_t badChecksums = 0;
  ImageDataLook data;  // how far an open gets into the image data
};

// The bytes of `pixels` packed samples of the look's header, as a row of the file holds them after
// its filter byte. A number that is no colour type is measured as one sample a pixel.
inline uint64_t PackedRowBytes(const PngLook& look, uint64_t pixels) {
  const int channels = ChannelsOf(static_cast<uint8_t>(look.colourType));
  return (pixels * static_cast<uint64_t>(channels > 0 ? channels : 1) * static_cast<uint64_t>(look.bitDepth) + 7) / 8;
}
// The bytes of one unfiltered row of the image, as the plug-in's row buffers count them.
inline uint64_t RowBytes(const PngLook& look) { return PackedRowBytes(look, look.width); }

// The seven Adam7 passes: first column, first row, column step, row step.
constexpr uint32_t kAdam7Passes[7][4] = {
    {0, 0, 8, 8},  // pass 1
    {4, 0, 8, 8},  // pass 2
    {0, 4, 4, 8},  // pass 3
    {2, 0, 4, 4},  // pass 4
    {0, 2, 2, 4},  // pass 5
    {1, 0, 2, 2},  // pass 6
    {0, 1, 1, 2},  // pass 7
};
