// Rows reconstructed side by side: the pixel loop that runs up to four rows of one filter together,
// each one pixel behind the row above it. Shared by the SSE2 and the SSE4.1 forms.
//
// One row's chain from pixel to pixel (each pixel needs the one on its left) bounds how fast a row
// goes; rows have no such chain between them as long as a row runs behind the one above. At each
// step row k works on pixel j and row k - 1 on pixel j + 1, so the pixel above row k's, which row
// k - 1 reconstructed in the step before, is still in row k - 1's register: the rows below the first
// take their "above" from there and never read back what was just written. The steps of one column
// of rows are independent, so the processor runs their chains side by side.
//
// Everything here sits in an unnamed namespace and carries no inline function of the plug-in's
// shared headers: each file that includes it compiles a copy of its own, for its own instruction
// set (the SSE4.1 file is compiled for SSE4.1; what it includes must not end up in code that runs on
// older processors), with the step of its own filter.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>

namespace {

// The Paeth choice on single bytes, for the bytes of a last part pixel; ties as in the lanes.
inline int PaethOfBytes(int a, int b, int c) {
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

// Bytes `from` to `length` of the row `cur`, one by one, against the finished row above, `prior`,
// each after its left neighbour: the bytes of a last part pixel. `predict(left, above, upperLeft)`.
template <int Bpp, typename Predict>
inline void PartPixelBytes(uint8_t* cur, const uint8_t* prior, int32_t from, int32_t length, Predict predict) {
  for (int32_t i = from; i < length; ++i) {
    const int left = i >= Bpp ? cur[i - Bpp] : 0;
    const int upperLeft = i >= Bpp ? prior[i - Bpp] : 0;
    cur[i] = static_cast<uint8_t>(cur[i] + predict(left, prior[i], upperLeft));  // modulo 256
  }
}

// Pixels of up to 4 bytes are moved as 4 bytes through an integer register, pixels of 6 and 8 bytes
// as 8 through a vector register. A move of a narrower pixel carries the first bytes of the next
// pixel with it; they are put back (below).
struct Move4 {
  using Bits = uint32_t;
  static constexpr int32_t kBytes = 4;
  __attribute__((target("sse2"))) static Bits Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  __attribute__((target("sse2"))) static void Store(uint8_t* p, Bits v) { std::memcpy(p, &v, 4); }
  __attribute__((target("sse2"))) static __m128i Vector(Bits v) { return _mm_cvtsi32_si128(static_cast<int>(v)); }
  __attribute__((target("sse2"))) static Bits FromVector(__m128i v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  }
};

struct Move8 {
  using Bits = __m128i;
  static constexpr int32_t kBytes = 8;
  __attribute__((target("sse2"))) static Bits Load(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  __attribute__((target("sse2"))) static void Store(uint8_t* p, Bits v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
  __attribute__((target("sse2"))) static __m128i Vector(Bits v) { return v; }
  __attribute__((target("sse2"))) static Bits FromVector(__m128i v) { return v; }
};

// One pixel, read and written without touching the bytes beyond it.
template <int Bpp>
__attribute__((target("sse2"))) inline __m128i LoadPixelExactly(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, Bpp);
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
}

template <int Bpp>
__attribute__((target("sse2"))) inline void StorePixelExactly(uint8_t* p, __m128i pixel) {
  uint64_t v = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&v), pixel);
  std::memcpy(p, &v, Bpp);
}

// Calls f(row) for the rows K, K - 1, ..., 0, each row a compile-time constant, so that every row's
// registers stay registers.
template <int K, typename F>
__attribute__((target("sse2"))) inline void ForRowsUpward(F& f) {
  if constexpr (K >= 0) {
    f(std::integral_constant<int, K>());
    ForRowsUpward<K - 1>(f);
  }
}

template <int K, int N, typename F>
__attribute__((target("sse2"))) inline void ForRowsDownward(F& f) {
  if constexpr (K < N) {
    f(std::integral_constant<int, K>());
    ForRowsDownward<K + 1, N>(f);
  }
}

// N rows of `length` bytes, `stride` apart from `first`, the first one against `prior`.
//
// The step S gives, in the lanes it works in: ToLanes (bytes to lanes), Step (the reconstructed pixel
// from the left a, the above b, the upper-left c and the filtered x, all in lanes) and ToBytes (lanes
// to bytes); and, for the bytes of a last part pixel, Predict on single bytes. Only the low Bpp
// bytes of a pixel are ever kept: what the other lanes carry stays in them and never reaches the
// low ones.
//
// Every row's pixels are moved whole while its next pixel's move lies in the row too, the next one
// read before this one is written (a read that overlaps a narrower earlier write waits for it to
// reach the cache). The pixels after those, and the bytes of a part pixel, go one by one, a row at
// a time from the first, each against the finished row above.
template <int Bpp, int N, typename S, typename M>
__attribute__((target("sse2"))) void RowsTogether(uint8_t* first, int32_t stride, const uint8_t* prior,
                                                  int32_t length) {
  // A move carries at most one pixel beyond its own, the one read before this one is written.
  static_assert(M::kBytes <= 2 * Bpp, "a move no wider than two pixels");
  uint8_t* cur[N];
  __m128i a[N], c[N];
  typename M::Bits x[N];
  for (int k = 0; k < N; ++k) {
    cur[k] = first + k * stride;
    a[k] = _mm_setzero_si128();
    c[k] = _mm_setzero_si128();
  }
  const int32_t whole = length >= Bpp + M::kBytes ? (length - M::kBytes) / Bpp : 0;
  if (whole > 0) {
    for (int k = 0; k < N; ++k) x[k] = M::Load(cur[k]);
  }

  // Row k's pixel j. The rows are stepped from the last upward, so that a[k - 1] still holds the
  // pixel above this one when row k takes it. The first pixel needs no special case: with a = c = 0
  // every filter's predictor comes from b alone.
  auto step = [&](auto row, int32_t j) __attribute__((target("sse2"))) {
    constexpr int k = decltype(row)::value;
    uint8_t* p = cur[k] + j * Bpp;
    const typename M::Bits next = M::Load(p + Bpp);
    __m128i b;
    if constexpr (k == 0) {
      b = S::ToLanes(M::Vector(M::Load(prior + j * Bpp)));
    } else {
      b = a[k - 1];
    }
    a[k] = S::Step(a[k], b, c[k], S::ToLanes(M::Vector(x[k])));
    c[k] = b;
    M::Store(p, M::FromVector(S::ToBytes(a[k])));
    x[k] = next;
  };
  auto every = [&](int32_t s) __attribute__((target("sse2"))) {
    auto at = [&](auto row) __attribute__((target("sse2"))) { step(row, s - decltype(row)::value); };
    ForRowsUpward<N - 1>(at);
  };
  auto some = [&](int32_t s) __attribute__((target("sse2"))) {
    auto at = [&](auto row) __attribute__((target("sse2"))) {
      const int32_t j = s - decltype(row)::value;
      if (j >= 0 && j < whole) step(row, j);
    };
    ForRowsUpward<N - 1>(at);
  };
  // Steps s = 0 .. whole + N - 2; row k works on pixel s - k. Only the steps from N - 1 to whole - 1
  // have every row inside its pixels.
  const int32_t steps = whole > 0 ? whole + N - 1 : 0;
  int32_t s = 0;
  for (; s < N - 1 && s < steps; ++s) some(s);
  for (; s < whole; ++s) every(s);
  for (; s < steps; ++s) some(s);

  const int32_t pixels = length / Bpp;
  auto finish = [&](auto row) __attribute__((target("sse2"))) {
    constexpr int k = decltype(row)::value;
    uint8_t* r = cur[k];
    const uint8_t* above = prior;
    if constexpr (k > 0) above = cur[k - 1];
    if (whole > 0 && M::kBytes > Bpp) {
      // The spare bytes of the last whole move belong to the next pixel: its filtered bytes are in x.
      uint8_t held[M::kBytes];
      M::Store(held, x[k]);
      std::memcpy(r + whole * Bpp, held, static_cast<size_t>(M::kBytes - Bpp));
    }
    for (int32_t j = whole; j < pixels; ++j) {
      const __m128i b = S::ToLanes(LoadPixelExactly<Bpp>(above + j * Bpp));
      a[k] = S::Step(a[k], b, c[k], S::ToLanes(LoadPixelExactly<Bpp>(r + j * Bpp)));
      c[k] = b;
      StorePixelExactly<Bpp>(r + j * Bpp, S::ToBytes(a[k]));
    }
    PartPixelBytes<Bpp>(r, above, pixels * Bpp, length, S::Predict);
  };
  ForRowsDownward<0, N>(finish);
}

// `count` rows in groups of up to Most side by side; each group's last row is the row above the
// next group's first.
template <int Bpp, int Most, typename S, typename M>
__attribute__((target("sse2"))) void RowsInGroups(uint8_t* first, int32_t stride, int32_t count, const uint8_t* prior,
                                                  int32_t length) {
  static_assert(Most >= 1 && Most <= 4, "one to four rows side by side");
  while (count > 0) {
    const int32_t n = count < Most ? count : Most;
    switch (n) {
      case 1: RowsTogether<Bpp, 1, S, M>(first, stride, prior, length); break;
      case 2: RowsTogether<Bpp, (Most >= 2 ? 2 : 1), S, M>(first, stride, prior, length); break;
      case 3: RowsTogether<Bpp, (Most >= 3 ? 3 : 1), S, M>(first, stride, prior, length); break;
      default: RowsTogether<Bpp, Most, S, M>(first, stride, prior, length); break;
    }
    prior = first + (n - 1) * stride;
    first += n * stride;
    count -= n;
  }
}

}  // namespace

#endif
