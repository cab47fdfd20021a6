// The writer's operations shared between its files: mode mapping, chunks, filters, compression.
#pragma once

#include <cstdint>

#include "frame/Globals.h"
#include "png/Cpu.h"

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
// FilterNone, in the document's options too, and every row runs g->rowFilter from then on, with the
// forms of this processor and pixel size taken from the table into g->rowForms.
void SettleRowFilter(PngGlobals* g);
// Filter the current row (pass row): the only step that writes a filter type into a row.
void FilterRow(PngGlobals* g);
void FilterPassRow(PngGlobals* g);
// The filter type with the smallest sum of magnitudes for `row` against `prior` (ties to the lower),
// and the filter `type` applied to `row` of `length` bytes in place, with the forms of this processor.
uint8_t ChooseFilter(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
void ApplyFilter(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
// The same two with the scalar forms: what a processor without SSE2 runs, and the reference the
// vector forms must match.
uint8_t ChooseFilterScalar(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
void ApplyFilterScalar(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
// Pieces of the scalar filters for the bytes the vector forms leave over: adds the five sums of
// magnitudes of bytes [from, to) to `sums`, picks the smallest (ties to the lower type), and
// filters bytes [from, to) in place from the end backwards.
void AddFilterSums(const uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp,
                   uint32_t sums[5]);
uint8_t SmallestSum(const uint32_t sums[5]);
void ApplyFilterRange(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp);

// The forms of the writer's filters: the adaptive choice and each filter type, by instruction set
// and pixel size, in one table from which write start takes a save's forms (SettleRowFilter).
using ChooseFilterFn = uint8_t (*)(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
using ApplyFilterFn = void (*)(uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
struct FilterForms {
  ChooseFilterFn choose;
  ApplyFilterFn apply[5];  // by filter type; null for None, which changes nothing
  RowForm chooseForm;
  RowForm applyForm[5];
};
// The table's pixel sizes: 1 to 4 bytes, all the writer makes, and a last column of scalar forms for
// any other size.
constexpr int kFilterPixelSizes = 5;
uint8_t FilterFormsIndex(CpuLevel level, int32_t bpp);
const FilterForms& FilterFormsAt(uint8_t index);
// The SSE2 forms (write/FilterSse2.cpp), only after HasSse2(): pixels of Bpp = 1 to 4 bytes (the
// bpp argument is Bpp), any length.
template <int Bpp>
uint8_t ChooseFilterSse2(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
template <int Bpp, uint8_t Type>
void ApplyFilterSse2(uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);
// The scalar form of one filter type, for any pixel size.
template <uint8_t Type>
void ApplyFilterTypeScalar(uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp);

// Whether the record's image has rows longer than the writer's 16-bit row size. Options start,
// estimate start and write start refuse such an image with ResultBadParameters.
bool RowsTooLong(const FormatParams* record);
// Opens the deflate stream in a block of the host's pointer service; ResultOutOfMemory when it
// cannot.
[[nodiscard]] int16_t OpenDeflate(PngGlobals* g);
