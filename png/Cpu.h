// What the processor offers beyond the x86 base the plug-in is built for.
#pragma once

// True when the processor runs SSE2. The vector forms of the filters and conversions are used only
// then, so that the 32-bit build runs on any x86. Asked once; the answer is kept.
bool HasSse2();
