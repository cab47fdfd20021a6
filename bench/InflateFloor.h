// The physical floor of an open: inflating a file's compressed image data, gathered in memory
// beforehand, into a buffer of one row with the system zlib (the floor of a reader built on it), and
// with zlib-ng into a 64 KiB buffer (the floor of the plug-in's library, in big steps).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CompressedImage {
  std::vector<uint8_t> stream;  // the IDAT payloads, concatenated
  uint32_t rowLength = 0;       // one full row with its filter byte
  uint64_t inflatedBytes = 0;   // what the stream must inflate to: every (pass) row with its filter byte
  int32_t width = 0, height = 0;
  uint8_t colourType = 0, bitDepth = 0, interlace = 0;
};

// Walks the file's chunks; answers false when it is not a PNG this benchmark wrote.
bool GatherCompressedImage(const std::string& path, CompressedImage* image);

// Inflates the whole stream, a row-sized buffer at a time; answers the bytes produced, or -1 when
// zlib fails.
int64_t InflateAll(const CompressedImage& image, std::vector<uint8_t>* row);

// The same with zlib-ng into a 64 KiB buffer (InflateFloorNg.cpp: its header cannot share a file
// with the system zlib's).
int64_t InflateAllZlibNg(const CompressedImage& image, std::vector<uint8_t>* buffer);
// The limit of any reader built on zlib-ng: the whole stream into a buffer of the whole inflated
// image, in one call.
int64_t InflateOnceZlibNg(const CompressedImage& image, std::vector<uint8_t>* buffer);

}  // namespace bench
