// The one table of reconstruction forms, by instruction set and pixel size, from which read start
// takes an image's (read/UnfilterForms.h).
#include "frame/Invariant.h"
#include "png/Cpu.h"
#include "read/UnfilterForms.h"

namespace {

// The forms each filter takes, by instruction set and pixel size: the one table read start picks
// an image's forms from (UnfilterFormsIndex). A form of a level never uses instructions above it;
// a processor takes the entries of its own level (ProcessorLevel). Where a faster form of a lower
// level exists, a level repeats it. Rows side by side are the forms of the chained filters
// (Average, Paeth) that have a vector form of one whole pixel per step; rows of any filters side by
// side, for rows that would otherwise go one at a time, need SSE4.1.
#define SCALAR_ROWS(B)                                                                                      \
  {{nullptr, UnfilterSubScalar<B>, UnfilterUpScalar, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, nullptr, nullptr},                                                        \
   {FormNone, FormScalar, FormScalar, FormScalar, FormScalar},                                           \
   {FormNone, FormNone, FormNone, FormNone, FormNone},                                                   \
   nullptr,                                                                                              \
   FormNone}

#if defined(__i386__) || defined(__x86_64__)
// SSE2: Up and Sub for every pixel size; Average and Paeth one pixel per step from 3 bytes on,
// one row at a time and rows side by side. 1- and 2-byte pixels keep the scalar chains for those
// two: a pixel of a byte or two per step leaves a vector register nearly empty.
#define SSE2_NARROW(B)                                                                             \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, nullptr, nullptr},                                                  \
   {FormNone, FormSse2, FormSse2, FormScalar, FormScalar},                                         \
   {FormNone, FormNone, FormNone, FormNone, FormNone},                                             \
   nullptr,                                                                                        \
   FormNone}
#define SSE2_WIDE(B)                                                                             \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageSse2<B>, UnfilterPaethSse2<B>}, \
   {nullptr, nullptr, nullptr, UnfilterAverageRowsSse2<B>, UnfilterPaethRowsSse2<B>},          \
   {FormNone, FormSse2, FormSse2, FormSse2, FormSse2},                                           \
   {FormNone, FormNone, FormNone, FormSse2, FormSse2},                                           \
   nullptr,                                                                                      \
   FormNone}
// SSE4.1 on 1- and 2-byte pixels: one row at a time as SSE2 (the one- and two-byte chains of Average
// and Paeth stay scalar; on 2-byte pixels the scalar Paeth measured faster than a vector step), rows
// side by side several to a register, gathered and scattered with pinsr and pextr.
// Rows of changing filters side by side only on 1-byte pixels, whose one-row chains are a byte long.
#define SSE41_NARROW(B, MIXED, MIXED_FORM)                                                         \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, UnfilterAverageRowsSse41<B>, UnfilterPaethRowsSse41<B>},            \
   {FormNone, FormSse2, FormSse2, FormScalar, FormScalar},                                         \
   {FormNone, FormNone, FormNone, FormSse41, FormSse41},                                           \
   MIXED,                                                                                          \
   MIXED_FORM}
// SSE4.1 on 3- and 4-byte pixels: Paeth with pabsw and pblendvb one row at a time; rows side by
// side several to a register; the rest as SSE2.
#define SSE41_WIDE(B)                                                                            \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageSse2<B>, UnfilterPaethSse41<B>}, \
   {nullptr, nullptr, nullptr, UnfilterAverageRowsSse41<B>, UnfilterPaethRowsSse41<B>},          \
   {FormNone, FormSse2, FormSse2, FormSse2, FormSse41},                                           \
   {FormNone, FormNone, FormNone, FormSse41, FormSse41},                                          \
   nullptr,                                                                                       \
   FormNone}

const UnfilterForms kUnfilterForms[CpuLevels][kUnfilterPixelSizes] = {
    {
        // CpuScalar
        SCALAR_ROWS(1),  // 1 byte: gray or indexed of 8 bits and less
        SCALAR_ROWS(2),  // 2 bytes: gray of 16 bits, gray and alpha of 8
        SCALAR_ROWS(3),  // 3 bytes: RGB of 8 bits
        SCALAR_ROWS(4),  // 4 bytes: RGBA of 8 bits, gray and alpha of 16
        SCALAR_ROWS(6),  // 6 bytes: RGB of 16 bits
        SCALAR_ROWS(8),  // 8 bytes: RGBA of 16 bits
    },
    {
        // CpuSse2
        SSE2_NARROW(1),
        SSE2_NARROW(2),
        SSE2_WIDE(3),
        SSE2_WIDE(4),
        SSE2_WIDE(6),
        SSE2_WIDE(8),
    },
    {
        // CpuSse41
        SSE41_NARROW(1, UnfilterMixedRowsSse41<1>, FormSse41),
        SSE41_NARROW(2, nullptr, FormNone),
        SSE41_WIDE(3),
        SSE41_WIDE(4),
        SSE2_WIDE(6),  // 16-bit lanes of 6 and 8 bytes fill a register: SSE4.1 adds nothing there
        SSE2_WIDE(8),
    },
};
#undef SSE41_WIDE
#undef SSE41_NARROW
#undef SSE2_WIDE
#undef SSE2_NARROW
#else
const UnfilterForms kUnfilterForms[CpuLevels][kUnfilterPixelSizes] = {
    {SCALAR_ROWS(1), SCALAR_ROWS(2), SCALAR_ROWS(3), SCALAR_ROWS(4), SCALAR_ROWS(6), SCALAR_ROWS(8)},
    {SCALAR_ROWS(1), SCALAR_ROWS(2), SCALAR_ROWS(3), SCALAR_ROWS(4), SCALAR_ROWS(6), SCALAR_ROWS(8)},
    {SCALAR_ROWS(1), SCALAR_ROWS(2), SCALAR_ROWS(3), SCALAR_ROWS(4), SCALAR_ROWS(6), SCALAR_ROWS(8)},
};
#endif
#undef SCALAR_ROWS

int PixelSizeColumn(int32_t bpp) {
  switch (bpp) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return 5;  // 8, the largest PNG pixel
  }
}

}  // namespace

uint8_t UnfilterFormsIndex(CpuLevel level, int32_t bpp) {
  const int row = level < CpuLevels ? level : CpuScalar;
  return static_cast<uint8_t>(row * kUnfilterPixelSizes + PixelSizeColumn(bpp));
}

const UnfilterForms& UnfilterFormsAt(uint8_t index) {
  if (index >= CpuLevels * kUnfilterPixelSizes) {
    BrokenInvariant("an index past the table of reconstruction forms");
    index = 0;
  }
  return kUnfilterForms[index / kUnfilterPixelSizes][index % kUnfilterPixelSizes];
}

