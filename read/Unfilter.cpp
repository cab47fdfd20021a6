// Row reconstruction: reverses a row's PNG scanline filter in place and records the file's filter;
// the scalar forms, and the one table of forms from which read start takes an image's.
#include "frame/Invariant.h"
#include "host/PngFormat.h"
#include "png/Adam7.h"
#include "png/Cpu.h"
#include "png/Paeth.h"
#include "read/Reader.h"
#include "read/UnfilterForms.h"

namespace {

// Filter arithmetic is modulo 256: the sum is cut to a byte on purpose.
inline uint8_t AddMod256(uint8_t x, int predictor) { return static_cast<uint8_t>(x + predictor); }

// Paeth on one-byte pixels, where each byte waits for the one before it: the distance from the
// byte above to the upper-left one does not depend on the left byte and is worked out off that
// chain, and the choices are selects, not branches that random data would mispredict. The first
// byte needs no special case: with a = c = 0 the predictor is b.
inline void PaethByte(uint8_t* cur, const uint8_t* prior, int32_t i, int& a, int& c) {
  const int b = prior[i];
  const int toA = b - c;
  const int pa = toA < 0 ? -toA : toA;
  const int toB = a - c;
  const int pb = toB < 0 ? -toB : toB;
  const int toC = toA + toB;
  const int pc = toC < 0 ? -toC : toC;
  int predictor = pb < pa ? b : a;
  const int nearest = pb < pa ? pb : pa;
  predictor = pc < nearest ? c : predictor;
  a = (cur[i] + predictor) & 0xFF;
  cur[i] = static_cast<uint8_t>(a);
  c = b;
}

void PaethBytes(uint8_t* cur, const uint8_t* prior, int32_t length) {
  int a = 0;
  int c = 0;
  for (int32_t i = 0; i < length; ++i) PaethByte(cur, prior, i, a, c);
}

// The same on two-byte pixels: the two bytes of a pixel form two chains of their own, which the
// processor runs side by side.
void PaethPairs(uint8_t* cur, const uint8_t* prior, int32_t length) {
  int a0 = 0, c0 = 0, a1 = 0, c1 = 0;
  int32_t i = 0;
  for (; i + 2 <= length; i += 2) {
    PaethByte(cur, prior, i, a0, c0);
    PaethByte(cur, prior, i + 1, a1, c1);
  }
  if (i < length) PaethByte(cur, prior, i, a0, c0);
}

void RecordFilter(PngGlobals* g, uint8_t type, bool interlacedFile) {
  PngFileInfo* info = FileInfo(g);
  if (interlacedFile || info->filterChoice == FilterUnset) {
    info->filterChoice = type;
  } else if (info->filterChoice != type) {
    info->filterChoice = FilterAdaptive;
  }
}

// A filter byte of 5 or more is no filter: the row cannot be reconstructed, and whatever the
// reader made of it would be a wrong picture reported as a sound one.
bool RefuseFilterType(PngGlobals* g) {
  FailWith(g, ResultCannotRead);
  g->record->pixelData = nullptr;
  return false;
}

}  // namespace

// The scalar loops, with the pixel size known at compile time so that the compiler can keep the
// bytes of one pixel in registers.
template <int Bpp>
void UnfilterSubScalar(uint8_t* cur, const uint8_t*, int32_t length) {
  for (int32_t i = Bpp; i < length; ++i) cur[i] = AddMod256(cur[i], cur[i - Bpp]);
}

void UnfilterUpScalar(uint8_t* cur, const uint8_t* prior, int32_t length) {
  for (int32_t i = 0; i < length; ++i) cur[i] = AddMod256(cur[i], prior[i]);
}

template <int Bpp>
void UnfilterAverageScalar(uint8_t* cur, const uint8_t* prior, int32_t length) {
  const int32_t head = Bpp < length ? Bpp : length;
  for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], prior[i] / 2);
  for (int32_t i = Bpp; i < length; ++i) cur[i] = AddMod256(cur[i], (cur[i - Bpp] + prior[i]) / 2);
}

template <int Bpp>
void UnfilterPaethScalar(uint8_t* cur, const uint8_t* prior, int32_t length) {
  if constexpr (Bpp == 1) {
    PaethBytes(cur, prior, length);
  } else if constexpr (Bpp == 2) {
    PaethPairs(cur, prior, length);
  } else {
    // With no left neighbour a = c = 0, so the byte above always wins (or ties at 0).
    const int32_t head = Bpp < length ? Bpp : length;
    for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], prior[i]);
    for (int32_t i = Bpp; i < length; ++i)
      cur[i] = AddMod256(cur[i], PaethPredictor(cur[i - Bpp], prior[i], prior[i - Bpp]));
  }
}

namespace {

// The forms each filter takes, by instruction set and pixel size: the one table read start picks
// an image's forms from (UnfilterFormsIndex). A form of a level never uses instructions above it;
// a processor takes the entries of its own level (ProcessorLevel). Where a faster form of a lower
// level exists, a level repeats it. Rows side by side are the forms of the chained filters
// (Average, Paeth) that have a vector form of one whole pixel per step.
#define SCALAR_ROWS(B)                                                                                      \
  {{nullptr, UnfilterSubScalar<B>, UnfilterUpScalar, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, nullptr, nullptr},                                                        \
   {FormNone, FormScalar, FormScalar, FormScalar, FormScalar},                                           \
   {FormNone, FormNone, FormNone, FormNone, FormNone}}

#if defined(__i386__) || defined(__x86_64__)
// SSE2: Up and Sub for every pixel size; Average and Paeth one pixel per step from 3 bytes on,
// one row at a time and rows side by side. 1- and 2-byte pixels keep the scalar chains for those
// two: a pixel of a byte or two per step leaves a vector register nearly empty.
#define SSE2_NARROW(B)                                                                             \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, nullptr, nullptr},                                                  \
   {FormNone, FormSse2, FormSse2, FormScalar, FormScalar},                                         \
   {FormNone, FormNone, FormNone, FormNone, FormNone}}
#define SSE2_WIDE(B)                                                                                     \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageSse2<B>, UnfilterPaethSse2<B>},         \
   {nullptr, nullptr, nullptr, UnfilterAverageRowsSse2<B>, UnfilterPaethRowsSse2<B>},                  \
   {FormNone, FormSse2, FormSse2, FormSse2, FormSse2},                                                   \
   {FormNone, FormNone, FormNone, FormSse2, FormSse2}}
// SSE4.1: Paeth on pixels of 2 to 4 bytes with pabsw and pblendvb; rows side by side several to a
// register, gathered and scattered with pinsr and pextr; the rest as SSE2.
#define SSE41_PAETH(B, AVERAGE, AVERAGE_ROWS, AVERAGE_FORM, AVERAGE_ROWS_FORM)                  \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, AVERAGE, UnfilterPaethSse41<B>},               \
   {nullptr, nullptr, nullptr, AVERAGE_ROWS, UnfilterPaethRowsSse41<B>},                         \
   {FormNone, FormSse2, FormSse2, AVERAGE_FORM, FormSse41},                                      \
   {FormNone, FormNone, FormNone, AVERAGE_ROWS_FORM, FormSse41}}

// SSE4.1 on 1-byte pixels: one row at a time as SSE2 (Paeth's one-byte chain stays scalar), Paeth
// rows side by side with eight rows in one register.
#define SSE41_PAETH_ROWS_ONLY(B)                                                                  \
  {{nullptr, UnfilterSubSse2<B>, UnfilterUpSse2, UnfilterAverageScalar<B>, UnfilterPaethScalar<B>}, \
   {nullptr, nullptr, nullptr, nullptr, UnfilterPaethRowsSse41<B>},                              \
   {FormNone, FormSse2, FormSse2, FormScalar, FormScalar},                                         \
   {FormNone, FormNone, FormNone, FormNone, FormSse41}}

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
        SSE41_PAETH_ROWS_ONLY(1),
        SSE41_PAETH(2, UnfilterAverageScalar<2>, nullptr, FormScalar, FormNone),
        SSE41_PAETH(3, UnfilterAverageSse2<3>, UnfilterAverageRowsSse41<3>, FormSse2, FormSse41),
        SSE41_PAETH(4, UnfilterAverageSse2<4>, UnfilterAverageRowsSse41<4>, FormSse2, FormSse41),
        SSE2_WIDE(6),  // 16-bit lanes of 6 and 8 bytes fill a register: SSE4.1 adds nothing there
        SSE2_WIDE(8),
    },
};
#undef SSE41_PAETH
#undef SSE41_PAETH_ROWS_ONLY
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

void ChooseUnfilterForms(PngGlobals* g) {
  g->rowForms = UnfilterFormsIndex(ProcessorLevel(), FilterBytesPerPixel(g));
}

void UnfilterWith(const UnfilterForms& forms, uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length) {
  // None leaves the row as inflated; so do the bytes 5 to 255, which are no filter type (the row
  // functions below refuse a row that has one before it gets here).
  if (type == RowFilterNone || type >= RowFilterTypes) return;
  forms.row[type](cur, prior, length);
}

void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  UnfilterWith(UnfilterFormsFor(ProcessorLevel(), bpp), type, cur, prior, length);
}

void UnfilterScalar(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  UnfilterWith(UnfilterFormsFor(CpuScalar, bpp), type, cur, prior, length);
}

uint32_t UnfilterAhead(PngGlobals* g, uint8_t* first, int32_t rowBytes, uint32_t rows) {
  const uint8_t type = first[0];
  if (type >= RowFilterTypes) return 0;
  const UnfilterRowsFn together = UnfilterFormsAt(g->rowForms).rows[type];
  if (together == nullptr) return 0;
  const int32_t stride = rowBytes + 1;
  uint32_t count = 1;
  while (count < rows && first[count * static_cast<uint32_t>(stride)] == type) ++count;
  // One row alone goes the ordinary way, in the row buffer.
  if (count < 2) return 0;
  together(first + 1, stride, static_cast<int32_t>(count), g->previousRow + 1, rowBytes);
  return count;
}

bool UnfilterRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  if (type >= RowFilterTypes) return RefuseFilterType(g);
  RecordFilter(g, type, false);
  if (!g->rowUnfiltered)
    UnfilterWith(UnfilterFormsAt(g->rowForms), type, g->rowBuffer + 1, g->previousRow + 1, g->compressedRowBytes);
  return true;
}

bool UnfilterPassRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  if (type >= RowFilterTypes) return RefuseFilterType(g);
  RecordFilter(g, type, true);
  if (!g->rowUnfiltered)
    UnfilterWith(UnfilterFormsAt(g->rowForms), type, g->rowBuffer + 1, g->previousRow + 1, g->passRowBytes);
  return true;
}

// The explicit instances the table names.
template void UnfilterSubScalar<1>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubScalar<2>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubScalar<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubScalar<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubScalar<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubScalar<8>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<1>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<2>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageScalar<8>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<1>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<2>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethScalar<8>(uint8_t*, const uint8_t*, int32_t);
