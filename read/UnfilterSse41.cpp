// Paeth reconstruction with SSE4.1 on pixels of 2, 3 and 4 bytes, one whole pixel per step, one row
// at a time or rows side by side.
//
// This file alone is compiled for SSE4.1, and only reached after the processor check. It therefore
// includes nothing that defines an inline function the rest of the plug-in shares (the reader's
// header, the globals): such a function would be compiled here with SSE4.1 instructions, and the
// linker could keep this copy for every caller, older processors included. What it defines of its
// own sits in an unnamed namespace.
#include <cstring>

#include "read/UnfilterForms.h"

#if defined(__i386__) || defined(__x86_64__)
#include <smmintrin.h>

#include "png/PredictorsSse41.h"
#include "read/UnfilterRows.h"

namespace {

inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store4(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The Paeth choice on single bytes, for the bytes of a last part pixel; ties as in the lanes.
int PaethOfBytes(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int sum = b - c + a - c;
  const int pc = sum < 0 ? -sum : sum;
  int best = a, nearest = pa;
  if (pb < nearest) {
    best = b;
    nearest = pb;
  }
  return pc < nearest ? c : best;
}

// The step of the rows side by side (read/UnfilterRows.h): 16-bit lanes. The sum wraps modulo 256,
// as every filter's sum does: both terms have a zero high byte in every lane, so a byte-wise
// addition gives the low byte of the sum and leaves the high one zero, in one instruction on the
// chain instead of an addition and a mask.
struct PaethLanes {
  static __m128i ToLanes(__m128i bytes) { return _mm_cvtepu8_epi16(bytes); }
  static __m128i Step(__m128i a, __m128i b, __m128i c, __m128i x) { return _mm_add_epi8(x, Paeth16Sse41(a, b, c)); }
  static __m128i ToBytes(__m128i lanes) { return _mm_packus_epi16(lanes, lanes); }
  static int Predict(int a, int b, int c) { return PaethOfBytes(a, b, c); }
};

// One Paeth step on a pixel of up to 4 bytes in the low bytes of `b` (above) and `x` (filtered).
// a and c stay in 16-bit lanes from one pixel to the next, so that the chain holds no packing, and
// |b - c| does not depend on a and is off that chain. The first pixel needs no special case: with
// a = c = 0 the predictor is b. Answers the reconstructed bytes in the low 4 bytes; the lanes past
// the pixel carry bytes of the next pixel through the same arithmetic and never reach the pixel's
// own lanes.
inline uint32_t PaethStep(__m128i& a, __m128i& c, uint32_t above, uint32_t filtered) {
  const __m128i b = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(above)));
  const __m128i x = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(filtered)));
  a = PaethLanes::Step(a, b, c, x);
  c = b;
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
}

}  // namespace

// Every pixel is moved as 4 bytes while the next pixel's 4 bytes lie in the row: for pixels of 2
// and 3 bytes the spare bytes written are the next pixel's first ones, which were read before this
// pixel is written (a read that overlaps a narrower earlier write would wait for that write to
// reach the cache, which costs more than the step), and after the loop the row's own bytes are put
// back where the last spare bytes went. The pixels left at the end are moved exactly, and the bytes
// of a last part pixel one by one.
template <int Bpp>
void UnfilterPaethSse41(uint8_t* cur, const uint8_t* prior, int32_t length) {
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
  for (; i < length; ++i) {
    const int left = i >= Bpp ? cur[i - Bpp] : 0;
    const int upperLeft = i >= Bpp ? prior[i - Bpp] : 0;
    cur[i] = static_cast<uint8_t>(cur[i] + PaethOfBytes(left, prior[i], upperLeft));  // modulo 256
  }
}

namespace {

// Rows of 1- and 2-byte pixels share one register: 8 / Bpp rows, row k's pixel in lanes k x Bpp on,
// row k one pixel behind row k - 1 (read/UnfilterRows.h). The pixel above row k's is then the
// pixel row k - 1 reconstructed in the step before, which sits one row's lanes lower in the same
// register: one shift gives every row its b at once, and one Paeth step in the lanes reconstructs
// a pixel of every row. The first row's b comes from the row above the group; the filtered pixels
// are gathered from the rows and the reconstructed ones scattered back, Bpp bytes at a time.
template <int Bpp>
struct PackedRows {
  static constexpr int kRows = 8 / Bpp;
  uint8_t* cur[kRows];
  const uint8_t* prior;
  int32_t pixels;

  static int LoadUnit(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, Bpp);
    return v;
  }
  static void StoreUnit(uint8_t* p, int v) {
    const uint16_t u = static_cast<uint16_t>(v);
    std::memcpy(p, &u, Bpp);
  }
  template <int K>
  static __m128i Insert(__m128i v, int unit) {
    if constexpr (Bpp == 1) {
      return _mm_insert_epi8(v, unit, K);
    } else {
      return _mm_insert_epi16(v, unit, K);
    }
  }
  template <int K>
  static int Extract(__m128i v) {
    if constexpr (Bpp == 1) {
      return _mm_extract_epi8(v, K);
    } else {
      return _mm_extract_epi16(v, K);
    }
  }

  // Step s: row k on pixel s - k. On the edge steps (the first kRows - 1 and the last), rows
  // outside their pixels neither read nor write, and the rows not started yet are held at zero, the
  // left and upper-left of a row's first pixel.
  template <bool Edge>
  void Step(int32_t s, __m128i& a, __m128i& c) const {
    __m128i above = _mm_setzero_si128();
    if (!Edge || s < pixels) above = _mm_cvtsi32_si128(LoadUnit(prior + s * Bpp));
    const __m128i b = _mm_or_si128(_mm_slli_si128(a, 2 * Bpp), _mm_cvtepu8_epi16(above));
    __m128i x = _mm_setzero_si128();
    Gather<0, Edge>(s, x);
    a = PaethLanes::Step(a, b, c, _mm_cvtepu8_epi16(x));
    c = b;
    if (Edge && s < kRows - 1) {
      // Lanes of the rows 0 to s stay (16-bit lanes: 2 x Bpp bytes a row): sixteen bytes of the
      // mask, from the point where its ones end that many bytes in.
      static const uint8_t kMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMask + 16 - 2 * Bpp * (s + 1)));
      a = _mm_and_si128(a, keep);
    }
    Scatter<0, Edge>(s, _mm_packus_epi16(a, a));
  }
  template <int K, bool Edge>
  void Gather(int32_t s, __m128i& x) const {
    if constexpr (K < kRows) {
      const int32_t j = s - K;
      if (!Edge || (j >= 0 && j < pixels)) x = Insert<K>(x, LoadUnit(cur[K] + j * Bpp));
      Gather<K + 1, Edge>(s, x);
    }
  }
  template <int K, bool Edge>
  void Scatter(int32_t s, __m128i bytes) const {
    if constexpr (K < kRows) {
      const int32_t j = s - K;
      if (!Edge || (j >= 0 && j < pixels)) StoreUnit(cur[K] + j * Bpp, Extract<K>(bytes));
      Scatter<K + 1, Edge>(s, bytes);
    }
  }

  void Run(int32_t length) {
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    const int32_t steps = pixels > 0 ? pixels + kRows - 1 : 0;
    int32_t s = 0;
    for (; s < kRows - 1 && s < steps; ++s) Step<true>(s, a, c);
    for (; s < pixels; ++s) Step<false>(s, a, c);
    for (; s < steps; ++s) Step<true>(s, a, c);
    // The bytes of a last part pixel, a row at a time from the first, against the finished row above.
    for (int k = 0; k < kRows; ++k) {
      const uint8_t* above = k == 0 ? prior : cur[k - 1];
      uint8_t* r = cur[k];
      for (int32_t i = pixels * Bpp; i < length; ++i) {
        const int left = i >= Bpp ? r[i - Bpp] : 0;
        const int upperLeft = i >= Bpp ? above[i - Bpp] : 0;
        r[i] = static_cast<uint8_t>(r[i] + PaethOfBytes(left, above[i], upperLeft));  // modulo 256
      }
    }
  }
};

}  // namespace

// Pixels of 1 and 2 bytes: groups of 8 / Bpp rows in one register; the rows left over, of 2-byte
// pixels four at a time with a register per row, of 1-byte pixels one at a time. Pixels of 3 and 4 bytes: four rows side by side, a register per
// row: the 16-bit lanes of a 4-byte pixel fill half a register, and four rows' left, upper-left and
// step temporaries still fit the eight vector registers of 32-bit x86 best.
template <int Bpp>
void UnfilterPaethRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length) {
  if constexpr (Bpp <= 2) {
    PackedRows<Bpp> rows;
    while (count >= PackedRows<Bpp>::kRows) {
      for (int k = 0; k < PackedRows<Bpp>::kRows; ++k) rows.cur[k] = first + k * stride;
      rows.prior = prior;
      rows.pixels = length / Bpp;
      rows.Run(length);
      prior = first + (PackedRows<Bpp>::kRows - 1) * stride;
      first += PackedRows<Bpp>::kRows * stride;
      count -= PackedRows<Bpp>::kRows;
    }
    if constexpr (Bpp == 2) {
      if (count > 0) RowsInGroups<Bpp, 4, PaethLanes, Move4>(first, stride, count, prior, length);
    } else {
      // A 4-byte move of a 1-byte pixel would carry three of the next pixels: the rows left over
      // go one at a time.
      for (; count > 0; --count, prior = first, first += stride) UnfilterPaethScalar<1>(first, prior, length);
    }
  } else {
    RowsInGroups<Bpp, 4, PaethLanes, Move4>(first, stride, count, prior, length);
  }
}

template void UnfilterPaethSse41<2>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse41<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse41<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<1>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<2>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<3>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<4>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);

#endif
