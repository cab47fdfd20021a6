// The window system as the host's dialog helpers use it: ending a dialog and centring a window.
#pragma once

#include <cstdint>

#include "FormatParams.h"

namespace plughost {

void EndHostDialog(WindowRef dialog, intptr_t result);
// Centres the window on its owner, or on the screen when it has none.
void CentreWindow(WindowRef window);

}  // namespace plughost
