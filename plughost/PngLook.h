// plughost's own look at a PNG file, without the plug-in: every chunk with its length and whether
// its checksum matches, the header's fields, and in plain words why the plug-in could not open it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ImageDataLook.h"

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
  int transparencyBytes = -1;  // the tRNS chunk's length; -1 without one
  bool gamma = false, chromaticities = false, srgb = false, iccp = false;
  uint32_t gammaValue = 0;
  std::vector<std::string> textKeywords;  // of tEXt, zTXt and iTXt, in order: the first kListedTextKeywords
  uint64_t textChunks = 0;                // all of them
  uint64_t badChecksums = 0;
  ImageDataLook data;  // how far an open gets into the image data
};

// How much of the file a look reads. `Full` reads every byte and checks every checksum: for `info`,
// and to explain a failure. `AfterSoundOpen` reads the chunk headers and seeks past the image
// data, whose checksums the plug-in has just checked, and past any chunk longer than
// kGlanceCheckedBytes; the other chunks are small and checked, so that a damaged one the plug-in
// passed over is still reported. Either way `data` is left unlooked at.
enum class LookDepth { Full, AfterSoundOpen };
constexpr uint32_t kGlanceCheckedBytes = 64 * 1024;

// A chunk as a walk meets it, with the first bytes of its data (up to 4096, of the types whose
// contents a look reads: IHDR, PLTE, tRNS, gAMA and the text chunks; none after a seek past it).
using ChunkVisitor = std::function<void(const PngChunk& chunk, const std::vector<uint8_t>& head)>;

// The chunks, read once from the start, as deep as `depth` says; `visit`, when given, sees each one
// as it comes, so that a caller can tell them all without the look holding them.
PngLook LookAtPng(const std::string& path, LookDepth depth = LookDepth::Full, const ChunkVisitor& visit = nullptr);
// The keyword of a text chunk (tEXt, zTXt, iTXt) from the first bytes of its data: up to its NUL,
// at most 79 bytes.
std::string TextKeyword(const std::vector<uint8_t>& head);
// The chunks and how far an open gets into the image data, which costs an inflate of it: for info,
// and for the words of an open that failed.
PngLook LookAtPngAndImageData(const std::string& path);

// Why an open of this file fails, in plain words from the look alone; "" when nothing is seen. The
// image data's part is told only when the look includes it (LookAtPngAndImageData). `hostLimit`,
// when given, is set when what it tells is a limit of the host (a size, the file's or a buffer's)
// that a sound file exceeds.
std::string OpenProblem(const PngLook& look, bool* hostLimit = nullptr);
// Why the image data stops an open, from the look at it; "" when every row is there.
std::string ImageDataWords(const PngLook& look);
// The chunks this file holds that an open through the plug-in does not keep, by type as
// ChunkTypeWords prints it, in order: the listed types only (see PngLook::chunksOfUnlistedTypes).
std::vector<std::string> ChunksNotKept(const PngLook& look);
// "tEXt, zTXt" and, beyond the listed types, "and 5 chunks of other types".
std::string ChunksNotKeptWords(const std::vector<std::string>& types, const PngLook& look);
// The lines that warn of chunks the plug-in passed over unchecked whose checksum does not match:
// one per listed chunk, then one that counts the rest by type.
std::vector<std::string> PassedOverChecksumWarnings(const PngLook& look);
// The bytes of one unfiltered row of the image, as the plug-in's row buffers count them.
uint64_t RowBytes(const PngLook& look);
