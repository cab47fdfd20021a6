// The processor check behind the vector forms of the filters and conversions.
#include "png/Cpu.h"

bool HasSse2() {
#if defined(__i386__) || defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
#else
  return false;
#endif
}
