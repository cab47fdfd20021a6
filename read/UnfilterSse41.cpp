// Row reconstruction with SSE4.1 on pixels of 1 to 4 bytes, one whole pixel per step: Paeth one row
// at a time (3 and 4 bytes); Paeth and Average rows side by side; rows of any filters side by side.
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

// The predictor of filter `type` (0 to 4) on single bytes, for the bytes of a last part pixel.
int PredictOfType(uint8_t type, int a, int b, int c) {
  switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: return PaethOfBytes(a, b, c);
    default: return 0;
  }
}

// The steps of the rows side by side (read/UnfilterRows.h) take the left a, the above b, the upper
// left c and the filtered x in their lanes and answer the reconstructed pixel. Those of one filter
// are the same for every row (Place and Settle do nothing); the step of rows of any filters is told
// each row's filter (Place) before the first step.
//
// Paeth in 16-bit lanes. The sum wraps modulo 256, as every filter's sum does: both terms have a
// zero high byte in every lane, so a byte-wise addition gives the low byte of the sum and leaves the
// high one zero, in one instruction on the chain instead of an addition and a mask.
struct PaethLanes {
  static constexpr int kLaneBytes = 2;
  static __m128i ToLanes(__m128i bytes) { return _mm_cvtepu8_epi16(bytes); }
  static __m128i Step(__m128i a, __m128i b, __m128i c, __m128i x) { return _mm_add_epi8(x, Paeth16Sse41(a, b, c)); }
  static __m128i ToBytes(__m128i lanes) { return _mm_packus_epi16(lanes, lanes); }
  static int Predict(int a, int b, int c) { return PaethOfBytes(a, b, c); }
  static int PredictRow(int, int a, int b, int c) { return PaethOfBytes(a, b, c); }
  static void Place(int, int, uint8_t) {}
  static void Settle() {}
};

// Rows of any filters in one register, each slot (a row's pixel) with the predictor of its row's
// filter, in 16-bit lanes as Paeth's. The predictor of every filter but Paeth is
// ((a & keepA) + (b & keepB)) * weight / 2: Sub keeps a with weight 2, Up b with weight 2, Average
// both with weight 1, None and Paeth neither. Paeth's lanes add Paeth's predictor on top. The first
// part does not wait for Paeth's, and is added to the filtered bytes before Paeth's starts, so that
// its values are dead by then: on the eight vector registers of 32-bit x86 a step that held more
// (a select of four predictors by four masks) pushed the pixels of the chain out to memory and back
// at every step, which cost a third more. Every slot costs a Paeth step and a few instructions
// more, so the form is for rows that would otherwise go one at a time with a slow chain of their
// own.
struct MixedLanes {
  static constexpr int kLaneBytes = 2;
  static constexpr int kMostSlots = 8;
  __m128i keepA, keepB, weight, paeth;
  uint8_t types[kMostSlots] = {};
  // keepA, keepB, weight and paeth as the bytes of their 16-bit lanes, filled in slot by slot.
  uint8_t bytes[4][16] = {};

  static __m128i ToLanes(__m128i lanes) { return _mm_cvtepu8_epi16(lanes); }
  static __m128i ToBytes(__m128i lanes) { return _mm_packus_epi16(lanes, lanes); }
  __m128i Step(__m128i a, __m128i b, __m128i c, __m128i x) const {
    const __m128i sum = _mm_add_epi16(_mm_and_si128(a, keepA), _mm_and_si128(b, keepB));
    // Both terms and the predictor have a zero high byte in every lane: byte-wise sums wrap modulo
    // 256 as the filters' sums do and leave the high bytes zero.
    x = _mm_add_epi8(x, _mm_srli_epi16(_mm_mullo_epi16(sum, weight), 1));
    return _mm_add_epi8(x, _mm_and_si128(Paeth16Sse41(a, b, c), paeth));
  }
  int PredictRow(int slot, int a, int b, int c) const { return PredictOfType(types[slot], a, b, c); }
  // Slot `slot`, `slotBytes` wide, holds a row of filter `type`.
  void Place(int slot, int slotBytes, uint8_t type) {
    types[slot] = type;
    // Each lane little-endian: a mask's lanes are 0xFFFF or 0, the weight's 1 or 2.
    const uint16_t lanes[4] = {static_cast<uint16_t>(type == 1 || type == 3 ? 0xFFFF : 0),
                               static_cast<uint16_t>(type == 2 || type == 3 ? 0xFFFF : 0),
                               static_cast<uint16_t>(type == 3 ? 1 : 2), static_cast<uint16_t>(type == 4 ? 0xFFFF : 0)};
    for (int m = 0; m < 4; ++m) {
      for (int i = 0; i < slotBytes; i += 2) {
        bytes[m][slot * slotBytes + i] = static_cast<uint8_t>(lanes[m]);
        bytes[m][slot * slotBytes + i + 1] = static_cast<uint8_t>(lanes[m] >> 8);
      }
    }
  }
  void Settle() {
    keepA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[0]));
    keepB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[1]));
    weight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[2]));
    paeth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[3]));
  }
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

// Every pixel is moved as 4 bytes while the next pixel's 4 bytes lie in the row: for pixels of 3
// bytes the spare byte written is the next pixel's first, which was read before this pixel is
// written (a read that overlaps a narrower earlier write would wait for that write to reach the
// cache, which costs more than the step), and after the loop the row's own byte is put back where
// the last spare byte went. The pixels left at the end are moved exactly, and the bytes
// of a last part pixel one by one.
//
// On 2-byte pixels one row at a time, the scalar chains (two of them, one per byte) measured faster
// than this form: a chain there is two bytes long, and the widening and packing around the vector
// step cost more than the step saves.
template <int Bpp>
void UnfilterPaethSse41(uint8_t* cur, const uint8_t* prior, int32_t length) {
  static_assert(Bpp >= 3 && Bpp <= 4, "pixels of 3 and 4 bytes");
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
  PartPixelBytes<Bpp>(cur, prior, i, length, PaethOfBytes);
}

namespace {

// Average on bytes, floor((a + b) / 2) as the byte-wise rounded-up mean less the bit it rounded
// up. Written here rather than taken from the SSE2 predictors' header, whose inline functions the
// rest of the plug-in shares.
struct AverageBytes {
  static constexpr int kLaneBytes = 1;
  static __m128i ToLanes(__m128i bytes) { return bytes; }
  static __m128i Step(__m128i a, __m128i b, __m128i, __m128i x) {
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    return _mm_add_epi8(x, mean);
  }
  static __m128i ToBytes(__m128i bytes) { return bytes; }
  static int Predict(int a, int b, int) { return (a + b) / 2; }
  static int PredictRow(int, int a, int b, int) { return (a + b) / 2; }
  static void Place(int, int, uint8_t) {}
  static void Settle() {}
};

// Several rows in one register, each in a slot of its own: row k's pixel in the slot after row
// k - 1's, row k one pixel behind row k - 1 (read/UnfilterRows.h). The pixel above row k's is then
// the pixel row k - 1 reconstructed in the step before, which sits one slot lower: one shift gives
// every row its b at once, and one step in the lanes reconstructs a pixel of every row. The first
// row's b comes from the row above the group; the filtered pixels are gathered from the rows and
// the reconstructed ones scattered back.
//
// A slot holds a pixel of 1, 2 or 4 bytes (a 3-byte pixel in 4, the fourth byte carried along and
// never kept) in the step's lanes: 16-bit lanes for Paeth, bytes for Average. A group is one
// register of 4 or 8 slots, of which the first Rows hold rows; the lanes of the slots above them
// carry what the shift brings and are never kept. (16-bit lanes of 3- and 4-byte pixels need two
// registers for four rows: PairedRows, below.)
template <int Bpp, typename S, int Rows>
struct PackedRows {
  static constexpr int kUnit = Bpp <= 2 ? Bpp : 4;                 // bytes a slot takes from a row
  static constexpr int kSlotBytes = kUnit * S::kLaneBytes;         // bytes a slot takes of a register
  static constexpr int kSlots = 16 / kSlotBytes;                   // 8 or 4
  static_assert(kSlots >= 4, "four slots or more to a register");
  static_assert(Rows >= 1 && Rows <= kSlots, "a row to each slot at most");
  static constexpr int kRows = Rows;
  S step;
  uint8_t* cur[kRows];
  const uint8_t* prior;
  int32_t pixels;
  int32_t wholeUnits;  // pixels whose slot-wide read stays in the row (all of them but for 3 bytes)

  // A slot's bytes from a row: kUnit bytes where they lie in the row, the pixel's own Bpp otherwise.
  template <bool Exact>
  static uint32_t LoadUnit(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, Exact ? Bpp : kUnit);
    return v;
  }
  template <int Slot>
  static __m128i Insert(__m128i v, uint32_t unit) {
    if constexpr (kUnit == 1) {
      return _mm_insert_epi8(v, static_cast<int>(unit), Slot);
    } else if constexpr (kUnit == 2) {
      return _mm_insert_epi16(v, static_cast<int>(unit), Slot);
    } else {
      return _mm_insert_epi32(v, static_cast<int>(unit), Slot);
    }
  }
  template <int Slot>
  static uint32_t Extract(__m128i v) {
    if constexpr (kUnit == 1) {
      return static_cast<uint32_t>(_mm_extract_epi8(v, Slot));
    } else if constexpr (kUnit == 2) {
      return static_cast<uint32_t>(_mm_extract_epi16(v, Slot));
    } else {
      return static_cast<uint32_t>(_mm_extract_epi32(v, Slot));
    }
  }

  // Step s: row k on pixel s - k. On the edge steps (the first kRows - 1, the last ones, and those
  // where a slot-wide read would leave a row), rows outside their pixels neither read nor write,
  // reads take the pixel's own bytes, and the rows not started yet are held at zero, the left and
  // upper-left of a row's first pixel. Writes always take the pixel's own bytes: the next pixel's
  // are read only in the next step.
  template <bool Edge>
  void Step(int32_t s, __m128i& a, __m128i& c) const {
    uint32_t above = 0;
    if (!Edge) {
      above = LoadUnit<false>(prior + s * Bpp);
    } else if (s < pixels) {
      above = s < wholeUnits ? LoadUnit<false>(prior + s * Bpp) : LoadUnit<true>(prior + s * Bpp);
    }
    const __m128i lower = S::ToLanes(_mm_cvtsi32_si128(static_cast<int>(above)));
    __m128i x = _mm_setzero_si128();
    Gather<0, Edge>(s, x);
    // The row above each slot's is the slot below it; the lowest slot's, the row above the group.
    const __m128i b = _mm_or_si128(_mm_slli_si128(a, kSlotBytes), lower);
    a = step.Step(a, b, c, S::ToLanes(x));
    c = b;
    if (Edge && s < kRows - 1) {
      // Lanes of the rows 0 to s stay: sixteen bytes of the mask, from the point where its ones end
      // that many bytes in.
      static const uint8_t kMask[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMask + 16 - kSlotBytes * (s + 1)));
      a = _mm_and_si128(a, keep);
    }
    Scatter<0, Edge>(s, S::ToBytes(a));
  }
  template <int K, bool Edge>
  void Gather(int32_t s, __m128i& x) const {
    if constexpr (K < kRows) {
      const int32_t j = s - K;
      if (!Edge) {
        x = Insert<K>(x, LoadUnit<false>(cur[K] + j * Bpp));
      } else if (j >= 0 && j < pixels) {
        const uint32_t unit = j < wholeUnits ? LoadUnit<false>(cur[K] + j * Bpp) : LoadUnit<true>(cur[K] + j * Bpp);
        x = Insert<K>(x, unit);
      }
      Gather<K + 1, Edge>(s, x);
    }
  }
  template <int K, bool Edge>
  void Scatter(int32_t s, __m128i bytes) const {
    if constexpr (K < kRows) {
      const int32_t j = s - K;
      if (!Edge || (j >= 0 && j < pixels)) {
        const uint32_t unit = Extract<K>(bytes);
        std::memcpy(cur[K] + j * Bpp, &unit, Bpp);
      }
      Scatter<K + 1, Edge>(s, bytes);
    }
  }

  void Run(int32_t length) {
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    // Slot-wide reads of a 3-byte pixel take one byte more, which must lie in the row.
    wholeUnits = kUnit == Bpp ? pixels : (length >= kUnit ? (length - kUnit) / Bpp + 1 : 0);
    if (wholeUnits > pixels) wholeUnits = pixels;
    const int32_t steps = pixels > 0 ? pixels + kRows - 1 : 0;
    // Steps with every row inside its whole units: from kRows - 1 to wholeUnits - 1.
    int32_t s = 0;
    for (; s < kRows - 1 && s < steps; ++s) Step<true>(s, a, c);
    for (; s < wholeUnits; ++s) Step<false>(s, a, c);
    for (; s < steps; ++s) Step<true>(s, a, c);
    // The bytes of a last part pixel, a row at a time from the first, against the finished row above.
    for (int k = 0; k < kRows; ++k) {
      const uint8_t* above = k == 0 ? prior : cur[k - 1];
      PartPixelBytes<Bpp>(cur[k], above, pixels * Bpp, length,
                          [this, k](int left, int up, int upperLeft) { return step.PredictRow(k, left, up, upperLeft); });
    }
  }
};

// One group of N rows in one register, from first on; first and prior move past it. Each row's
// filter, for the step of rows of any filters, is the byte before it.
template <int Bpp, typename S, int N>
void PackedGroup(uint8_t*& first, int32_t stride, const uint8_t*& prior, int32_t length) {
  PackedRows<Bpp, S, N> rows;
  for (int k = 0; k < N; ++k) {
    rows.cur[k] = first + k * stride;
    rows.step.Place(k, PackedRows<Bpp, S, N>::kSlotBytes, rows.cur[k][-1]);
  }
  rows.step.Settle();
  rows.prior = prior;
  rows.pixels = length / Bpp;
  rows.Run(length);
  prior = first + (N - 1) * stride;
  first += N * stride;
}

// The last group of a run, of N to kSlots - 1 rows: its step costs what a full group's does, which
// for a few rows is still less than a register per row or, for 1-byte pixels, one row at a time.
template <int Bpp, typename S, int N>
void ShortPackedGroup(int32_t count, uint8_t*& first, int32_t stride, const uint8_t*& prior, int32_t length) {
  constexpr int kSlots = PackedRows<Bpp, S, 1>::kSlots;
  if constexpr (N < kSlots) {
    if (count == N) {
      PackedGroup<Bpp, S, N>(first, stride, prior, length);
    } else {
      ShortPackedGroup<Bpp, S, N + 1>(count, first, stride, prior, length);
    }
  }
}

// Runs of rows in groups of a register's slots, the last group shorter when it has at least Least
// rows; answers the rows left over (fewer than Least), from *first on.
template <int Bpp, typename S, int Least>
int32_t PackedGroups(uint8_t*& first, int32_t stride, int32_t count, const uint8_t*& prior, int32_t length) {
  constexpr int kSlots = PackedRows<Bpp, S, 1>::kSlots;
  for (; count >= kSlots; count -= kSlots) PackedGroup<Bpp, S, kSlots>(first, stride, prior, length);
  if (count < Least) return count;
  ShortPackedGroup<Bpp, S, Least>(count, first, stride, prior, length);
  return 0;
}

}  // namespace

namespace {

// Four rows of 3- and 4-byte pixels in 16-bit lanes, in two registers: rows 0 and 1 in the low and
// high half of one, rows 2 and 3 of the other, each pixel in four lanes. Row 1's pixel above is the
// low half of the first register, row 2's the high half, row 3's the low half of the second, all
// from the step before (PackedRows, above, with two registers).
template <int Bpp, typename S>
struct PairedRows {
  static constexpr int kRows = 4;
  uint8_t* cur[kRows];
  const uint8_t* prior;
  int32_t pixels;
  int32_t wholeUnits;

  template <bool Exact>
  static uint32_t LoadBits(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, Exact ? Bpp : 4);
    return v;
  }
  static void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, Bpp); }

  template <bool Edge>
  bool Inside(int32_t j) const {
    return !Edge || (j >= 0 && j < pixels);
  }
  // Row K's pixel j as 4 bytes (K = -1: the row above the group); 0 for a pixel outside the row.
  template <bool Edge, int K>
  uint32_t Unit(int32_t j) const {
    const uint8_t* row = K < 0 ? prior : cur[K];
    if (!Edge) return LoadBits<false>(row + j * Bpp);
    if (j < 0 || j >= pixels) return 0;
    return j < wholeUnits ? LoadBits<false>(row + j * Bpp) : LoadBits<true>(row + j * Bpp);
  }
  template <bool Edge, int K>
  void Put(int32_t j, uint32_t v) const {
    if (Inside<Edge>(j)) Store(cur[K] + j * Bpp, v);
  }

  template <bool Edge>
  void Step(int32_t s, __m128i& a01, __m128i& a23, __m128i& c01, __m128i& c23) const {
    const __m128i above = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(Unit<Edge, -1>(s))));
    const __m128i b01 = _mm_unpacklo_epi64(above, a01);
    __m128i x01 = _mm_cvtsi32_si128(static_cast<int>(Unit<Edge, 0>(s)));
    x01 = _mm_insert_epi32(x01, static_cast<int>(Unit<Edge, 1>(s - 1)), 1);
    // The second register first, while a01 still holds row 1's pixel of the step before: in this
    // order the compiler keeps the four chains' values in registers (the other order measured a
    // third slower on 3-byte pixels).
    const __m128i b23 = _mm_alignr_epi8(a23, a01, 8);
    __m128i x23 = _mm_cvtsi32_si128(static_cast<int>(Unit<Edge, 2>(s - 2)));
    x23 = _mm_insert_epi32(x23, static_cast<int>(Unit<Edge, 3>(s - 3)), 1);
    a23 = S::Step(a23, b23, c23, _mm_cvtepu8_epi16(x23));
    c23 = b23;
    a01 = S::Step(a01, b01, c01, _mm_cvtepu8_epi16(x01));
    c01 = b01;
    if (Edge && s < kRows - 1) {
      // The rows not started yet stay at zero: row 1 before step 1, rows 2 and 3 before 2 and 3.
      if (s < 1) a01 = _mm_move_epi64(a01);
      if (s < 2) a23 = _mm_setzero_si128();
      if (s == 2) a23 = _mm_move_epi64(a23);
    }
    const __m128i out = _mm_packus_epi16(a01, a23);
    Put<Edge, 0>(s, static_cast<uint32_t>(_mm_cvtsi128_si32(out)));
    Put<Edge, 1>(s - 1, static_cast<uint32_t>(_mm_extract_epi32(out, 1)));
    Put<Edge, 2>(s - 2, static_cast<uint32_t>(_mm_extract_epi32(out, 2)));
    Put<Edge, 3>(s - 3, static_cast<uint32_t>(_mm_extract_epi32(out, 3)));
  }

  void Run(int32_t length) {
    __m128i a01 = _mm_setzero_si128(), a23 = _mm_setzero_si128();
    __m128i c01 = _mm_setzero_si128(), c23 = _mm_setzero_si128();
    // A 4-byte read of a 3-byte pixel takes one byte more, which must lie in the row.
    wholeUnits = Bpp == 4 ? pixels : (length >= 4 ? (length - 4) / Bpp + 1 : 0);
    if (wholeUnits > pixels) wholeUnits = pixels;
    const int32_t steps = pixels > 0 ? pixels + kRows - 1 : 0;
    int32_t s = 0;
    for (; s < kRows - 1 && s < steps; ++s) Step<true>(s, a01, a23, c01, c23);
    for (; s < wholeUnits; ++s) Step<false>(s, a01, a23, c01, c23);
    for (; s < steps; ++s) Step<true>(s, a01, a23, c01, c23);
    for (int k = 0; k < kRows; ++k) {
      const uint8_t* above = k == 0 ? prior : cur[k - 1];
      PartPixelBytes<Bpp>(cur[k], above, pixels * Bpp, length, S::Predict);
    }
  }
};

// Groups of four rows in two registers (PairedRows); answers the rows left over (fewer than four),
// from *first on.
template <int Bpp, typename S>
int32_t PairedGroups(uint8_t*& first, int32_t stride, int32_t count, const uint8_t*& prior, int32_t length) {
  PairedRows<Bpp, S> rows;
  for (; count >= 4; count -= 4) {
    for (int k = 0; k < 4; ++k) rows.cur[k] = first + k * stride;
    rows.prior = prior;
    rows.pixels = length / Bpp;
    rows.Run(length);
    prior = first + 3 * stride;
    first += 4 * stride;
  }
  return count;
}

}  // namespace

// Pixels of 1 and 2 bytes: groups of 8 and 4 rows in one register (PackedRows), the last group
// shorter; pixels of 3 and 4 bytes: groups of 4 rows in two registers (PairedRows). The rows left
// over: of 2- to 4-byte pixels up to three with a register per row, of 1-byte pixels a single one
// alone (a 4-byte move of a 1-byte pixel would carry three of the next pixels).
template <int Bpp>
void UnfilterPaethRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length) {
  if constexpr (Bpp <= 2) {
    count = PackedGroups<Bpp, PaethLanes, 2>(first, stride, count, prior, length);
  } else {
    count = PairedGroups<Bpp, PaethLanes>(first, stride, count, prior, length);
  }
  if constexpr (Bpp == 1) {
    for (; count > 0; --count, prior = first, first += stride) UnfilterPaethScalar<1>(first, prior, length);
  } else {
    if (count > 0) RowsInGroups<Bpp, 4, PaethLanes, Move4>(first, stride, count, prior, length);
  }
}

// Average on 3- and 4-byte pixels: groups of four rows in one register of bytes, the last group of
// three when there is one; one or two rows left over with a register each. On 1- and 2-byte pixels:
// groups of sixteen and eight rows in one register, the last group shorter, of three rows at least;
// one or two rows left over go alone, as the scalar chain (a 4-byte move of a narrow pixel would
// carry the next pixels).
template <int Bpp>
void UnfilterAverageRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior,
                              int32_t length) {
  static_assert(Bpp >= 1 && Bpp <= 4, "pixels of 1 to 4 bytes");
  if constexpr (Bpp <= 2) {
    count = PackedGroups<Bpp, AverageBytes, 3>(first, stride, count, prior, length);
    for (; count > 0; --count, prior = first, first += stride) UnfilterAverageScalar<Bpp>(first, prior, length);
  } else {
    // Two rows of Average, whose step is short, gained nothing in one register over a register each.
    count = PackedGroups<Bpp, AverageBytes, 3>(first, stride, count, prior, length);
    if (count > 0) RowsInGroups<Bpp, 4, AverageBytes, Move4>(first, stride, count, prior, length);
  }
}

// Rows of any filters on 1-byte pixels: groups of 8 rows in one register, the last group shorter,
// down to a single row. On wider pixels the rows that change filters measured no faster side by side
// than one at a time: their one-row forms step a whole pixel at once.
template <int Bpp>
void UnfilterMixedRowsSse41(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior, int32_t length) {
  static_assert(Bpp == 1, "1-byte pixels");
  PackedGroups<Bpp, MixedLanes, 1>(first, stride, count, prior, length);
}

template void UnfilterPaethSse41<3>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethSse41<4>(uint8_t*, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<1>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<2>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<3>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterPaethRowsSse41<4>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse41<1>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse41<2>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse41<3>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterAverageRowsSse41<4>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);
template void UnfilterMixedRowsSse41<1>(uint8_t*, int32_t, int32_t, const uint8_t*, int32_t);

#endif
