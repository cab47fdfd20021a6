// The ways in which a host may differ from plughost's own habits while keeping to the protocol: a
// stack aligned to only 4 bytes at every call into the plug-in, and reads and writes that move fewer
// bytes than asked. plughost keeps none of them unless told to (a hidden option, for tests); then
// every harness that drives the plug-in through this library keeps them too.
#pragma once

#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

struct HostQuirks {
  // Bytes below a 16-byte boundary at every call of ENTRYPOINT1 and of the dialog procedures the
  // plug-in hands to the window system: 0, 4, 8 or 12.
  uint32_t stackShift = 0;
  // The most bytes one FSRead, and one read of the system's on the record's file, delivers; 0: all
  // that was asked (up to the end of the file).
  uint32_t readCount = 0;
  // The most bytes one write of the system's on the record's file takes; 0: all that was asked.
  uint32_t writeCount = 0;
};

// Takes `quirks` for every later call: into the host library and the window-system stand-in where
// there is one.
PLUGHOST_API void UseHostQuirks(const HostQuirks& quirks);
PLUGHOST_API const HostQuirks& CurrentHostQuirks();
// Writes the quirks in force to the environment, so that the batch workers this process starts
// keep them too (and clears it when none are).
PLUGHOST_API void PassHostQuirksOn();
// The quirks a parent process passed on (all off when it passed none). False, with the reason in
// *error, when the environment's text is not one UseHostQuirks wrote.
PLUGHOST_API bool HostQuirksFromEnvironment(HostQuirks* quirks, std::string* error);

// `count` cut to the read limit in force.
int32_t LimitReadCount(int32_t count);

}  // namespace plughost
