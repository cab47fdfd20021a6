// A limit on how far the save's output may grow, for testing a short write: past it the system
// refuses the plug-in's writes as a full disk would.
//
// The plug-in writes with its own calls on the descriptor and seeks back on it, so the limit has to
// lie in the file system's answer, not in a host service or a pipe (which cannot seek). The
// process's file-size limit does that: a write beyond it fails with EFBIG once SIGXFSZ is ignored.
// It holds for every regular file the process writes, so it is set only around the save's write
// and nothing else is written meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

// Limits files to `bytes` (no limit when negative); false, with the reason, when it cannot. One
// limit holds at a time.
PLUGHOST_API bool BeginWriteLimit(int64_t bytes, std::string* error);
// Puts the limit and SIGXFSZ back as they were; nothing to do when no limit holds.
PLUGHOST_API void EndWriteLimit();

// For the user's own limit (ulimit -f): SIGXFSZ ignored for good, so that a write past the limit
// fails (EFBIG) and is reported and cleaned up like a full disk instead of ending plughost half-way
// with its temporary file left. On Windows this matters only under Wine on Linux, where the process
// is a Linux process that inherits the limit; false when the signal is not there to ignore.
PLUGHOST_API bool IgnoreFileSizeSignal();

#if defined(_WIN32)
// Under Wine on Linux, SIGTERM and SIGHUP reach no Windows handler: Wine leaves them at their
// default action, which ends plughost.exe at once with its temporary files left. This installs a
// Linux handler for them (with the system call, as for SIGXFSZ) that only stores the signal in
// *caught and 1 in *abort (the host's cancel flag), so that plughost stops at its next look at the flag and cleans up as for Ctrl-C; false
// when not under Wine on Linux. A second such signal ends the process by it at once.
bool CatchLinuxStopSignals(volatile long* caught, volatile int* abort);
// Ends the process by the Linux signal `signal` (its default action put back first).
void EndByLinuxSignal(int signal);
// Ends the watcher thread of CatchLinuxStopSignals as plughost ends in order, before the process
// does; nothing when there is none.
void StopLinuxSignalWatch();
#endif

}  // namespace plughost
