// The working buffers and zlib streams of a read or write: buffers obtained from the host's buffer
// suite, locked at once, held until released; streams ended and given back.
#include "png/Buffers.h"

#include <cstring>

#include "host/HostServices.h"
#include "host/PngFormat.h"

namespace {

// A converted row needs 1 + (8 / depth) x L bytes when samples of less than 8 bits are unpacked
// to a byte each. Twice the row stride covers that except for the narrowest images (e.g. a 1-bit
// indexed row of 1 pixel unpacks to 8 bytes), so the buffer grows to fit them.
int32_t HostRowBufferSize(PngGlobals* g) {
  int32_t size = 2 * g->record->rowStride;
  const PngFileInfo* info = FileInfo(g);
  bool packedBitmap = IsBitmap(info->colourType, info->bitDepth);
  if (info->bitDepth < 8 && info->bitDepth != 0 && !packedBitmap) {
    int32_t unpacked = 1 + (8 / info->bitDepth) * static_cast<int32_t>(g->compressedRowBytes);
    if (unpacked > size) size = unpacked;
  }
  return size;
}

// Obtains and locks one buffer; answers the host's code when it refuses it.
int16_t Obtain(PngGlobals* g, int32_t size, int32_t* id, uint8_t** pointer) {
  const int16_t code = BufferAlloc(g->record, size, id);
  if (code != ResultOk) {
    *id = 0;
    return FailWith(g, code);
  }
  *pointer = BufferLock(g->record, *id);
  return g->resultCode;
}

void Release(PngGlobals* g, int32_t* id) {
  if (*id == 0) return;
  BufferRelease(g->record, *id);
  *id = 0;
}

}  // namespace

void ZeroBytes(void* pointer, int32_t count) {
  if (count > 0) std::memset(pointer, 0, static_cast<size_t>(count));
}

int16_t AllocateImageBuffers(PngGlobals* g, int32_t rowStride) {
  // The header check holds rowCount to kMaxDimension (32767), and a row of the host's to 65535
  // bytes: the file's row (kMaxRowBytes) or shorter, or one byte a pixel of a low-depth row, of
  // at most 32767 pixels. The product is at most 2,147,450,880, below 2^31.
  int32_t size = g->interlaced ? static_cast<int32_t>(g->record->rowCount) * rowStride : rowStride;
  if (Obtain(g, size, &g->imageBufferId, &g->imageBuffer) != ResultOk) return g->resultCode;
  g->record->pixelData = g->imageBuffer;
  return g->resultCode;
}

int16_t AllocateRowBuffers(PngGlobals* g) {
  g->rowLength = static_cast<int32_t>(g->compressedRowBytes) + 1;
  g->compressedBufferSize = 4u * static_cast<uint32_t>(g->rowLength);
  if (g->compressedBufferSize < kLeastCompressedBytes) g->compressedBufferSize = kLeastCompressedBytes;
  g->hostRowBufferSize = HostRowBufferSize(g);

  struct Slot {
    int32_t size;
    int32_t* id;
    uint8_t** pointer;
    bool zeroed;
  };
  const Slot slots[] = {
      {static_cast<int32_t>(g->compressedBufferSize), &g->compressedBufferId, &g->compressedBuffer, false},
      {g->rowLength, &g->rowBufferId, &g->rowBuffer, true},
      {g->hostRowBufferSize, &g->hostRowBufferId, &g->hostRowBuffer, false},
      {g->rowLength, &g->previousRowId, &g->previousRow, true},
      {g->rowLength, &g->unfilteredRowId, &g->unfilteredRow, true},
  };
  for (const Slot& slot : slots) {
    // The host's code for a refused row buffer is reported as a file that cannot be read.
    if (Obtain(g, slot.size, slot.id, slot.pointer) != ResultOk) return ReplaceFailure(g, ResultCannotRead);
    if (slot.zeroed) ZeroBytes(*slot.pointer, g->rowLength);
  }
  return g->resultCode;
}

// Inflate's speed comes from long steps: into a buffer of one row it decodes byte by byte and
// returns at every row, while a few dozen rows let it run its fast loop. Each fill also costs a
// call and the setting up of inflate's state, and the rows a fill leaves are reconstructed there
// side by side in runs that end where the fill ends (read/Inflate.cpp), so pieces longer than
// 64 KiB still pay; 256 KiB still fits a second-level cache beside the rows. 64 rows keep the
// buffer of a small image small. The size follows the row alone, so a taller image holds no more.
int16_t AllocateStagingBuffer(PngGlobals* g) {
  const uint32_t kMostBytes = 262144, kRows = 64;
  const uint32_t row = static_cast<uint32_t>(g->rowLength);
  uint32_t size = kRows * row < kMostBytes ? kRows * row : kMostBytes;
  if (size < row) size = row;
  g->stagingSize = size;
  g->stagingStart = g->stagingEnd = 0;
  if (Obtain(g, static_cast<int32_t>(size), &g->stagingBufferId, &g->stagingBuffer) != ResultOk)
    return ReplaceFailure(g, ResultCannotRead);
  return g->resultCode;
}

void ReleaseImageBuffers(PngGlobals* g) { Release(g, &g->imageBufferId); }

void ReleaseRowBuffers(PngGlobals* g) {
  Release(g, &g->compressedBufferId);
  Release(g, &g->rowBufferId);
  Release(g, &g->hostRowBufferId);
  Release(g, &g->previousRowId);
  Release(g, &g->unfilteredRowId);
  Release(g, &g->stagingBufferId);
}

namespace {

void* ZlibAlloc(void*, unsigned int items, unsigned int size) {
  // zlib asks for small counts, but refuse a product that would not fit the host's 32-bit size.
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes > 0x7FFFFFFF) return nullptr;
  return NewPtrClear(static_cast<int32_t>(bytes));
}

void ZlibFree(void*, void* address) { DisposPtr(address); }

}  // namespace

zng_stream* NewCompressionStream() {
  zng_stream* stream = static_cast<zng_stream*>(NewPtrClear(static_cast<int32_t>(sizeof(zng_stream))));
  if (stream == nullptr) return nullptr;
  stream->zalloc = ZlibAlloc;
  stream->zfree = ZlibFree;
  stream->opaque = nullptr;
  return stream;
}

void EndInflate(PngGlobals* g) {
  if (g->inflateStream == nullptr) return;
  zng_inflateEnd(g->inflateStream);
  DisposPtr(g->inflateStream);
  g->inflateStream = nullptr;
}

void AbandonDeflate(PngGlobals* g) {
  if (g->deflateStream == nullptr) return;
  zng_deflateEnd(g->deflateStream);
  DisposPtr(g->deflateStream);
  g->deflateStream = nullptr;
}

void ReleaseLeftovers(PngGlobals* g) {
  EndInflate(g);
  AbandonDeflate(g);
  ReleaseImageBuffers(g);
  ReleaseRowBuffers(g);
}
