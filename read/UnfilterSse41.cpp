// Paeth reconstruction with SSE4.1 on pixels of 2, 3 and 4 bytes, one whole pixel per step.
//
// This file alone is compiled for SSE4.1, and only reached after the processor check. It therefore
// includes nothing that defines an inline function the rest of the plug-in shares (the reader's
// header, the globals): such a function would be compiled here with SSE4.1 instructions, and the
// linker could keep this copy for every caller, older processors included. What it defines of its
// own sits in an unnamed namespace.
#include "read/UnfilterSse41.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <smmintrin.h>

#include "png/PredictorsSse41.h"

namespace {

inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One Paeth step on a pixel of up to 4 bytes in the low bytes of `b` (above) and `x` (filtered).
// a and c stay in 16-bit lanes from one pixel to the next, so that the chain holds no packing, and
// |b - c| does not depend on a and is off that chain. The first pixel needs no special case: with
// a = c = 0 the predictor is b. Answers the reconstructed bytes in the low 4 bytes; the lanes past
// the pixel carry bytes of the next pixel through the same arithmetic and never reach the pixel's
// own lanes.
inline uint32_t PaethStep(__m128i& a, __m128i& c, uint32_t above, uint32_t filtered) {
  const __m128i b = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(above)));
  const __m128i x = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(filtered)));
  // The sum wraps modulo 256, as every filter's sum does: both terms have a zero high byte in every
  // lane, so a byte-wise addition gives the low byte of the sum and leaves the high one zero, in one
  // instruction on the chain instead of an addition and a mask.
  a = _mm_add_epi8(x, Paeth16Sse41(a, b, c));
  c = b;
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
}

// Every pixel is moved as 4 bytes while the next pixel's 4 bytes lie in the row: for pixels of 2
// and 3 bytes the spare bytes written are the next pixel's first ones, which were read before this
// pixel is written (a read that overlaps a narrower earlier write would wait for that write to
// reach the cache, which costs more than the step), and after the loop the row's own bytes are put
// back where the last spare bytes went. The pixels left at the end are moved exactly.
template <int Bpp>
void PaethRow(uint8_t* cur, const uint8_t* prior, int32_t length) {
  static_assert(Bpp >= 2 && Bpp <= 4, "pixels of 2 to 4 bytes");
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  int32_t i = 0;
  if (length >= Bpp + 4) {
    uint32_t x = Load4(cur);
    for (; i + Bpp + 4 <= length; i += Bpp) {
      const uint32_t next = Load4(cur + i + Bpp);
      Store4(cur + i, PaethStep(a, c, Load4(prior + i), x));
      x = next;
    }
    // The 4 - Bpp spare bytes of the last store begin the pixel at i: its filtered bytes are in x.
    if (Bpp < 4) std::memcpy(cur + i, &x, 4 - Bpp);
  }
  for (; i + Bpp <= length; i += Bpp) {
    uint32_t above = 0, filtered = 0;
    std::memcpy(&above, prior + i, Bpp);
    std::memcpy(&filtered, cur + i, Bpp);
    const uint32_t out = PaethStep(a, c, above, filtered);
    std::memcpy(cur + i, &out, Bpp);
  }
}

}  // namespace

bool UnfilterPaethSse41(uint8_t* cur, const uint8_t* prior, int32_t length, int32_t bpp) {
  if (bpp < 2 || bpp > 4 || length % bpp != 0) return false;
  switch (bpp) {
    case 2: PaethRow<2>(cur, prior, length); break;
    case 3: PaethRow<3>(cur, prior, length); break;
    default: PaethRow<4>(cur, prior, length); break;
  }
  return true;
}

#else

bool UnfilterPaethSse41(uint8_t*, const uint8_t*, int32_t, int32_t) { return false; }

#endif
