// The host core's C++ interface: fault injection, accounting of host memory, records and handles
// (the log of host-side errors has its own header, HostErrors.h).
//
// The plug-in only ever sees the record, its callbacks and the support functions of
// PluginLibrary.h; this header is for the host's own front end and for tests that stand in for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PluginLibrary.h"

// Exported by the support library, like the functions of PluginLibrary.h.
#define PLUGHOST_API PLUGIN_API

namespace plughost {

// The 1-based index of the call that fails, counted from SetFaultPlan; 0 = never. `scripting`
// counts UtilReadDescriptors and UtilWriteDescriptors calls together. `abortCheck` is the CheckAbort
// call from which on the host answers that the user cancelled.
struct FaultPlan {
  int bufferAlloc = 0, handleAlloc = 0, pointerAlloc = 0, read = 0, seek = 0, write = 0;
  int scripting = 0, abortCheck = 0;
};

// What the plug-in holds of the host's memory right now, and the most it has held.
struct Accounting {
  int buffersHeld = 0;
  int64_t bufferBytesHeld = 0, bufferBytesPeak = 0;  // through the buffer suite
  int pointersHeld = 0;
  int64_t pointerBytesHeld = 0, pointerBytesPeak = 0;  // through NewPtrClear / DisposPtr
  int handlesHeld = 0;
};

PLUGHOST_API void SetFaultPlan(const FaultPlan& plan);  // also resets the call counters
PLUGHOST_API Accounting GetAccounting();
PLUGHOST_API void ResetPeaks();  // peaks := current holdings
// One line per buffer or pointer still held, with its id and size.
PLUGHOST_API std::vector<std::string> HeldBlockReport();

// A zeroed record with the host's callbacks, buffer suite, window blocks and the default display
// settings (HostRecord.h) filled in.
PLUGHOST_API FormatParams* NewRecord();
// Frees the record and its window blocks. A handle left in fileInfoHandle belongs to the
// document, not to the record, and is not freed here.
PLUGHOST_API void DisposeRecord(FormatParams* record);
PLUGHOST_API void* HandleBlock(Handle handle);  // *handle, or null for a null handle

}  // namespace plughost
