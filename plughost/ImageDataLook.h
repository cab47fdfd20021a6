// Where a read of the image data through the plug-in ends, told from plughost's own inflate of the
// file's IDAT chunks, walked as the plug-in walks them.
#pragma once

#include <cstdint>
#include <string>

struct PngLook;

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

// Fills `look->data` from the file at `path` once its chunks have been walked.
void LookAtImageData(const std::string& path, PngLook* look);
// The bytes the plug-in inflates for the image: one filter byte and the packed samples of every
// row, of every Adam7 pass that is not empty when the image is interlaced.
uint64_t ImageBytes(const PngLook& look);
