// The host's buffer suite: the table the record points to, and what a test needs to see of it.
#pragma once

#include <cstdint>

#include "HostExport.h"

namespace plughost {

// The one suite table every record points to.
PLUGHOST_API HostBufferSuite* BufferSuite();

// The largest buffer the host gives. A 32-bit host has 2 GiB of address space under Windows (its
// program, libraries, stacks and heap included), so one block of more than three quarters of it
// cannot be had there; the stand-in refuses it on every system alike, so that whether a picture
// opens does not depend on where it runs. Only an Adam7 read of a very large picture asks this
// much (its whole image, up to 32767 x 65535 bytes).
constexpr int32_t kLargestBufferBytes = 1536 << 20;

// What BufferAlloc answers when it cannot give the memory.
const int16_t kBufferAllocFailed = -108;

}  // namespace plughost
