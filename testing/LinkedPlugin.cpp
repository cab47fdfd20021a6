// The plug-in linked into this program, as the drivers call it.
#include "testing/LinkedPlugin.h"

#include "frame/Entry.h"

namespace harness {

void HOSTCALL LinkedEntry(int16_t selector, FormatParams* record, intptr_t* slot, int16_t* result) {
  RunEntryPoint(selector, record, slot, result);
}

void HOSTCALL QuietProgress(int32_t, int32_t) {}

}  // namespace harness
