// The tap between the plug-in and the host's file functions, scripting utilities and buffer suite:
// it remembers every code the host answered and counts the host's file calls and the bytes FSRead delivered, so that a
// check can tell a host code the plug-in passed on from one it made up, and measure the work done.
#pragma once

#include <cstdint>

#include "HostFiles.h"
#include "host/FormatParams.h"

namespace harness {
namespace tap {

// While one lives, the tap watches the host's file functions and scripting utilities (through the
// host library's own watch, so plughost's functions are the ones that run). Making one forgets the
// codes and counts so far; they stay readable after it ends, until the next one is made.
struct Watch {
  Watch();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  plughost::HostCallWatcher previous;
};

// True when a tapped host function answered `code` since the last Watch began.
bool Produced(int16_t code);

// Calls of GetEOF, GetFPos, SetFPos and FSRead since the last Watch began, and FSRead's bytes.
int64_t FileCalls();
int64_t BytesRead();

// A buffer suite that forwards to `host`'s and remembers BufferAlloc's codes. It refuses, as a host
// short of memory would, any single buffer above `largestBuffer` bytes (0: no limit), so that a
// header claiming a huge image costs the fuzzer no gigabytes.
HostBufferSuite* TappedBufferSuite(HostBufferSuite* host, int32_t largestBuffer);

}  // namespace tap
}  // namespace harness
