// The writer's operations shared between its files: mode mapping, chunks, filters, compression.
#pragma once

#include <cstdint>

#include "frame/Globals.h"

[[nodiscard]] int16_t MapModeToPng(PngGlobals* g);
[[nodiscard]] int16_t WriteHeaderChunk(PngGlobals* g);
[[nodiscard]] int16_t WriteGammaChunk(PngGlobals* g);
[[nodiscard]] int16_t WriteChromaChunk(PngGlobals* g);
[[nodiscard]] int16_t WritePaletteChunk(PngGlobals* g);
[[nodiscard]] int16_t OpenImageData(PngGlobals* g);
[[nodiscard]] int16_t CloseImageData(PngGlobals* g);
[[nodiscard]] int16_t WriteEndChunk(PngGlobals* g);

// Chunk framing (write/Chunk.cpp). BeginChunk writes the length and type, records them in
// PngFileInfo and answers the CRC begun over the type; each Append writes data and answers the CRC
// with it folded in; EndChunk writes the CRC. A chunk writer calls EndChunk only while no step has
// failed, except IEND, whose three words always go out. Writes are issued whatever happened
// before; the first failure stays in resultCode.
uint32_t BeginChunk(PngGlobals* g, uint32_t type, uint32_t length);
uint32_t AppendChunkByte(PngGlobals* g, uint32_t crc, uint8_t value);
uint32_t AppendChunkInt32(PngGlobals* g, uint32_t crc, uint32_t value);
uint32_t AppendChunkBytes(PngGlobals* g, uint32_t crc, const uint8_t* data, uint32_t count);
[[nodiscard]] int16_t EndChunk(PngGlobals* g, uint32_t crc);

// The gAMA and cHRM values for the record's display settings.
int32_t GammaValue(int32_t displayGamma, int32_t gammaBias);
int32_t ChromaValue(int32_t fixed);

// Settles the save's filter choice once, when writing starts: an unset or unknown choice becomes
// FilterNone, in the document's options too, and every row runs g->rowFilter from then on.
void SettleRowFilter(PngGlobals* g);
// Filter the current row (pass row): the only step that writes a filter type into a row.
void FilterRow(PngGlobals* g);
void FilterPassRow(PngGlobals* g);
// The filter type with the smallest sum of magnitudes for `row` against `prior` (ties to the lower).
uint8_t ChooseFilter(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
// Filters `row` of `length` bytes in place with `type` against `prior`.
void ApplyFilter(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);

// The same two without the vector path: the fallback, and the reference the vector path must match.
uint8_t ChooseFilterScalar(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
void ApplyFilterScalar(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
// Pieces of the scalar filters for the bytes the vector path leaves over: adds the five sums of
// magnitudes of bytes [from, to) to `sums`, picks the smallest (ties to the lower type), and
// filters bytes [from, to) in place from the end backwards.
void AddFilterSums(const uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp,
                   uint32_t sums[5]);
uint8_t SmallestSum(const uint32_t sums[5]);
void ApplyFilterRange(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp);
// The SSE2 path, tried first; false when the CPU lacks SSE2 or the pixel size or length is not
// one it handles, and then nothing has been done.
bool ChooseFilterWide(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp, uint8_t* type);
bool ApplyFilterWide(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);

// Whether the record's image has rows longer than the writer's 16-bit row size. Options start,
// estimate start and write start refuse such an image with ResultBadParameters.
bool RowsTooLong(const FormatParams* record);
// Opens the deflate stream in a block of the host's pointer service; ResultOutOfMemory when it
// cannot.
[[nodiscard]] int16_t OpenDeflate(PngGlobals* g);
