// The processor checks behind the vector forms of the filters and conversions.
#include "png/Cpu.h"

bool HasSse2() {
#if defined(__i386__) || defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("sse2");
  return has;
#else
  return false;
#endif
}

bool HasSse41() {
#if defined(__i386__) || defined(__x86_64__)
  // Every processor with SSE4.1 has SSE2 and SSSE3 (whose absolute value the forms use) too; the
  // three are asked all the same, so that a processor or emulator reporting an odd mix is taken at
  // its word for each.
  static const bool has =
      __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  return has;
#else
  return false;
#endif
}

CpuLevel ProcessorLevel() {
  if (HasSse41()) return CpuSse41;
  if (HasSse2()) return CpuSse2;
  return CpuScalar;
}

const char* RowFormName(RowForm form) {
  switch (form) {
    case FormScalar: return "scalar";
    case FormSse2: return "sse2";
    case FormSse41: return "sse4.1";
    default: return "-";
  }
}
