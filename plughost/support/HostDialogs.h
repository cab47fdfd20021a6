// What the host can tell of the dialogs the plug-in ran through its dialog procedures.
#pragma once

#include "HostCore.h"

namespace plughost {

// Calls of AboutDlgProc so far in this run.
PLUGHOST_API int AboutDialogCallCount();

}  // namespace plughost
