// The working buffers and zlib streams of a read or write: buffers obtained from the host's buffer
// suite, locked at once, held until released; streams ended and given back.
#pragma once

#include <cstdint>

#include "frame/Globals.h"
#include "png/Compression.h"

// The image buffer: rowCount x rowStride bytes for an interlaced read, else one row. Answers the
// host's allocation code unchanged.
[[nodiscard]] int16_t AllocateImageBuffers(PngGlobals* g, int32_t rowStride);

// The least size of the compressed-data buffer, for reading and writing alike: four rows of a
// narrow image are a few bytes, and a buffer of a few bytes costs a file call for every few bytes
// of image data (a read of each piece of IDAT, a write of each piece of deflate's output). 32 KiB
// takes a small file's whole image data in one call and a large one's in few; it does not depend
// on the height, so memory stays flat in it.
constexpr uint32_t kLeastCompressedBytes = 32768;

// The five row buffers, sized from compressedRowBytes and the record's rowStride. The compressed
// buffer holds four rows, or kLeastCompressedBytes when that is more.
[[nodiscard]] int16_t AllocateRowBuffers(PngGlobals* g);

// Reading: the staging buffer into which inflate works ahead of the rows (read/Inflate.cpp), sized
// from rowLength alone: 64 rows, at most 256 KiB, at least one row. ResultCannotRead when the host
// refuses it; ReleaseRowBuffers gives it back.
[[nodiscard]] int16_t AllocateStagingBuffer(PngGlobals* g);

void ReleaseImageBuffers(PngGlobals* g);
void ReleaseRowBuffers(PngGlobals* g);

// A cleared stream for the compression library, in a block from the host's pointer functions: the
// library keeps a pointer back to its stream, so the stream must not sit in a handle that the host
// may move between calls. The library's own memory comes from the same functions. Null when the
// host has no memory; released with DisposPtr after the library's end call.
zng_stream* NewCompressionStream();

// Ends the inflate stream if it is open and gives its block back.
void EndInflate(PngGlobals* g);
// Ends the deflate stream if it is open and gives its block back.
void AbandonDeflate(PngGlobals* g);

// Everything an operation the host abandoned without its finish call may still hold: either
// zlib stream and every working buffer. Run by read start and write start.
void ReleaseLeftovers(PngGlobals* g);

void ZeroBytes(void* pointer, int32_t count);
