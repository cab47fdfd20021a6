// The filter predictors with SSE2, shared by the reader's reconstruction and the writer's filters.
// Only for code that runs after the processor check (png/Cpu.h).
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

__attribute__((target("sse2"))) inline __m128i Abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__attribute__((target("sse2"))) inline __m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// Average: the byte-wise rounded-up mean less the bit it rounded up, which is floor((a + b) / 2)
// without leaving 8 bits.
__attribute__((target("sse2"))) inline __m128i AveragePredictor(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Paeth in 16-bit lanes: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|.
// b replaces a only when strictly closer, c replaces that only when strictly closer still, the
// tie order of PaethPredictor (png/Paeth.h).
__attribute__((target("sse2"))) inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i toA = _mm_sub_epi16(b, c);
  const __m128i toB = _mm_sub_epi16(a, c);
  __m128i pa = Abs16(toA);
  const __m128i pb = Abs16(toB);
  const __m128i pc = Abs16(_mm_add_epi16(toA, toB));
  const __m128i predictor = Select(_mm_cmplt_epi16(pb, pa), b, a);
  pa = _mm_min_epi16(pa, pb);
  return Select(_mm_cmplt_epi16(pc, pa), c, predictor);
}

#endif
