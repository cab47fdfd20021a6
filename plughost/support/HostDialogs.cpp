// The host's dialog helpers: window centring (nothing to do without windows) and the about box's
// procedure, whose runs are counted so that the about command can tell whether the box came up.
#include "HostDialogs.h"

#include "PluginLibrary.h"

namespace {
const uint32_t kInitDialog = 0x0110;
int aboutCalls = 0;
}  // namespace

int plughost::AboutDialogCallCount() { return aboutCalls; }

extern "C" PLUGIN_API void HOSTCALL CenterWindow(WindowRef, int32_t) {}

extern "C" PLUGIN_API intptr_t DIALOGCALL AboutDlgProc(WindowRef, uint32_t message, uintptr_t, intptr_t) {
  ++aboutCalls;
  return message == kInitDialog ? 1 : 0;
}
