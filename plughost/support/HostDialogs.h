// The dialogs on the host's side: the about call (selector 0) and whether the about box came up,
// and what the host can tell of the dialogs the plug-in ran through its dialog procedures.
#pragma once

#include <cstdint>

#include "HostExport.h"
#include "HostPlugin.h"

namespace plughost {

struct AboutOutcome {
  int16_t result = 0;
  bool dialogRan = false;  // AboutDlgProc was called during the call
};

// The about call, with a fresh globals slot.
PLUGHOST_API AboutOutcome ShowAbout(PluginModule* module);

// Calls of AboutDlgProc so far in this run.
PLUGHOST_API int AboutDialogCallCount();

// The window system as the dialog helpers use it, one file per system (HostDialogsPosix.cpp,
// HostDialogsWin32.cpp): ending a dialog and centring a window.
void EndHostDialog(WindowRef dialog, intptr_t result);
// Centres the window on its owner, or on the screen when it has none.
void CentreWindow(WindowRef window);

}  // namespace plughost
