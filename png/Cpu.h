// What the processor offers beyond the x86 base the plug-in is built for.
#pragma once

// True when the processor runs SSE2. The vector forms of the filters and conversions are used only
// then, so that the 32-bit build runs on any x86. Asked once; the answer is kept.
bool HasSse2();
// True when the processor runs SSE4.1 (and so SSSE3 and SSE2 below it). Paeth reconstruction on
// pixels of 2 to 4 bytes has a form of its own for it. Asked once; the answer is kept.
bool HasSse41();
