// Scanline filters for writing: one fixed type per row, or the adaptive choice of the smallest sum.
#include "frame/Invariant.h"
#include "host/PngFormat.h"
#include "png/Adam7.h"
#include "png/Cpu.h"
#include "png/Paeth.h"
#include "write/Writer.h"

namespace {

// Filtered bytes are taken modulo 256 on purpose.
inline uint8_t SubMod256(int x, int predictor) { return static_cast<uint8_t>(x - predictor); }

// The magnitude of a filtered byte read as a signed value.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

void ApplyWith(const FilterForms& forms, uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length,
               int32_t bpp) {
  if (type == RowFilterNone) return;
  if (type >= RowFilterTypes) {
    // FilterBuffer never writes another type; the row would go out unfiltered.
    BrokenInvariant("filtering with a byte that is no filter type");
    return;
  }
  forms.apply[type](row, prior, length, bpp);
}

// Writes the row's filter type into its first byte and filters the bytes after it.
void FilterBuffer(PngGlobals* g, uint8_t* buffer, int32_t length) {
  const int32_t bpp = FilterBytesPerPixel(g);
  const uint8_t* prior = g->previousRow + 1;
  const FilterForms& forms = FilterFormsAt(g->rowForms);
  uint8_t type = g->rowFilter;
  if (type == FilterAdaptive) type = forms.choose(buffer + 1, prior, length, bpp);
  if (type >= RowFilterTypes) {
    // Never a filter byte that readers refuse: the row goes out unfiltered.
    BrokenInvariant("a row filter choice that write start did not settle");
    type = RowFilterNone;
  }
  buffer[0] = type;
  ApplyWith(forms, type, buffer + 1, prior, length, bpp);
}

}  // namespace

// Each byte adds at most 128 to a sum, and a row holds at most kMaxRowBytes (65535) bytes: a
// row's sums stay below 2^23.
void AddFilterSums(const uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp,
                   uint32_t sums[5]) {
  for (int32_t i = from; i < to; ++i) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    // A byte of 250 counts as 6, since it stands for -6.
    sums[0] += Magnitude(static_cast<uint8_t>(x));
    sums[1] += Magnitude(SubMod256(x, a));
    sums[2] += Magnitude(SubMod256(x, b));
    sums[3] += Magnitude(SubMod256(x, (a + b) / 2));
    sums[4] += Magnitude(SubMod256(x, PaethPredictor(a, b, c)));
  }
}

// The strict comparison gives ties to the lower type: sums of 40, 30, 30, 50, 60 choose
// RowFilterSub.
uint8_t SmallestSum(const uint32_t sums[5]) {
  uint8_t best = RowFilterNone;
  for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type)
    if (sums[type] < sums[best]) best = type;
  return best;
}

// With one byte per pixel, Sub turns 10, 12, 15 into 10, 2, 3; going forwards, the last would be
// 15 - 2 = 13.
void ApplyFilterRange(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp) {
  // From the end backwards, so that every left neighbour is still unfiltered when it is used.
  switch (type) {
    case RowFilterSub:
      for (int32_t i = to - 1; i >= from; --i) row[i] = SubMod256(row[i], i >= bpp ? row[i - bpp] : 0);
      break;
    case RowFilterUp:
      for (int32_t i = to - 1; i >= from; --i) row[i] = SubMod256(row[i], prior[i]);
      break;
    case RowFilterAverage:
      for (int32_t i = to - 1; i >= from; --i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        row[i] = SubMod256(row[i], (a + prior[i]) / 2);
      }
      break;
    case RowFilterPaeth:
      for (int32_t i = to - 1; i >= from; --i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int c = i >= bpp ? prior[i - bpp] : 0;
        row[i] = SubMod256(row[i], PaethPredictor(a, prior[i], c));
      }
      break;
    case RowFilterNone: break;
    // FilterBuffer never writes another type; the row would go out unfiltered.
    default: BrokenInvariant("filtering with a byte that is no filter type"); break;
  }
}

uint8_t ChooseFilterScalar(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  uint32_t sums[5] = {0, 0, 0, 0, 0};
  AddFilterSums(row, prior, 0, length, bpp, sums);
  return SmallestSum(sums);
}

void ApplyFilterScalar(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  ApplyFilterRange(type, row, prior, 0, length, bpp);
}

template <uint8_t Type>
void ApplyFilterTypeScalar(uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  ApplyFilterRange(Type, row, prior, 0, length, bpp);
}

namespace {

// The forms of the writer's filters by instruction set and pixel size: the one table write start
// takes a save's forms from. SSE2 filters sixteen bytes at a time on the pixels the writer makes.
constexpr FilterForms kScalarForms = {
    ChooseFilterScalar,
    {nullptr, ApplyFilterTypeScalar<RowFilterSub>, ApplyFilterTypeScalar<RowFilterUp>,
     ApplyFilterTypeScalar<RowFilterAverage>, ApplyFilterTypeScalar<RowFilterPaeth>},
    FormScalar,
    {FormNone, FormScalar, FormScalar, FormScalar, FormScalar}};

#if defined(__i386__) || defined(__x86_64__)
template <int Bpp>
constexpr FilterForms Sse2Forms() {
  return {ChooseFilterSse2<Bpp>,
          {nullptr, ApplyFilterSse2<Bpp, RowFilterSub>, ApplyFilterSse2<Bpp, RowFilterUp>,
           ApplyFilterSse2<Bpp, RowFilterAverage>, ApplyFilterSse2<Bpp, RowFilterPaeth>},
          FormSse2,
          {FormNone, FormSse2, FormSse2, FormSse2, FormSse2}};
}
#define SSE2_FORMS(B) Sse2Forms<B>()
#else
#define SSE2_FORMS(B) kScalarForms
#endif

const FilterForms kFilterForms[CpuLevels][kFilterPixelSizes] = {
    // CpuScalar: 1, 2, 3, 4 bytes and any other size
    {kScalarForms, kScalarForms, kScalarForms, kScalarForms, kScalarForms},
    // CpuSse2
    {SSE2_FORMS(1), SSE2_FORMS(2), SSE2_FORMS(3), SSE2_FORMS(4), kScalarForms},
    // CpuSse41: nothing of SSE4.1's helps a filter that has no chain
    {SSE2_FORMS(1), SSE2_FORMS(2), SSE2_FORMS(3), SSE2_FORMS(4), kScalarForms},
};
#undef SSE2_FORMS

}  // namespace

uint8_t FilterFormsIndex(CpuLevel level, int32_t bpp) {
  const int row = level < CpuLevels ? level : CpuScalar;
  const int column = bpp >= 1 && bpp <= 4 ? bpp - 1 : kFilterPixelSizes - 1;
  return static_cast<uint8_t>(row * kFilterPixelSizes + column);
}

const FilterForms& FilterFormsAt(uint8_t index) {
  if (index >= CpuLevels * kFilterPixelSizes) {
    BrokenInvariant("an index past the table of filter forms");
    index = 0;
  }
  return kFilterForms[index / kFilterPixelSizes][index % kFilterPixelSizes];
}

uint8_t ChooseFilter(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  return FilterFormsAt(FilterFormsIndex(ProcessorLevel(), bpp)).choose(row, prior, length, bpp);
}

void ApplyFilter(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  ApplyWith(FilterFormsAt(FilterFormsIndex(ProcessorLevel(), bpp)), type, row, prior, length, bpp);
}

void SettleRowFilter(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  // No choice made (FilterUnset), or a filter type above 4 recorded from a file, which would
  // become a filter byte that no reader accepts: the rows go out unfiltered.
  if (info->filterChoice > FilterAdaptive) info->filterChoice = FilterNone;
  g->rowFilter = info->filterChoice;
  // The save's forms, once for all its rows.
  g->rowForms = FilterFormsIndex(ProcessorLevel(), FilterBytesPerPixel(g));
}

template void ApplyFilterTypeScalar<RowFilterSub>(uint8_t*, const uint8_t*, int32_t, int32_t);
template void ApplyFilterTypeScalar<RowFilterUp>(uint8_t*, const uint8_t*, int32_t, int32_t);
template void ApplyFilterTypeScalar<RowFilterAverage>(uint8_t*, const uint8_t*, int32_t, int32_t);
template void ApplyFilterTypeScalar<RowFilterPaeth>(uint8_t*, const uint8_t*, int32_t, int32_t);

void FilterRow(PngGlobals* g) { FilterBuffer(g, g->rowBuffer, g->compressedRowBytes); }

// Needs passRowBytes already set for the current pass, as WritePassRow does before calling.
void FilterPassRow(PngGlobals* g) { FilterBuffer(g, g->hostRowBuffer, g->passRowBytes); }
