// Row reconstruction: reverses a row's PNG scanline filter in place and records the file's filter.
#include "frame/Invariant.h"
#include "host/PngFormat.h"
#include "png/Adam7.h"
#include "png/Cpu.h"
#include "png/Paeth.h"
#include "read/Reader.h"
#include "read/UnfilterSse41.h"

namespace {

// Filter arithmetic is modulo 256: the sum is cut to a byte on purpose.
inline uint8_t AddMod256(uint8_t x, int predictor) { return static_cast<uint8_t>(x + predictor); }

// The three loops that need a left neighbour, with the pixel size known at compile time so that
// the compiler can keep the bytes of one pixel in registers.
template <int Bpp>
void UnfilterSub(uint8_t* cur, int32_t length) {
  for (int32_t i = Bpp; i < length; ++i) cur[i] = AddMod256(cur[i], cur[i - Bpp]);
}

template <int Bpp>
void UnfilterAverage(uint8_t* cur, const uint8_t* prior, int32_t length) {
  const int32_t head = Bpp < length ? Bpp : length;
  for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], prior[i] / 2);
  for (int32_t i = Bpp; i < length; ++i) cur[i] = AddMod256(cur[i], (cur[i - Bpp] + prior[i]) / 2);
}

template <int Bpp>
void UnfilterPaeth(uint8_t* cur, const uint8_t* prior, int32_t length) {
  // With no left neighbour a = c = 0, so the byte above always wins (or ties at 0).
  const int32_t head = Bpp < length ? Bpp : length;
  for (int32_t i = 0; i < head; ++i) cur[i] = AddMod256(cur[i], prior[i]);
  for (int32_t i = Bpp; i < length; ++i) cur[i] = AddMod256(cur[i], PaethPredictor(cur[i - Bpp], prior[i], prior[i - Bpp]));
}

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

void UnfilterPaethBytes(uint8_t* cur, const uint8_t* prior, int32_t length) {
  int a = 0;
  int c = 0;
  for (int32_t i = 0; i < length; ++i) PaethByte(cur, prior, i, a, c);
}

// The same on two-byte pixels: the two bytes of a pixel form two chains of their own, which the
// processor runs side by side.
void UnfilterPaethPairs(uint8_t* cur, const uint8_t* prior, int32_t length) {
  int a0 = 0, c0 = 0, a1 = 0, c1 = 0;
  int32_t i = 0;
  for (; i + 2 <= length; i += 2) {
    PaethByte(cur, prior, i, a0, c0);
    PaethByte(cur, prior, i + 1, a1, c1);
  }
  if (i < length) PaethByte(cur, prior, i, a0, c0);
}

template <int Bpp>
void UnfilterWithLeft(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length) {
  switch (type) {
    case RowFilterSub: UnfilterSub<Bpp>(cur, length); break;
    case RowFilterAverage: UnfilterAverage<Bpp>(cur, prior, length); break;
    case RowFilterPaeth:
      if constexpr (Bpp == 1) {
        UnfilterPaethBytes(cur, prior, length);
      } else if constexpr (Bpp == 2) {
        UnfilterPaethPairs(cur, prior, length);
      } else {
        UnfilterPaeth<Bpp>(cur, prior, length);
      }
      break;
    // None, Up and the bytes that are no filter type are dealt with before; the row stays as it is.
    default: BrokenInvariant("a left-neighbour unfilter for a type that has none"); break;
  }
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

void Unfilter(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  // None leaves the row as inflated; so do the bytes 5 to 255, which are no filter type (the row
  // functions below refuse a row that has one before it gets here).
  if (type == RowFilterNone || type >= RowFilterTypes) return;
  if (UnfilterWide(type, cur, prior, length, bpp)) return;
  UnfilterScalar(type, cur, prior, length, bpp);
}

PaethForm ChosenPaethForm(int32_t bpp) {
  if (bpp >= 2 && bpp <= 4 && HasSse41()) return PaethFormSse41;
  if (bpp >= 3 && HasSse2()) return PaethFormSse2;
  return PaethFormScalar;
}

const char* PaethFormName(PaethForm form) {
  switch (form) {
    case PaethFormSse41: return "sse4.1";
    case PaethFormSse2: return "sse2";
    default: return "scalar";
  }
}

bool UnfilterWide(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  if (type == RowFilterPaeth) {
    switch (ChosenPaethForm(bpp)) {
      case PaethFormSse41: return UnfilterPaethSse41(cur, prior, length, bpp);
      case PaethFormSse2: return UnfilterSse2(type, cur, prior, length, bpp);
      default: return false;
    }
  }
  return UnfilterSse2(type, cur, prior, length, bpp);
}

void UnfilterScalar(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  if (type == RowFilterNone || type >= RowFilterTypes) return;
  if (type == RowFilterUp) {
    for (int32_t i = 0; i < length; ++i) cur[i] = AddMod256(cur[i], prior[i]);
    return;
  }
  switch (bpp) {
    case 1: UnfilterWithLeft<1>(type, cur, prior, length); break;
    case 2: UnfilterWithLeft<2>(type, cur, prior, length); break;
    case 3: UnfilterWithLeft<3>(type, cur, prior, length); break;
    case 4: UnfilterWithLeft<4>(type, cur, prior, length); break;
    case 6: UnfilterWithLeft<6>(type, cur, prior, length); break;
    default: UnfilterWithLeft<8>(type, cur, prior, length); break;
  }
}

bool UnfilterRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  if (type >= RowFilterTypes) return RefuseFilterType(g);
  RecordFilter(g, type, false);
  Unfilter(type, g->rowBuffer + 1, g->previousRow + 1, g->compressedRowBytes, FilterBytesPerPixel(g));
  return true;
}

bool UnfilterPassRow(PngGlobals* g) {
  const uint8_t type = g->rowBuffer[0];
  if (type >= RowFilterTypes) return RefuseFilterType(g);
  RecordFilter(g, type, true);
  Unfilter(type, g->rowBuffer + 1, g->previousRow + 1, g->passRowBytes, FilterBytesPerPixel(g));
  return true;
}
