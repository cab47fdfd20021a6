// Host handles: a master pointer to a zeroed block that never moves, and their disposal by the host.
#pragma once

#include "HostCore.h"

namespace plughost {

// The record's NewHostHandle: null when the plan makes this allocation fail or memory is short.
PLUGHOST_API Handle HOSTCALL NewHostHandle(int32_t size);
// The host's own release of a handle (the document's file-info block, the plug-in's globals).
PLUGHOST_API void DisposeHostHandle(Handle handle);
// The size the handle was made with, or -1 for a handle the host does not know.
PLUGHOST_API int32_t HandleSize(Handle handle);

}  // namespace plughost
