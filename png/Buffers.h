// The working buffers of a read or write: obtained from the host's buffer suite, locked at once,
// held until released.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

// The image buffer: rowCount x rowStride bytes for an interlaced read, else one row. Answers the
// host's allocation code unchanged.
[[nodiscard]] int16_t AllocateImageBuffers(PngGlobals* g, int32_t rowStride);

// The five row buffers, sized from compressedRowBytes and the record's rowStride.
[[nodiscard]] int16_t AllocateRowBuffers(PngGlobals* g);

void ReleaseImageBuffers(PngGlobals* g);
void ReleaseRowBuffers(PngGlobals* g);

void ZeroBytes(void* pointer, int32_t count);
