// What the processor offers beyond the x86 base the plug-in is built for, and the names of the
// forms the filters and conversions take on it.
#pragma once

#include <cstdint>

// True when the processor runs SSE2. The vector forms of the filters and conversions are used only
// then, so that the 32-bit build runs on any x86. Asked once; the answer is kept.
bool HasSse2();
// True when the processor runs SSE4.1 (and so SSSE3 and SSE2 below it). Asked once; the answer is
// kept.
bool HasSse41();

// The instruction sets a form of a filter may use, in the order each includes the one before.
enum CpuLevel : uint8_t {
  CpuScalar = 0,  // the i686 base alone
  CpuSse2 = 1,    // SSE2
  CpuSse41 = 2,   // SSE4.1, with SSSE3 and SSE2
  CpuLevels = 3
};
// The highest level this processor runs.
CpuLevel ProcessorLevel();

// The form a filter or a reconstruction takes, by the instruction set it is written for: the
// suffix of its function's name (…Scalar, …Sse2, …Sse41).
enum RowForm : uint8_t { FormNone = 0, FormScalar = 1, FormSse2 = 2, FormSse41 = 3 };
// A short name of a form, for the tests and the benchmark that show which one runs:
// "-", "scalar", "sse2", "sse4.1".
const char* RowFormName(RowForm form);
