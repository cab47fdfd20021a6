// A broken internal invariant: a fault of this plug-in, never of the file or the host, reported
// through this one channel. The sanitizer and fuzz builds (PNG_CHECK_INVARIANTS) stop at once, so
// that the fuzzer and the tests record a crash; the shipped plug-in goes on with the harmless
// fallback its caller names beside the call, so that a user's open or save is not lost to it.
#pragma once

#if defined(PNG_CHECK_INVARIANTS)
#include <cstdio>
#include <cstdlib>
#endif

#if defined(PNG_CHECK_INVARIANTS)
[[noreturn]] inline void BrokenInvariant(const char* what) {
  std::fprintf(stderr, "pngformat: internal invariant broken: %s\n", what);
  std::abort();
}
#else
inline void BrokenInvariant(const char*) {}
#endif
