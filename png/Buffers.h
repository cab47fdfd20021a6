// The working buffers of a read or write: obtained from the host's buffer suite, locked at once,
// held until released.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

// The image buffer: rowCount x rowStride bytes for an interlaced read, else one row. Answers the
// host's allocation code unchanged.
[[nodiscard]] int16_t AllocateImageBuffers(PngGlobals* g, int32_t rowStride);

// The five row buffers, sized from compressedRowBytes and the record's rowStride. The compressed
// buffer holds four rows, or `leastCompressedBytes` when that is more.
[[nodiscard]] int16_t AllocateRowBuffers(PngGlobals* g, uint32_t leastCompressedBytes = 0);

// Reading: the staging buffer into which inflate works ahead of the rows (read/Inflate.cpp), sized
// from rowLength alone: 64 rows, at most 64 KiB, at least one row. ResultCannotRead when the host
// refuses it; ReleaseRowBuffers gives it back.
[[nodiscard]] int16_t AllocateStagingBuffer(PngGlobals* g);

void ReleaseImageBuffers(PngGlobals* g);
void ReleaseRowBuffers(PngGlobals* g);

void ZeroBytes(void* pointer, int32_t count);
