// The host's buffer suite: the table the record points to, and what a test needs to see of it.
#pragma once

#include "HostCore.h"

namespace plughost {

// The one suite table every record points to.
PLUGHOST_API HostBufferSuite* BufferSuite();

// What BufferAlloc answers when it cannot give the memory.
const int16_t kBufferAllocFailed = -108;

}  // namespace plughost
