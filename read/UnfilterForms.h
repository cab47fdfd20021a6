// The forms of row reconstruction: one function per filter type, pixel size and instruction set,
// and the one table from which read start takes an image's forms (read/UnfilterForms.cpp).
//
// Declarations only, so that the file compiled for SSE4.1 (read/UnfilterSse41.cpp) can include it:
// it must not compile a copy of any inline function the rest of the plug-in shares.
#pragma once

#include <cstdint>

#include "png/Cpu.h"

// Reverses one filter on the row `cur` of `length` bytes against the row above, `prior`, in place.
// Any length: a row that ends in part of a pixel has its last bytes reconstructed one by one.
using UnfilterRowFn = void (*)(uint8_t* cur, const uint8_t* prior, int32_t length);
// The same filter on `count` consecutive rows of `length` bytes, which stand `stride` bytes apart
// from `first` on, reconstructed side by side: each row is the row above of the next, and `prior`
// is the row above the first. A row runs one pixel behind the row above it, so that the rows'
// chains from pixel to pixel are independent of each other at every step.
using UnfilterRowsFn = void (*)(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);

// The filter types are the PNG ones: None 0, Sub 1, Up 2, Average 3, Paeth 4.
constexpr int kUnfilterTypes = 5;

// The forms of one pixel size on one instruction set.
struct UnfilterForms {
  UnfilterRowFn row[kUnfilterTypes];    // by filter type; null for None, which changes nothing
  UnfilterRowsFn rows[kUnfilterTypes];  // rows side by side; null where rows go one at a time
  RowForm rowForm[kUnfilterTypes];      // the form of row[type]
  RowForm rowsForm[kUnfilterTypes];     // the form of rows[type] (FormNone: none)
  // Rows side by side whatever their filters: each row's filter is the byte just before it, as in
  // the staging buffer, and must be a filter type (0 to 4). Null where there is none; mixedForm
  // names it (FormNone: none).
  UnfilterRowsFn mixed;
  RowForm mixedForm;
};

// The pixel sizes the filters know (bytes per pixel): 1, 2, 3, 4, 6 and 8.
constexpr int kUnfilterPixelSizes = 6;
// The table's index of the forms of `bpp`-byte pixels on `level`; any other size counts as 8.
uint8_t UnfilterFormsIndex(CpuLevel level, int32_t bpp);
// The forms at an index of UnfilterFormsIndex.
const UnfilterForms& UnfilterFormsAt(uint8_t index);
// The forms of `bpp`-byte pixels on `level`.
inline const UnfilterForms& UnfilterFormsFor(CpuLevel level, int32_t bpp) {
  return UnfilterFormsAt(UnfilterFormsIndex(level, bpp));
}

// The scalar forms (read/Unfilter.cpp), for every pixel size; what a processor without SSE2 runs.
template <int Bpp>
void UnfilterSubScalar(uint8_t* cur, const uint8_t* prior, int32_t length);
void UnfilterUpScalar(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterAverageScalar(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterPaethScalar(uint8_t* cur, const uint8_t* prior, int32_t length);

// The SSE2 forms (read/UnfilterSse2.cpp), only after HasSse2(): Up for any pixel size; Sub for any
// (running sums over blocks of sixteen bytes for pixels of 1, 2, 4 and 8 bytes, one pixel per step
// for 3 and 6); Average and Paeth on pixels of 3 to 8 bytes, one whole pixel per step, one row at a
// time or rows side by side.
void UnfilterUpSse2(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterSubSse2(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterAverageSse2(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterPaethSse2(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterAverageRowsSse2(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterPaethRowsSse2(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);

// The SSE4.1 forms (read/UnfilterSse41.cpp), only after HasSse41(): Paeth on pixels of 3 and 4
// bytes one row at a time; Paeth and Average on pixels of 1 to 4 bytes rows side by side; rows of
// any filters side by side on 1-byte pixels.
template <int Bpp>
void UnfilterPaethSse41(uint8_t* cur, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterPaethRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterAverageRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);
template <int Bpp>
void UnfilterMixedRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length);
