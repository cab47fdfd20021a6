// The codes the host's file functions answer besides 0, and the watch a harness may keep on the
// answers the plug-in gets from the host's file functions and scripting utilities.
#pragma once

#include <cstdint>

#include "HostExport.h"

namespace plughost {

const int16_t kFileEnded = -39;      // a read found the end of the file before the count
const int16_t kBadPosition = -40;    // a position before the start or beyond the end
const int16_t kIoError = -36;        // the system refused the read or seek
const int16_t kBadParameter = -50;   // a null pointer, a negative count or an unknown mode
const int16_t kBadFileRef = -51;     // the reference names no open file

// The host functions whose answers a watcher sees.
enum class WatchedCall { GetEOF, GetFPos, SetFPos, FSRead, ReadDescriptors, WriteDescriptors };

// Told of every answer of a watched function as it returns: the code it answered and, for FSRead,
// the bytes it delivered (0 for the others). A harness uses it to tell a code the host gave from
// one the plug-in made up, and to count the work an open did; plughost keeps none.
using HostCallWatcher = void (*)(WatchedCall call, int16_t code, int32_t bytes);

// Sets the one watcher (nullptr: none, the state a process starts in) and answers the one it replaces.
PLUGHOST_API HostCallWatcher WatchHostCalls(HostCallWatcher watcher);

// The host's own functions end in this: it tells the watcher, if there is one, and gives `code` back.
int16_t Watched(WatchedCall call, int16_t code, int32_t bytes = 0);

}  // namespace plughost
