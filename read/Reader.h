// The reader's operations shared between its files: header, feed, reconstruction, unpacking.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

[[nodiscard]] int16_t ParseHeader(PngGlobals* g);
[[nodiscard]] int16_t ReadPalette(PngGlobals* g);

// `wanted` bytes of the current IDAT's data into compressedBuffer, folded into its CRC, asking
// FSRead again after a short count; answers the count read, short only at the end of the file or
// after a failing FSRead. That gives ResultCannotRead, but the bytes that did arrive count; a count
// outside the request is never trusted.
uint32_t ReadImageData(PngGlobals* g, uint32_t wanted);
// Makes sure the inflate stream has input, moving on through consecutive IDAT chunks; gives the
// outcome of a step taken ahead and held (PngGlobals::feedHeld) instead of reading.
void FeedInflate(PngGlobals* g);
// Why inflate stopped for good (PngGlobals::stagingStop): the stream ended; it failed on the bytes
// that end at stagingEnd (the row they complete is refused); or it failed on input fed ahead
// before it gave any of its bytes (a row that ends at stagingEnd is good, the next one is not).
enum : uint8_t { StagingGoing = 0, StagingEnded = 1, StagingFailed = 2, StagingFailedBeyond = 3 };
// Read start, once the buffers are held: the image's row bytes still to inflate, staging empty.
void StartStaging(PngGlobals* g);
// Cutting and reconstructing a row answer whether the row is good, not the call's code: a feed
// that failed after inflate had the row's bytes leaves the row good and its failure standing in
// resultCode, and ReadContinue then delivers the row and fails the call.
//
// Fills rowBuffer with a filter byte and `rowBytes` data bytes, cut from the staging buffer and
// inflating ahead into it when it runs short; false (and ResultCannotRead, pixelData null) when
// the stream cannot give them.
[[nodiscard]] bool InflateRow(PngGlobals* g, int32_t rowBytes);

// Read start, once the header is known: the reconstruction forms of this image's pixel size on this
// processor, taken once from the table of forms (read/UnfilterForms.h) into rowForms.
void ChooseUnfilterForms(PngGlobals* g);
// Reconstructs the row in rowBuffer (filter byte first, `rowBytes` data bytes) against previousRow
// and records its filter (a pass row's as an interlaced file's); false (ResultCannotRead, pixelData
// null) for a filter byte that is no filter type. A row already reconstructed ahead (rowUnfiltered)
// only has its filter recorded.
[[nodiscard]] bool UnfilterRow(PngGlobals* g, int32_t rowBytes, bool passRow);
// Reconstructs, in place and side by side, rows from `first` on (filter byte first, `rowBytes` data
// bytes each, one after the other): the run that shares the first one's filter, when the image's
// forms have a form for that filter and the run is at least two rows long, or else the rows of
// changing filters that follow (read/Unfilter.cpp); at most `rows` rows, the first one against
// previousRow. Answers how many it reconstructed: 0 when it did nothing.
uint32_t UnfilterAhead(PngGlobals* g, uint8_t* first, int32_t rowBytes, uint32_t rows);
// Reverses filter `type` of the row `cur` of `length` bytes against `prior`, in place, with the
// forms of this processor.
void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);
// The same with the scalar forms: what a processor without SSE2 runs.
void UnfilterScalar(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);

// Whether rows reach the host through a conversion (every image but 8-bit ones and 1-bit gray).
bool RowsNeedConversion(const PngGlobals* g);
void UnpackRow(PngGlobals* g);
// The conversions themselves: samples of 1, 2 or 4 bits to a byte each (gray scaled to 0..255,
// `bitMasks` the masks of the eight 1-bit samples of a byte from the first), and 16-bit samples
// cut to their high byte. The SSE2 forms convert what SSE2 can and answer how many input bytes
// (for the 16-bit cut: output bytes) they did, 0 without SSE2; the scalar forms do any count.
void UnpackLowDepthScalar(const uint8_t* bitMasks, uint8_t depth, bool gray, const uint8_t* in, uint8_t* out,
                          int32_t inputBytes);
int32_t UnpackLowDepthSse2(uint8_t depth, bool gray, const uint8_t* in, uint8_t* out, int32_t inputBytes);
void CutToHighBytesScalar(const uint8_t* in, uint8_t* out, int32_t outputBytes);
int32_t CutToHighBytesSse2(const uint8_t* in, uint8_t* out, int32_t outputBytes);
void UnpackPassRow(PngGlobals* g);

// Opens the inflate stream in a block of the host's pointer service; ResultCannotRead when it
// cannot.
[[nodiscard]] int16_t OpenInflate(PngGlobals* g);
// Once the last row is complete: reads the rest of the IDAT in which it ended, checks that chunk's
// CRC and ends the stream. ResultCannotRead (pixelData null) when the CRC cannot be read or
// differs; answers resultCode.
[[nodiscard]] int16_t FinishImageData(PngGlobals* g);
