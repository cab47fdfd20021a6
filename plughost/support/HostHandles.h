// Host handles: a master pointer to a zeroed block that the host moves between calls unless it is
// locked, and their disposal by the host.
#pragma once

#include <cstdint>

#include "HostExport.h"

namespace plughost {

// The record's NewHostHandle: null when the plan makes this allocation fail or memory is short.
PLUGHOST_API Handle HOSTCALL NewHostHandle(int32_t size);
// The host's own release of a handle (the document's file-info block, the plug-in's globals).
PLUGHOST_API void DisposeHostHandle(Handle handle);
PLUGHOST_API void* HandleBlock(Handle handle);  // *handle, or null for a null handle
// The size the handle was made with, or -1 for a handle the host does not know.
PLUGHOST_API int32_t HandleSize(Handle handle);
// What a real host may do between two calls of the plug-in: every block the plug-in may not rely on
// finding where it was (each unlocked handle's block, each unlocked buffer) is copied to a new
// address, the old one filled with kMovedBlockFill and freed. Every driver of the plug-in runs it
// before each call.
PLUGHOST_API void MoveHostBlocks();
// How many blocks the moves have moved since the program started.
PLUGHOST_API int64_t MovedBlockCount();
const uint8_t kMovedBlockFill = 0xDB;

}  // namespace plughost
