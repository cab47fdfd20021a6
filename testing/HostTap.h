// The tap between the plug-in and the host's file functions, scripting utilities and buffer suite:
// it remembers every code the host answered and counts the host's file calls and the bytes FSRead delivered, so that a
// check can tell a host code the plug-in passed on from one it made up, and measure the work done.
#pragma once

#include <cstdint>

#include "host/FormatParams.h"

namespace hosttap {

// Forgets the codes and counts so far.
void Reset();
// True when a tapped host function answered `code` since the last Reset.
bool Produced(int16_t code);

// Calls of GetEOF, GetFPos, SetFPos and FSRead since the last Reset, and FSRead's bytes.
int64_t FileCalls();
int64_t BytesRead();

// A buffer suite that forwards to `host`'s and remembers BufferAlloc's codes. It refuses, as a host
// short of memory would, any single buffer above `largestBuffer` bytes (0: no limit), so that a
// header claiming a huge image costs the fuzzer no gigabytes.
HostBufferSuite* TappedBufferSuite(HostBufferSuite* host, int32_t largestBuffer);

}  // namespace hosttap
