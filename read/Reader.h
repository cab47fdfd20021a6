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
// Makes sure the inflate stream has input, moving on through consecutive IDAT chunks.
void FeedInflate(PngGlobals* g);
// Why inflate stopped for good (PngGlobals::stagingStop).
enum : uint8_t { StagingGoing = 0, StagingEnded = 1, StagingFailed = 2 };
// Read start, once the buffers are held: the image's row bytes still to inflate, staging empty.
void StartStaging(PngGlobals* g);
// Fills rowBuffer with a filter byte and `rowBytes` data bytes, cut from the staging buffer and
// inflating ahead into it when it runs short; false (and ResultCannotRead, pixelData null) when
// the stream cannot give them.
[[nodiscard]] bool InflateRow(PngGlobals* g, int32_t rowBytes);

// Reconstruct the row in rowBuffer (filter byte first) against previousRow and record its filter;
// false (ResultCannotRead, pixelData null) for a filter byte that is no filter type.
[[nodiscard]] bool UnfilterRow(PngGlobals* g);
[[nodiscard]] bool UnfilterPassRow(PngGlobals* g);
// Reverses filter `type` of the row `cur` of `length` bytes against `prior`, in place.
void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);
// The same without the vector forms: what a processor without SSE2 runs.
void UnfilterScalar(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);

// The vector forms, where the processor has them: Paeth as ChosenPaethForm says, and the SSE2
// forms below for the other filters. Answers false, leaving the row untouched, when it cannot.
bool UnfilterWide(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);
// The SSE2 forms alone, where the processor has SSE2: Up for any row, Sub on pixels of 1, 2, 4 and
// 8 bytes, Sub on rows of whole 3- and 6-byte pixels, Average and Paeth on rows of whole pixels of
// 3 to 8 bytes. Answers false, leaving the row untouched, when it cannot.
bool UnfilterSse2(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp);

// The form that reconstructs Paeth rows of `bpp`-byte pixels on this processor: SSE4.1 for pixels
// of 2 to 4 bytes where it runs, SSE2 for pixels of 3 to 8 bytes where that runs, else the scalar
// loops (which for 1- and 2-byte pixels already run their chains side by side).
enum PaethForm : uint8_t { PaethFormScalar = 0, PaethFormSse2 = 1, PaethFormSse41 = 2 };
PaethForm ChosenPaethForm(int32_t bpp);
// A short name of a form, for the tests that show which one each processor takes.
const char* PaethFormName(PaethForm form);

// Whether rows reach the host through a conversion (every image but 8-bit ones and 1-bit gray).
bool RowsNeedConversion(const PngGlobals* g);
void UnpackRow(PngGlobals* g);
// The conversions themselves: samples of 1, 2 or 4 bits to a byte each (gray scaled to 0..255,
// `bitMasks` the masks of the eight 1-bit samples of a byte from the first), and 16-bit samples
// cut to their high byte. The wide forms convert what SSE2 can and answer how many input bytes
// (for the 16-bit cut: output bytes) they did, 0 without SSE2; the scalar forms do any count.
void UnpackLowDepthScalar(const uint8_t* bitMasks, uint8_t depth, bool gray, const uint8_t* in, uint8_t* out,
                          int32_t inputBytes);
int32_t UnpackLowDepthWide(uint8_t depth, bool gray, const uint8_t* in, uint8_t* out, int32_t inputBytes);
void CutToHighBytesScalar(const uint8_t* in, uint8_t* out, int32_t outputBytes);
int32_t CutToHighBytesWide(const uint8_t* in, uint8_t* out, int32_t outputBytes);
void UnpackPassRow(PngGlobals* g);

// Opens the inflate stream in a block of the host's pointer service; ResultCannotRead when it
// cannot.
[[nodiscard]] int16_t OpenInflate(PngGlobals* g);
// Once the last row is complete: reads the rest of the IDAT in which it ended, checks that chunk's
// CRC and ends the stream. ResultCannotRead (pixelData null) when the CRC cannot be read or
// differs; answers resultCode.
[[nodiscard]] int16_t FinishImageData(PngGlobals* g);
