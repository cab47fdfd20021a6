// Sample unpacking with SSE2: 2- and 4-bit samples spread to a byte each (scaled for gray), and
// 16-bit samples cut to their high byte, sixteen input bytes per step.
//
// The instructions are used only after a run-time check, so the 32-bit build still runs on any x86.
#include "png/Cpu.h"
#include "read/Reader.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

__attribute__((target("sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Samples below 16 shifted within 16-bit lanes never cross into the neighbouring byte, so the
// scaling of gray (17 for 4 bits, 85 for 2 bits: the sample's bits repeated) is shifts and ors.
__attribute__((target("sse2"))) int32_t SpreadNibbles(const uint8_t* in, uint8_t* out, int32_t inputBytes,
                                                      bool gray) {
  const __m128i low = _mm_set1_epi8(0x0F);
  int32_t i = 0;
  for (; i + 16 <= inputBytes; i += 16) {
    const __m128i x = Load(in + i);
    __m128i first = _mm_and_si128(_mm_srli_epi16(x, 4), low);
    __m128i second = _mm_and_si128(x, low);
    if (gray) {
      first = _mm_or_si128(first, _mm_slli_epi16(first, 4));
      second = _mm_or_si128(second, _mm_slli_epi16(second, 4));
    }
    Store(out + 2 * i, _mm_unpacklo_epi8(first, second));
    Store(out + 2 * i + 16, _mm_unpackhi_epi8(first, second));
  }
  return i;
}

__attribute__((target("sse2"))) int32_t SpreadPairs(const uint8_t* in, uint8_t* out, int32_t inputBytes, bool gray) {
  const __m128i three = _mm_set1_epi8(3);
  int32_t i = 0;
  for (; i + 16 <= inputBytes; i += 16) {
    const __m128i x = Load(in + i);
    __m128i s[4] = {_mm_and_si128(_mm_srli_epi16(x, 6), three), _mm_and_si128(_mm_srli_epi16(x, 4), three),
                    _mm_and_si128(_mm_srli_epi16(x, 2), three), _mm_and_si128(x, three)};
    if (gray) {
      for (__m128i& v : s) {
        v = _mm_or_si128(v, _mm_slli_epi16(v, 2));
        v = _mm_or_si128(v, _mm_slli_epi16(v, 4));
      }
    }
    // Samples 0 and 1 of each byte side by side, then 2 and 3, then the four together.
    const __m128i front0 = _mm_unpacklo_epi8(s[0], s[1]), front1 = _mm_unpackhi_epi8(s[0], s[1]);
    const __m128i back0 = _mm_unpacklo_epi8(s[2], s[3]), back1 = _mm_unpackhi_epi8(s[2], s[3]);
    Store(out + 4 * i, _mm_unpacklo_epi16(front0, back0));
    Store(out + 4 * i + 16, _mm_unpackhi_epi16(front0, back0));
    Store(out + 4 * i + 32, _mm_unpacklo_epi16(front1, back1));
    Store(out + 4 * i + 48, _mm_unpackhi_epi16(front1, back1));
  }
  return i;
}

__attribute__((target("sse2"))) int32_t HighBytes(const uint8_t* in, uint8_t* out, int32_t outputBytes) {
  const __m128i firstOfPair = _mm_set1_epi16(0x00FF);
  int32_t i = 0;
  for (; i + 16 <= outputBytes; i += 16) {
    const __m128i a = _mm_and_si128(Load(in + 2 * i), firstOfPair);
    const __m128i b = _mm_and_si128(Load(in + 2 * i + 16), firstOfPair);
    Store(out + i, _mm_packus_epi16(a, b));
  }
  return i;
}

}  // namespace

int32_t UnpackLowDepthSse2(uint8_t depth, bool gray, const uint8_t* in, uint8_t* out, int32_t inputBytes) {
  if (!HasSse2()) return 0;
  if (depth == 4) return SpreadNibbles(in, out, inputBytes, gray);
  if (depth == 2) return SpreadPairs(in, out, inputBytes, gray);
  return 0;
}

int32_t CutToHighBytesSse2(const uint8_t* in, uint8_t* out, int32_t outputBytes) {
  return HasSse2() ? HighBytes(in, out, outputBytes) : 0;
}

#else

int32_t UnpackLowDepthSse2(uint8_t, bool, const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t CutToHighBytesSse2(const uint8_t*, uint8_t*, int32_t) { return 0; }

#endif
