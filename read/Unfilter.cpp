// Row reconstruction: reverses a row's PNG scanline filter in place and records the file's filter;
// the scalar forms. The table of forms is read/UnfilterForms.cpp.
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

// A run of two or more rows of one filter goes to that filter's form of rows side by side where it
// has one; a run of a filter without one (Sub, Up, None: no chain, or a short one) stays one row at
// a time, which for those is fast. A row alone between rows of other filters would go one at a
// time, which for Paeth means its whole chain from pixel to pixel: the lone rows that follow one
// another go side by side together, whatever their filters, where the forms have a form for that.
// Such a form costs every row about what a Paeth row costs side by side, which pays for the rows
// of the other filters where Paeth rows make a quarter of them or more (on 1-byte pixels, a Paeth
// row alone costs about four of them side by side, and a Sub or Up row alone next to nothing).
uint32_t UnfilterAhead(PngGlobals* g, uint8_t* first, int32_t rowBytes, uint32_t rows) {
  const UnfilterForms& forms = UnfilterFormsAt(g->rowForms);
  const uint32_t stride = static_cast<uint32_t>(rowBytes) + 1;
  const auto typeOf = [first, stride](uint32_t r) { return first[r * stride]; };
  const uint8_t type = typeOf(0);
  if (type >= RowFilterTypes || rows < 2) return 0;
  // A run is only measured where it has a form: the rows of a long run of None are asked about one
  // after the other, and each would measure the rest of the run again.
  if (typeOf(1) == type) {
    if (forms.rows[type] == nullptr) return 0;
    uint32_t same = 2;
    while (same < rows && typeOf(same) == type) ++same;
    forms.rows[type](first + 1, static_cast<int32_t>(stride), static_cast<int32_t>(same), g->previousRow + 1,
                     rowBytes);
    return same;
  }
  if (forms.mixed == nullptr) return 0;
  // Each row taken differs from the one above (the row before it was taken) and from the one below
  // (a row that begins a run of its own ends the rows); the last row of the staging buffer is taken
  // whatever follows it.
  uint32_t count = 1;
  uint32_t paeth = type == RowFilterPaeth ? 1 : 0;
  while (count < rows) {
    const uint8_t t = typeOf(count);
    if (t >= RowFilterTypes || (count + 1 < rows && typeOf(count + 1) == t)) break;
    if (t == RowFilterPaeth) ++paeth;
    ++count;
  }
  if (count < 2 || 4 * paeth < count) return 0;
  forms.mixed(first + 1, static_cast<int32_t>(stride), static_cast<int32_t>(count), g->previousRow + 1, rowBytes);
  return count;
}

bool UnfilterRow(PngGlobals* g, int32_t rowBytes, bool passRow) {
  const uint8_t type = g->rowBuffer[0];
  if (type >= RowFilterTypes) return RefuseFilterType(g);
  RecordFilter(g, type, passRow);
  if (!g->rowUnfiltered)
    UnfilterWith(UnfilterFormsAt(g->rowForms), type, g->rowBuffer + 1, g->previousRow + 1, rowBytes);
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
