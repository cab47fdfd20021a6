// The writer's scanline filters with SSE2: the five sums for the adaptive choice and the forward
// filters, sixteen bytes at a time for pixels of 1 to 4 bytes: the writer's SSE2 forms.
//
// Filtering forward depends only on unfiltered bytes, so a block of sixteen needs no chain from
// the block before it: x is the block, a the same sixteen bytes one pixel to the left, b the block
// above and c the block above one pixel to the left. The first block takes a and c by shifting x
// and b one pixel up, which fills the first pixel with the zeros it must have. What is left after
// the last whole block goes through the scalar pieces, so the answers are those of the scalar
// code byte for byte.
//
// The instructions are used only after a run-time check, so the 32-bit build still runs on any x86.
#include "host/PngFormat.h"
#include "frame/Invariant.h"
#include "png/PredictorsSse2.h"
#include "write/Writer.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

constexpr int32_t kBlock = 16;

__attribute__((target("sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The neighbours of one block of sixteen bytes.
struct Block {
  __m128i x, a, b, c;
};

// The predictor is always one of a, b, c, so packing it back to bytes loses nothing.
__attribute__((target("sse2"))) inline __m128i PaethPredictorBytes(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
  const __m128i high = Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// The first block: a and c are x and b one pixel further on, with zeros for the first pixel.
template <int Bpp>
__attribute__((target("sse2"))) inline Block FirstBlock(const uint8_t* row, const uint8_t* prior) {
  const __m128i x = Load(row);
  const __m128i b = Load(prior);
  return {x, _mm_slli_si128(x, Bpp), b, _mm_slli_si128(b, Bpp)};
}

template <int Bpp>
__attribute__((target("sse2"))) inline Block BlockAt(const uint8_t* row, const uint8_t* prior, int32_t i) {
  return {Load(row + i), Load(row + i - Bpp), Load(prior + i), Load(prior + i - Bpp)};
}

// The magnitude of each filtered byte read as signed is min(v, 256 - v), and 256 - v is 0 - v
// modulo 256; the sum of the sixteen lands in the two 64-bit halves.
__attribute__((target("sse2"))) inline __m128i SumOfMagnitudes(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

// Each lane sums at most 128 a byte of a row of at most kMaxRowBytes (65535) bytes: below 2^23, so
// the 32-bit lanes never wrap (AddFilterSums).
__attribute__((target("sse2"))) inline void AddBlockSums(__m128i sums[5], const Block& n) {
  sums[0] = _mm_add_epi32(sums[0], SumOfMagnitudes(n.x));
  sums[1] = _mm_add_epi32(sums[1], SumOfMagnitudes(_mm_sub_epi8(n.x, n.a)));
  sums[2] = _mm_add_epi32(sums[2], SumOfMagnitudes(_mm_sub_epi8(n.x, n.b)));
  sums[3] = _mm_add_epi32(sums[3], SumOfMagnitudes(_mm_sub_epi8(n.x, AveragePredictor(n.a, n.b))));
  sums[4] = _mm_add_epi32(sums[4], SumOfMagnitudes(_mm_sub_epi8(n.x, PaethPredictorBytes(n.a, n.b, n.c))));
}

// Needs at least one whole block.
template <int Bpp>
__attribute__((target("sse2"))) uint8_t ChooseSse2(const uint8_t* row, const uint8_t* prior, int32_t length) {
  __m128i sums[5];
  for (__m128i& s : sums) s = _mm_setzero_si128();
  AddBlockSums(sums, FirstBlock<Bpp>(row, prior));
  int32_t i = kBlock;
  for (; i + kBlock <= length; i += kBlock) AddBlockSums(sums, BlockAt<Bpp>(row, prior, i));
  uint32_t totals[5];
  for (int type = 0; type < 5; ++type)
    totals[type] = static_cast<uint32_t>(_mm_cvtsi128_si32(sums[type])) +
                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums[type], 8)));
  AddFilterSums(row, prior, i, length, Bpp, totals);
  return SmallestSum(totals);
}

// In place from the end backwards: the bytes after the last whole block first, then the blocks
// from the last to the first. Each block loads everything it needs before it stores, and the
// bytes one pixel to the left of it belong to blocks not yet filtered. No load overlaps a store
// made before it, so none waits for one.
template <int Bpp, typename Predict>
__attribute__((target("sse2"))) void ApplySse2(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length,
                                               Predict predict) {
  const int32_t end = length / kBlock * kBlock;
  ApplyFilterRange(type, row, prior, end, length, Bpp);
  for (int32_t i = end - kBlock; i >= kBlock; i -= kBlock) {
    const Block n = BlockAt<Bpp>(row, prior, i);
    Store(row + i, _mm_sub_epi8(n.x, predict(n)));
  }
  const Block n = FirstBlock<Bpp>(row, prior);
  Store(row, _mm_sub_epi8(n.x, predict(n)));
}

// The predictor of each filter type for a block. Plain structs rather than lambdas: a lambda
// without captures also converts to a function pointer, whose invoker is compiled without SSE2.
struct SubOf {
  __attribute__((target("sse2"))) __m128i operator()(const Block& n) const { return n.a; }
};
struct UpOf {
  __attribute__((target("sse2"))) __m128i operator()(const Block& n) const { return n.b; }
};
struct AverageOf {
  __attribute__((target("sse2"))) __m128i operator()(const Block& n) const { return AveragePredictor(n.a, n.b); }
};
struct PaethOf {
  __attribute__((target("sse2"))) __m128i operator()(const Block& n) const {
    return PaethPredictorBytes(n.a, n.b, n.c);
  }
};

template <int Bpp>
__attribute__((target("sse2"))) bool ApplyPixels(uint8_t type, uint8_t* row, const uint8_t* prior, int32_t length) {
  switch (type) {
    case RowFilterSub: ApplySse2<Bpp>(type, row, prior, length, SubOf()); return true;
    case RowFilterUp: ApplySse2<Bpp>(type, row, prior, length, UpOf()); return true;
    case RowFilterAverage: ApplySse2<Bpp>(type, row, prior, length, AverageOf()); return true;
    case RowFilterPaeth: ApplySse2<Bpp>(type, row, prior, length, PaethOf()); return true;
    default: return false;
  }
}

}  // namespace

// The entries the writer's table of forms names. A row shorter than one block is all left over.
template <int Bpp>
uint8_t ChooseFilterSse2(const uint8_t* row, const uint8_t* prior, int32_t length, int32_t) {
  if (length < kBlock) return ChooseFilterScalar(row, prior, length, Bpp);
  return ChooseSse2<Bpp>(row, prior, length);
}

template <int Bpp, uint8_t Type>
void ApplyFilterSse2(uint8_t* row, const uint8_t* prior, int32_t length, int32_t) {
  if (length < kBlock) {
    ApplyFilterRange(Type, row, prior, 0, length, Bpp);
  } else if (!ApplyPixels<Bpp>(Type, row, prior, length)) {
    BrokenInvariant("an SSE2 filter for a type that has none");
  }
}

#define FILTER_INSTANCES(B)                                                                  \
  template uint8_t ChooseFilterSse2<B>(const uint8_t*, const uint8_t*, int32_t, int32_t);                \
  template void ApplyFilterSse2<B, RowFilterSub>(uint8_t*, const uint8_t*, int32_t, int32_t);            \
  template void ApplyFilterSse2<B, RowFilterUp>(uint8_t*, const uint8_t*, int32_t, int32_t);             \
  template void ApplyFilterSse2<B, RowFilterAverage>(uint8_t*, const uint8_t*, int32_t, int32_t);        \
  template void ApplyFilterSse2<B, RowFilterPaeth>(uint8_t*, const uint8_t*, int32_t, int32_t);
FILTER_INSTANCES(1)
FILTER_INSTANCES(2)
FILTER_INSTANCES(3)
FILTER_INSTANCES(4)
#undef FILTER_INSTANCES

#endif
