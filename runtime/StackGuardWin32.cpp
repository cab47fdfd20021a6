// The stack protector's guard value and failure routines on Windows, for the plug-in DLL, the host
// library and plughost.exe alike.
//
// libssp has them too, but its guard setup draws the value from the CryptoAPI, which would make
// every DLL import ADVAPI32 beside the system libraries it needs today. The value here is drawn
// from what KERNEL32 gives any process, as Windows compilers seed their own stack cookie: the time,
// the process and thread, the tick and performance counters, and addresses that ASLR moves. The
// checked C library forms (memcpy and the like, with _FORTIFY_SOURCE) still come from libssp's
// static archive; with these three defined here, its guard setup is never linked.
#if defined(_WIN32)
#include <windows.h>

#include <cstdint>

extern "C" {

// The value every protected frame copies on entry and compares on return. The start value is only
// used by frames of code that runs before the constructor below, which is the C runtime's own.
uintptr_t __stack_chk_guard = 0x2F8A6B00u;

// A frame's copy no longer matches: the stack beyond a buffer was overwritten. Nothing on it can be
// trusted, return addresses and exception handlers included, so the process ends at once with the
// status Windows gives a stack buffer overrun, without unwinding or running any handler.
__attribute__((noreturn)) void __stack_chk_fail(void) {
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);
  for (;;) {
  }
}

__attribute__((noreturn)) void __stack_chk_fail_local(void) { __stack_chk_fail(); }

// A checked form found a copy larger than its destination: the same end.
__attribute__((noreturn)) void __chk_fail(void) { __stack_chk_fail(); }

}  // extern "C"

namespace {

// Runs from the C runtime's start-up, before DllMain or main and so below every protected frame of
// this module: no frame that copied the start value returns through a check against the new one.
// It is not protected itself (it takes the address of locals), since it changes the value it would
// be checked against.
__attribute__((constructor, no_stack_protector)) void SeedStackGuard() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter;
  counter.QuadPart = 0;
  QueryPerformanceCounter(&counter);
  uintptr_t value = static_cast<uintptr_t>(time.dwLowDateTime) ^ static_cast<uintptr_t>(time.dwHighDateTime);
  value ^= static_cast<uintptr_t>(GetCurrentProcessId()) << 16;
  value ^= static_cast<uintptr_t>(GetCurrentThreadId());
  value ^= static_cast<uintptr_t>(GetTickCount()) << 8;
  value ^= static_cast<uintptr_t>(counter.LowPart) ^ static_cast<uintptr_t>(counter.HighPart);
  value ^= reinterpret_cast<uintptr_t>(&counter) ^ (reinterpret_cast<uintptr_t>(&__stack_chk_guard) >> 4);
  // The low byte stays zero, so that a copy which runs to a string's end stops at the guard rather
  // than reading it out or writing past it; a value of all zero bits above it is never kept.
  value &= ~static_cast<uintptr_t>(0xFF);
  if (value == 0) value = 0x2F8A6B00u;
  __stack_chk_guard = value;
}

}  // namespace

#endif
