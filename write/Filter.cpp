// Scanline filters for writing: one fixed type per row, or the adaptive choice of the smallest sum.
#include "frame/Invariant.h"
#include "host/PngFormat.h"
#include "png/Paeth.h"
#include "png/Adam7.h"
#include "write/Writer.h"

namespace {

// Filtered bytes are taken modulo 256 on purpose.
inline uint8_t SubMod256(int x, int predictor) { return static_cast<uint8_t>(x - predictor); }

// The magnitude of a filtered byte read as a signed value.
inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

// Writes the row's filter type into its first byte and filters the bytes after it.
void FilterBuffer(PngGlobals* g, uint8_t* buffer, int32_t length) {
  const int32_t bpp = FilterBytesPerPixel(g);
  const uint8_t* prior = g->previousRow + 1;
  uint8_t type = g->rowFilter;
  if (type == FilterAdaptive) type = ChooseFilter(buffer + 1, prior, length, bpp);
  if (type >= RowFilterTypes) {
    // Never a filter byte that readers refuse: the row goes out unfiltered.
    BrokenInvariant("a row filter choice that write start did not settle");
    type = RowFilterNone;
  }
  buffer[0] = type;
  ApplyFilter(type, buffer + 1, prior, length, bpp);
}

}  // namespace

void AddFilterSums(const uint8_t* row, const uint8_t* prior, int32_t from, int32_t to, int32_t bpp,
                   uint32_t sums[5]) {
  for (int32_t i = from; i < to; ++i) {
    const int x = row[i];
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    sums[0] += Magnitude(static_cast<uint8_t>(x));
    sums[1] += Magnitude(SubMod256(x, a));
    sums[2] += Magnitude(SubMod256(x, b));
    sums[3] += Magnitude(SubMod256(x, (a + b) / 2));
    sums[4] += Magnitude(SubMod256(x, PaethPredictor(a, b, c)));
  }
}

uint8_t SmallestSum(const uint32_t sums[5]) {
  uint8_t best = RowFilterNone;
  for (uint8_t type = RowFilterSub; type <= RowFilterPaeth; ++type)
    if (sums[type] < sums[best]) best = type;
  return best;
}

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

uint8_t ChooseFilter(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  uint8_t type = RowFilterNone;
  if (ChooseFilterWide(row, prior, length, bpp, &type)) return type;
  return ChooseFilterScalar(row, prior, length, bpp);
}

void ApplyFilter(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length, int32_t bpp) {
  if (!ApplyFilterWide(type, row, prior, length, bpp)) ApplyFilterScalar(type, row, prior, length, bpp);
}

void SettleRowFilter(PngGlobals* g) {
  PngFileInfo* info = FileInfo(g);
  // No choice made (FilterUnset), or a filter type above 4 recorded from a file, which would
  // become a filter byte that no reader accepts: the rows go out unfiltered.
  if (info->filterChoice > FilterAdaptive) info->filterChoice = FilterNone;
  g->rowFilter = info->filterChoice;
}

void FilterRow(PngGlobals* g) { FilterBuffer(g, g->rowBuffer, g->compressedRowBytes); }

void FilterPassRow(PngGlobals* g) { FilterBuffer(g, g->hostRowBuffer, g->passRowBytes); }
