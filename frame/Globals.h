// The plug-in's globals block, kept by the host between calls, and the tables it carries from creation.
#pragma once

#include <cstdint>

#include "host/FormatParams.h"

struct ReadAhead;
// The compression library's stream, only named here: the files that drive it include
// png/Compression.h.
struct zng_stream_s;

// All state of a read or write in progress. The host only keeps the handle and may move the block
// between calls, so nothing in it may point into it: what must stay in place (the zlib streams,
// whose state points back at them) lives in blocks of the host's pointer service.
struct PngGlobals {
  FormatParams* record;  // the record of the current call
  int16_t resultCode;    // 0 at the start of each call; the first failing step stores its code

  uint8_t* imageBuffer;  // interlaced read: the whole image; otherwise one host row
  int32_t imageBufferId;

  // Rows (non-interlaced) or pass rows (interlaced) done. Wider than a 16-bit count on purpose: an
  // interlaced image of 32767 rows has about 61000 pass rows, which would wrap a signed 16-bit
  // counter and report negative progress.
  int32_t rowCounter;

  uint8_t filterMethod;     // IHDR filter-method byte as read
  uint8_t interlaceMethod;  // IHDR interlace-method byte as read
  uint8_t hasColour;        // colour-type bit 1
  uint8_t hasPalette;       // colour-type bit 0
  uint8_t hasAlpha;         // colour-type bit 2
  uint8_t interlaced;       // Adam7

  int16_t paletteCount;  // palette entries taken from the file (0: none yet) or written (256)
  int16_t channelCount;  // samples per pixel, 1 to 4
  uint32_t idatRemaining;  // bytes of the current IDAT chunk still in the file

  // The streams of the read or write in progress, each in a block of its own from NewPtrClear
  // (null when none is open): zlib's state keeps the stream's address.
  zng_stream_s* inflateStream;
  zng_stream_s* deflateStream;

  uint8_t* compressedBuffer;  // inflate input when reading, deflate output when writing
  uint8_t* rowBuffer;         // filter-type byte, then compressedRowBytes bytes
  uint8_t* hostRowBuffer;     // converted row (reading) or pass row (writing), filter byte first
  uint8_t* previousRow;       // previous row in the layout of rowBuffer
  uint8_t* unfilteredRow;     // writer's copy of the current row before filtering
  uint32_t compressedBufferSize;
  int32_t rowLength;  // compressedRowBytes + 1
  int32_t hostRowBufferSize;
  int32_t compressedBufferId;
  int32_t rowBufferId;
  int32_t hostRowBufferId;
  int32_t previousRowId;
  int32_t unfilteredRowId;

  uint32_t compressedWritten;   // deflate output bytes already written to the file
  uint32_t idatCrc;             // running CRC-32 of the IDAT chunk being written
  uint32_t idatLengthPosition;  // file position of that chunk's length field
  uint32_t idatLength;          // its data length, patched in at write finish

  int16_t passRowStart[7];
  int16_t passColumnStart[7];
  int16_t passRowStep[7];
  int16_t passColumnStep[7];
  int32_t pass;          // current Adam7 pass 0..6; above 6 when the image is done
  int32_t passRow;       // image row of the current pass row
  int32_t passRowBytes;  // bytes of the current pass row without its filter byte

  uint8_t signature[8];
  uint16_t compressedRowBytes;  // bytes of one full PNG row without its filter byte
  uint8_t bitMasks[8];          // 0x80 >> i
  uint8_t showOptionsDialog;

  // Beyond the fields above: the running CRC-32 of the chunk being read, checked against the CRC
  // at the chunk's end (IHDR, PLTE and every IDAT up to the one where the last row ends).
  uint32_t readCrc;
  // The code of a failed read-continue call: the calls after it answer the same.
  int16_t readFailure;
  // The code of a failed or cancelled write-continue call, so that write finish does not complete
  // the file of a save that did not succeed.
  int16_t writeFailure;
  // Set when a write's stream has ended with the last row: write finish then completes the file.
  uint8_t streamEnded;

  // Reading: inflate works ahead into the staging buffer, many rows at a time, and the rows are cut
  // from it. stagingStart..stagingEnd is what is inflated but not yet taken; imageBytesLeft the
  // bytes of rows (filter bytes included) not yet inflated, so inflate never runs past the last
  // row. stagingStop records why inflate stopped for good at stagingEnd (StagingGoing, ...).
  uint8_t* stagingBuffer;
  int32_t stagingBufferId;
  uint32_t stagingSize;
  uint32_t stagingStart;
  uint32_t stagingEnd;
  uint32_t imageBytesLeft;
  uint8_t stagingStop;
  // Reading, within one call only: the plug-in's own read-ahead of header bytes (null outside it).
  ReadAhead* readAhead;
  // Writing: the filter choice every row runs (FilterNone to FilterAdaptive), settled at write start.
  uint8_t rowFilter;
  // The forms of the row filters of the read or write in progress, chosen once when it starts: an
  // index into the reader's or the writer's table of forms (by instruction set and pixel size). An
  // index, not a pointer: the block outlives a call, and the module that holds the tables need not
  // stay at one address from call to call.
  uint8_t rowForms;
  // Reading: rows already reconstructed in the staging buffer, side by side (read/Inflate.cpp): the
  // bytes before stagingUnfiltered; rowUnfiltered when the row just cut from it was one of them.
  uint32_t stagingUnfiltered;
  uint8_t rowUnfiltered;
  // Reading: a feed step taken before any row needed it that did not simply give input (a read
  // that failed or came short, a CRC that differs, a chunk other than IDAT, the end of the file).
  // Its outcome waits here, resultCode untouched, until the fill of a row that needs more input
  // replays it (read/Inflate.cpp): feedHeld set, the code it stored (ResultOk when it only came
  // short) and the bytes that arrived, which wait at the start of compressedBuffer.
  uint8_t feedHeld;
  int16_t heldFeedCode;
  uint32_t heldFeedBytes;
};

// The document's PngFileInfo block (the record must hold a fileInfoHandle).
inline PngFileInfo* FileInfo(PngGlobals* g) {
  return static_cast<PngFileInfo*>(*g->record->fileInfoHandle);
}
inline const PngFileInfo* FileInfo(const PngGlobals* g) {
  return static_cast<const PngFileInfo*>(*g->record->fileInfoHandle);
}

// The one way a step records a failure: the first failure of a call stands, and a later one does
// not replace it. Answers the code that stands, so that a step may end with `return FailWith(...)`.
inline int16_t FailWith(PngGlobals* g, int16_t code) {
  if (g->resultCode == ResultOk) g->resultCode = code;
  return g->resultCode;
}

// A deliberate remap: whatever failure was recorded (or none), the call's outcome is now `code`, as
// when a short read inside a chunk is reported as a file that cannot be read.
inline int16_t ReplaceFailure(PngGlobals* g, int16_t code) {
  g->resultCode = code;
  return g->resultCode;
}

// Fills a newly obtained globals block.
void InitGlobals(PngGlobals* g);

// Creates the document's PngFileInfo block if the record holds none; returns resultCode.
[[nodiscard]] int16_t CreateFileInfo(PngGlobals* g);
