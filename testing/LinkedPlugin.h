// The plug-in linked into this program, as the drivers call it: its entry point in the host's
// calling form, and a progress report that shows nothing.
#pragma once

#include <cstdint>

#include "host/FormatParams.h"

namespace harness {

void HOSTCALL LinkedEntry(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result);
void HOSTCALL QuietProgress(int32_t done, int32_t total);

}  // namespace harness
