// The Paeth predictor with SSE4.1, for the reconstruction forms that run after that processor check.
// Only for code that runs after HasSse41() (png/Cpu.h).
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <smmintrin.h>

// Paeth in 16-bit lanes, as Paeth16 (png/PredictorsSse2.h) with one instruction where SSE2 needs
// two or three: |x| is pabsw, and a select by a mask is pblendvb (which reads the top bit of each
// byte; the masks here are whole lanes of ones or zeros). The tie order is PaethPredictor's
// (png/Paeth.h): b replaces a only when strictly closer, c replaces that only when strictly closer
// still.
__attribute__((target("sse4.1"))) inline __m128i Paeth16Sse41(__m128i a, __m128i b, __m128i c) {
  const __m128i toA = _mm_sub_epi16(b, c);  // p - a
  const __m128i toB = _mm_sub_epi16(a, c);  // p - b
  __m128i pa = _mm_abs_epi16(toA);
  const __m128i pb = _mm_abs_epi16(toB);
  const __m128i pc = _mm_abs_epi16(_mm_add_epi16(toA, toB));  // p - c
  const __m128i predictor = _mm_blendv_epi8(a, b, _mm_cmplt_epi16(pb, pa));
  pa = _mm_min_epi16(pa, pb);
  return _mm_blendv_epi8(predictor, c, _mm_cmplt_epi16(pc, pa));
}

#endif
