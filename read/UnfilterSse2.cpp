// Row reconstruction with SSE2: Up sixteen bytes at a time for any pixel size, Sub as running
// sums over blocks of sixteen bytes for pixels of 1, 2, 4 and 8 bytes, and the filters with a
// left-neighbour chain (Sub on 3 and 6 bytes, Average, Paeth) on pixels of 3 to 8 bytes, one whole
// pixel per step, so that the chain runs through one register instead of through memory; Average
// and Paeth also on rows side by side (read/UnfilterRows.h).
//
// The instructions are used only after a run-time check, so the 32-bit build still runs on any x86.
#include <cstring>

#include "png/PredictorsSse2.h"
#include "read/UnfilterForms.h"
#include "read/UnfilterRows.h"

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

// Paeth with a and c kept in 16-bit lanes from one pixel to the next, so that the chain from one
// pixel to the next holds no packing; |b - c| does not depend on a and is off that chain. The
// first pixel needs no special case: with a = c = 0 the predictor is b.
// `b` and `x` are the byte above and the filtered bytes as bytes; answers the reconstructed bytes.
__attribute__((target("sse2"))) inline __m128i PaethStep(__m128i& a, __m128i& c, __m128i b, __m128i x) {
  const __m128i zero = _mm_setzero_si128();
  b = _mm_unpacklo_epi8(b, zero);
  // The sum wraps modulo 256, as every filter's sum does: both terms have a zero high byte in every
  // lane, so a byte-wise addition gives the low byte of the sum and leaves the high one zero, in one
  // instruction on the chain instead of an addition and a mask.
  a = _mm_add_epi8(_mm_unpacklo_epi8(x, zero), Paeth16(a, b, c));
  c = b;
  return _mm_packus_epi16(a, zero);
}

__attribute__((target("sse2"))) inline __m128i AverageStep(__m128i& a, __m128i b, __m128i x) {
  a = _mm_add_epi8(x, AveragePredictor(a, b));
  return a;
}

// The pixel loop shared by the three chained filters. step(b, x) answers the reconstructed pixel
// in its low Bpp bytes; b is the pixel above, x the filtered pixel, both in the low bytes. Only
// the low Bpp bytes of an answer end up in the row, so what the steps leave in the other lanes
// does not matter (it stays in lanes of its own and never reaches the low ones).
//
// Pixels of 4 and 8 bytes are moved one at a time. A read that overlaps a narrower earlier write
// waits for that write to reach the cache, which costs more than the whole filter, so pixels of
// 3 and 6 bytes go one of two ways: one at a time as 4 or 8 bytes with the next pixel read before
// this one is written (the spare bytes written are of no use and are put back at the end), or,
// with Blocks, in blocks of 12 bytes read as 16 and written exactly, which suits a step short
// enough for four in a row to stay in registers. The pixels left at the end of the row are moved
// one at a time, exactly.
template <int Bpp, bool Blocks, typename Step>
__attribute__((target("sse2"))) inline void PixelLoop(uint8_t* cur, const uint8_t* prior, int32_t length, Step step) {
  int32_t i = 0;
  if (Bpp == 4) {
    for (; i + 4 <= length; i += 4) {
      uint32_t bv, xv;
      std::memcpy(&bv, prior + i, 4);
      std::memcpy(&xv, cur + i, 4);
      const __m128i bytes = step(_mm_cvtsi32_si128(static_cast<int>(bv)), _mm_cvtsi32_si128(static_cast<int>(xv)));
      const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(cur + i, &out, 4);
    }
  } else if (Bpp == 8) {
    for (; i + 8 <= length; i += 8) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prior + i));
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + i));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + i), step(b, x));
    }
  } else if (!Blocks && Bpp == 3) {
    // Each pixel is moved as 4 bytes; the spare byte is the next pixel's first, written back as it
    // was. The next pixel is read before this one is written, so that no read waits for an
    // overlapping write.
    uint32_t xv = 0;
    if (length >= 4) std::memcpy(&xv, cur, 4);
    for (; i + 7 <= length; i += 3) {
      uint32_t bv, next;
      std::memcpy(&bv, prior + i, 4);
      std::memcpy(&next, cur + i + 3, 4);
      const __m128i bytes = step(_mm_cvtsi32_si128(static_cast<int>(bv)), _mm_cvtsi32_si128(static_cast<int>(xv)));
      const uint32_t out = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(cur + i, &out, 4);
      xv = next;
    }
    // The spare byte of the last pixel written holds no pixel of its own: put the row's byte back
    // for the pixels that follow.
    if (i > 0) cur[i] = static_cast<uint8_t>(xv);
  } else if (!Blocks && Bpp == 6) {
    // The same with pixels moved as 8 bytes.
    __m128i x = length >= 8 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur)) : _mm_setzero_si128();
    for (; i + 14 <= length; i += 6) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(prior + i));
      const __m128i next = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + i + 6));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + i), step(b, x));
      x = next;
    }
    if (i > 0) {
      const uint16_t spare = static_cast<uint16_t>(_mm_cvtsi128_si32(x));
      std::memcpy(cur + i, &spare, 2);
    }
  } else {
    const __m128i keep = _mm_srli_si128(_mm_set1_epi8(-1), 16 - Bpp);
    for (; i + 16 <= length; i += 12) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
      __m128i out = _mm_and_si128(step(b, x), keep);
      b = _mm_srli_si128(b, Bpp);
      x = _mm_srli_si128(x, Bpp);
      out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(step(b, x), keep), Bpp));
      if (Bpp == 3) {
        b = _mm_srli_si128(b, 3);
        x = _mm_srli_si128(x, 3);
        out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(step(b, x), keep), 6));
        b = _mm_srli_si128(b, 3);
        x = _mm_srli_si128(x, 3);
        out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(step(b, x), keep), 9));
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cur + i), out);
      const uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
      std::memcpy(cur + i + 8, &high, 4);
    }
  }
  for (; i + Bpp <= length; i += Bpp) StorePixel<Bpp>(cur + i, step(LoadPixel<Bpp>(prior + i), LoadPixel<Bpp>(cur + i)));
}

// The bytes of a last part pixel, one by one, with the left neighbours already reconstructed. The
// reader's rows are whole pixels; other callers may pass any length.
template <int Bpp, typename Predict>
inline void PartPixel(uint8_t* cur, const uint8_t* prior, int32_t length, Predict predict) {
  PartPixelBytes<Bpp>(cur, prior, length / Bpp * Bpp, length, predict);
}

int AverageOfBytes(int a, int b, int) { return (a + b) / 2; }
int LeftOfBytes(int a, int, int) { return a; }

// The steps of the rows side by side (read/UnfilterRows.h). Paeth in 16-bit lanes, as PaethStep;
// Average on the bytes themselves, as AverageStep.
struct PaethLanes {
  __attribute__((target("sse2"))) static __m128i ToLanes(__m128i bytes) {
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  }
  __attribute__((target("sse2"))) static __m128i Step(__m128i a, __m128i b, __m128i c, __m128i x) {
    return _mm_add_epi8(x, Paeth16(a, b, c));
  }
  __attribute__((target("sse2"))) static __m128i ToBytes(__m128i lanes) { return _mm_packus_epi16(lanes, lanes); }
  static int Predict(int a, int b, int c) { return PaethOfBytes(a, b, c); }
};

struct AverageBytes {
  __attribute__((target("sse2"))) static __m128i ToLanes(__m128i bytes) { return bytes; }
  __attribute__((target("sse2"))) static __m128i Step(__m128i a, __m128i b, __m128i, __m128i x) {
    return _mm_add_epi8(x, AveragePredictor(a, b));
  }
  __attribute__((target("sse2"))) static __m128i ToBytes(__m128i bytes) { return bytes; }
  static int Predict(int a, int b, int c) { return AverageOfBytes(a, b, c); }
};

// Pixels of up to 4 bytes move through integer registers, wider ones through vector registers.
template <int Bpp>
using MoveOf = typename std::conditional<(Bpp <= 4), Move4, Move8>::type;

template <int Bpp>
__attribute__((target("sse2"))) void PaethRow(uint8_t* cur, const uint8_t* prior, int32_t length) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  PixelLoop<Bpp, false>(cur, prior, length,
                        [&](__m128i b, __m128i x) __attribute__((target("sse2"))) { return PaethStep(a, c, b, x); });
  PartPixel<Bpp>(cur, prior, length, PaethOfBytes);
}

template <int Bpp>
__attribute__((target("sse2"))) void AverageRow(uint8_t* cur, const uint8_t* prior, int32_t length) {
  __m128i a = _mm_setzero_si128();
  PixelLoop<Bpp, false>(cur, prior, length,
                        [&](__m128i b, __m128i x) __attribute__((target("sse2"))) { return AverageStep(a, b, x); });
  PartPixel<Bpp>(cur, prior, length, AverageOfBytes);
}

// Four rows side by side on pixels of up to 4 bytes, two on wider ones, whose pixels fill a whole
// register in 16-bit lanes: more would not fit the eight vector registers of 32-bit x86.
template <int Bpp>
__attribute__((target("sse2"))) void PaethRows(uint8_t* first, int32_t stride, int32_t count,
                                                           const uint8_t* prior, int32_t length) {
  RowsInGroups<Bpp, (Bpp <= 4 ? 4 : 2), PaethLanes, MoveOf<Bpp>>(first, stride, count, prior, length);
}

template <int Bpp>
__attribute__((target("sse2"))) void AverageRows(uint8_t* first, int32_t stride, int32_t count,
                                                             const uint8_t* prior, int32_t length) {
  RowsInGroups<Bpp, 4, AverageBytes, MoveOf<Bpp>>(first, stride, count, prior, length);
}

template <int Bpp>
__attribute__((target("sse2"))) void SubPixels(uint8_t* cur, const uint8_t* prior, int32_t length) {
  __m128i a = _mm_setzero_si128();
  // Sub's step is a single addition, short enough that four of them to a register of 12 bytes beat
  // the pixel-by-pixel reads.
  PixelLoop<Bpp, true>(cur, prior, length,
                       [&](__m128i, __m128i x) __attribute__((target("sse2"))) { return a = _mm_add_epi8(x, a); });
  PartPixel<Bpp>(cur, prior, length, LeftOfBytes);
}

// The last pixel of a block of sixteen bytes, repeated over the whole block.
template <int Bpp>
__attribute__((target("sse2"))) inline __m128i LastPixelEverywhere(__m128i v) {
  if (Bpp == 8) return _mm_shuffle_epi32(v, 0xEE);
  if (Bpp == 4) return _mm_shuffle_epi32(v, 0xFF);
  if (Bpp == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
  return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF);
}

// Sub on pixels whose size divides sixteen is a running sum per byte of the pixel: within a block
// the sums come from adding the block to itself shifted by one, two, four... pixels, and the
// last pixel of the block before is added to every pixel. The bytes after the last whole block
// are left to the scalar loop, whose left neighbours are then already reconstructed.
template <int Bpp>
__attribute__((target("sse2"))) int32_t SubRunningSums(uint8_t* cur, int32_t length) {
  __m128i carry = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, Bpp));
    if (2 * Bpp < 16) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * Bpp));
    if (4 * Bpp < 16) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * Bpp));
    if (8 * Bpp < 16) x = _mm_add_epi8(x, _mm_slli_si128(x, 8 * Bpp));
    x = _mm_add_epi8(x, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), x);
    carry = LastPixelEverywhere<Bpp>(x);
  }
  return i;
}

template <int Bpp>
__attribute__((target("sse2"))) void SubBlocks(uint8_t* cur, int32_t length) {
  int32_t i = SubRunningSums<Bpp>(cur, length);
  if (i == 0) i = Bpp;  // the first pixel has no left neighbour
  for (; i < length; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - Bpp]);
}

// Up has no chain at all: sixteen bytes per step, the tail byte by byte.
__attribute__((target("sse2"))) void UpRow(uint8_t* cur, const uint8_t* prior, int32_t length) {
  int32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cur + i), _mm_add_epi8(x, b));
  }
  for (; i < length; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prior[i]);
}

// Sub: running sums where the pixel size divides sixteen, the pixel loop on 3- and 6-byte pixels.
template <int Bpp>
__attribute__((target("sse2"))) void SubRow(uint8_t* cur, const uint8_t* prior, int32_t length) {
  if constexpr (16 % Bpp == 0) {
    SubBlocks<Bpp>(cur, length);
  } else {
    SubPixels<Bpp>(cur, prior, length);
  }
}

}  // namespace

// The entries the table of forms names; the work is in the functions above, compiled for SSE2.
void UnfilterUpSse2(uint8_t* cur, const uint8_t* prior, int32_t length) { UpRow(cur, prior, length); }

template <int Bpp>
void UnfilterSubSse2(uint8_t* cur, const uint8_t* prior, int32_t length) {
  SubRow<Bpp>(cur, prior, length);
}

template <int Bpp>
void UnfilterAverageSse2(uint8_t* cur, const uint8_t* prior, int32_t length) {
  AverageRow<Bpp>(cur, prior, length);
}

template <int Bpp>
void UnfilterPaethSse2(uint8_t* cur, const uint8_t* prior, int32_t length) {
  PaethRow<Bpp>(cur, prior, length);
}

template <int Bpp>
void UnfilterAverageRowsSse2(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length) {
  AverageRows<Bpp>(first, stride, count, prior, length);
}

template <int Bpp>
void UnfilterPaethRowsSse2(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length) {
  PaethRows<Bpp>(first, stride, count, prior, length);
}

template void UnfilterSubSse2<1>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubSse2<2>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubSse2<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubSse2<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubSse2<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterSubSse2<8>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageSse2<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageSse2<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageSse2<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageSse2<8>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse2<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse2<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse2<6>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse2<8>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse2<3>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse2<4>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse2<6>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse2<8>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse2<3>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse2<4>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse2<6>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse2<8>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);

#endif
