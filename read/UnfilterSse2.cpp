// Row reconstruction with SSE2 for the filter whose left-neighbour chain makes the scalar loop
// slowest: Paeth on pixels of 3 to 8 bytes, one whole pixel per step.
//
// The instructions are used only after a run-time check, so the 32-bit build still runs on any x86.
#include <cstring>

#include "read/Reader.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

// One pixel of up to 8 bytes, read and written without touching the bytes beyond it.
// The pixel size is a template argument so that these copies are a move or two, not a call.
template <int Bpp>
__attribute__((target("sse2"))) inline __m128i LoadPixel(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, Bpp);
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
}

template <int Bpp>
__attribute__((target("sse2"))) inline void StorePixel(uint8_t* p, __m128i pixel) {
  uint64_t v = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&v), pixel);
  std::memcpy(p, &v, Bpp);
}

__attribute__((target("sse2"))) inline __m128i Abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__attribute__((target("sse2"))) inline __m128i Select(__m128i mask, __m128i ifSet, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// Paeth in 16-bit lanes: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |(b - c) + (a - c)|.
// b replaces a only when strictly closer, c replaces that only when strictly closer still. The
// first pixel needs no special case: with a = c = 0 the predictor is b.
// `b` is the byte above in 16-bit lanes, `x` the filtered bytes as bytes; answers the
// reconstructed bytes and moves a and c on to this pixel.
__attribute__((target("sse2"))) inline __m128i PaethStep(__m128i& a, __m128i& c, __m128i b, __m128i x,
                                                         __m128i keep) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i toA = _mm_sub_epi16(b, c);
  const __m128i toB = _mm_sub_epi16(a, c);
  __m128i pa = Abs16(toA);
  const __m128i pb = Abs16(toB);
  const __m128i pc = Abs16(_mm_add_epi16(toA, toB));
  __m128i closer = _mm_cmplt_epi16(pb, pa);
  __m128i predictor = Select(closer, b, a);
  pa = _mm_min_epi16(pa, pb);
  closer = _mm_cmplt_epi16(pc, pa);
  predictor = Select(closer, c, predictor);
  // Byte addition wraps modulo 256, as every filter's sum does.
  const __m128i bytes = _mm_add_epi8(x, _mm_and_si128(_mm_packus_epi16(predictor, zero), keep));
  a = _mm_unpacklo_epi8(bytes, zero);
  c = b;
  return bytes;
}

template <int Bpp>
__attribute__((target("sse2"))) void PaethSse2(uint8_t* cur, const uint8_t* prior, int32_t length) {
  const __m128i zero = _mm_setzero_si128();
  // Pixels of 3 or 6 bytes are moved as 4 or 8: the bytes beyond the pixel get a predictor of 0
  // and are written back unchanged. The last pixel, whose spare bytes would lie past the row,
  // is moved exactly.
  constexpr int Wide = Bpp <= 4 ? 4 : 8;
  const __m128i keep = _mm_srli_si128(_mm_set1_epi8(-1), 16 - Bpp);
  __m128i a = zero;
  __m128i c = zero;
  int32_t i = 0;
  for (; i + Wide <= length - Bpp; i += Bpp) {
    __m128i b, x;
    if (Wide == 4) {
      uint32_t bv, xv;
      std::memcpy(&bv, prior + i, 4);
      std::memcpy(&xv, cur + i, 4);
      b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bv)), zero);
      x = _mm_cvtsi32_si128(static_cast<int>(xv));
      const __m128i bytes = PaethStep(a, c, b, x, keep);
      const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(cur + i, &out, 4);
    } else {
      b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(prior + i)), zero);
      x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + i));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + i), PaethStep(a, c, b, x, keep));
    }
  }
  for (; i + Bpp <= length; i += Bpp) {
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(prior + i), zero);
    const __m128i x = LoadPixel<Bpp>(cur + i);
    StorePixel<Bpp>(cur + i, PaethStep(a, c, b, x, keep));
  }
}

bool HasSse2() {
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
}

// Average stays scalar: measured against the vector form, the scalar loop with the pixel size
// known at compile time was faster for every pixel size.
template <int Bpp>
bool UnfilterPixels(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length) {
  if (type != 4) return false;
  PaethSse2<Bpp>(cur, prior, length);
  return true;
}

}  // namespace

bool UnfilterWide(uint8_t type, uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  if (bpp < 3 || length % bpp != 0 || !HasSse2()) return false;
  switch (bpp) {
    case 3: return UnfilterPixels<3>(type, cur, prior, length);
    case 4: return UnfilterPixels<4>(type, cur, prior, length);
    case 6: return UnfilterPixels<6>(type, cur, prior, length);
    case 8: return UnfilterPixels<8>(type, cur, prior, length);
    default: return false;
  }
}

#else

bool UnfilterWide(uint8_t, uint8_t*, const uint8_t*, int32_t, int32_t) { return false; }

#endif
