// A call made the way a host or a system that keeps only 4-byte stack alignment makes it: the
// callee is entered with its stack 4, 8 or 12 bytes off the 16-byte boundary that GCC's own code
// keeps. The host stand-ins call the plug-in through it to show that the plug-in holds under such
// a host; shift 0 is the ordinary, aligned call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Calls `function` with the four 32-bit argument words a0..a3 pushed in the usual order, on a stack
// that is `shift` bytes (taken modulo 16; 0, 4, 8 or 12) below a 16-byte boundary at the call
// instruction, and answers what it left in eax. The callee may be cdecl or stdcall: the stack is
// restored from the frame, not by counting. Arguments narrower than 32 bits travel in the low bytes
// of their word, as both conventions pass them.
uint32_t ShiftedCall4(const void* function, uint32_t shift, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// The shifts a caller may ask for: the distance below the boundary, in bytes.
static inline int ValidStackShift(long shift) { return shift == 0 || shift == 4 || shift == 8 || shift == 12; }

#ifdef __cplusplus
}
#endif
