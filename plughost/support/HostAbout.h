// The about call: selector 0 with a fresh globals slot, and whether the about box came up.
#pragma once

#include <cstdint>

#include "HostPlugin.h"

namespace plughost {

struct AboutOutcome {
  int16_t result = 0;
  bool dialogRan = false;  // AboutDlgProc was called during the call
};

PLUGHOST_API AboutOutcome ShowAbout(PluginModule* module);

}  // namespace plughost
