// plughost's own look at a PNG file, without the plug-in: every chunk with its length and whether
// its checksum matches, the header's fields, and in plain words why the plug-in could not open it.
#pragma once

#include <cstdint>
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
  std::vector<PngChunk> chunks;
  // The header, when there is one.
  bool header = false;
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0, compression = 0, filterMethod = 0, interlace = 0;
  int paletteEntries = -1;  // of the first PLTE; -1 without one
  int transparencyBytes = -1;  // the tRNS chunk's length; -1 without one
  bool gamma = false, chromaticities = false, srgb = false, iccp = false;
  uint32_t gammaValue = 0;
  std::vector<std::string> textKeywords;  // of tEXt, zTXt and iTXt, in order
  int badChecksums = 0;
  ImageDataLook data;  // how far an open gets into the image data
};

// How much of the file a look reads. `Full` reads every byte and checks every checksum: for `info`,
// and to explain a failure. `AfterSoundOpen` reads the chunk headers and seeks past the image
// data, whose checksums the plug-in has just checked, and past any chunk longer than
// kGlanceCheckedBytes; the other chunks are small and checked, so that a damaged one the plug-in
// passed over is still reported. Either way `data` is left unlooked at.
enum class LookDepth { Full, AfterSoundOpen };
constexpr uint32_t kGlanceCheckedBytes = 64 * 1024;

// The chunks, read once from the start, as deep as `depth` says.
PngLook LookAtPng(const std::string& path, LookDepth depth = LookDepth::Full);
// The chunks and how far an open gets into the image data, which costs an inflate of it: for info,
// and for the words of an open that failed.
PngLook LookAtPngAndImageData(const std::string& path);

// Why an open of this file fails, in plain words from the look alone; "" when nothing is seen. The
// image data's part is told only when the look includes it (LookAtPngAndImageData).
std::string OpenProblem(const PngLook& look);
// True when what OpenProblem tells is a limit of the host (a size) that a sound file exceeds.
bool ProblemIsAHostLimit(const PngLook& look);
// Why the image data stops an open, from the look at it; "" when every row is there.
std::string ImageDataWords(const PngLook& look);
// The chunks this file holds that an open through the plug-in does not keep, by type as
// ChunkTypeWords prints it, in order.
std::vector<std::string> ChunksNotKept(const PngLook& look);
// The bytes of one unfiltered row of the image, as the plug-in's row buffers count them.
uint64_t RowBytes(const PngLook& look);
