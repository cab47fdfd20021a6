// The dialog helpers' window calls on Linux, through the window-system stand-in: there is no
// screen, so centring has nothing to move.
#if !defined(_WIN32)

#include "HostDialogs.h"
#include "WinSystem.h"

namespace plughost {

void EndHostDialog(WindowRef dialog, intptr_t result) { EndDialog(dialog, result); }

void CentreWindow(WindowRef) {}

}  // namespace plughost

#endif
