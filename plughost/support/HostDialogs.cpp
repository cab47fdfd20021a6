// The host's dialog helpers: window centring and the about box's procedure, which ends the box at a
// click or a key (Return and Escape reach it as commands) and whose runs are counted, so that the
// about call can tell whether the box came up. The about call's slot starts at 0 as for a plug-in
// never called before; a globals handle the plug-in makes in it anyway is freed afterwards.
#include "HostDialogs.h"

#include "HostDriver.h"
#include "HostHandles.h"
#include "PluginLibrary.h"

namespace {
const uint32_t kInitDialog = 0x0110;   // WM_INITDIALOG
const uint32_t kCommand = 0x0111;      // WM_COMMAND
const uint32_t kMouseDown = 0x0201;    // WM_LBUTTONDOWN
const intptr_t kOk = 1;                // IDOK
int aboutCalls = 0;
}  // namespace

int plughost::AboutDialogCallCount() { return aboutCalls; }

namespace plughost {

AboutOutcome ShowAbout(PluginModule* module) {
  AboutOutcome outcome;
  FormatParams* record = NewRecord();
  if (record == nullptr) return outcome;
  intptr_t slot = 0;
  const int before = AboutDialogCallCount();
  outcome.result = CallEntry(PluginEntry{module->entry, &slot, &module->trace}, SelAbout, record);
  outcome.dialogRan = AboutDialogCallCount() > before;
  if (slot != 0) DisposeHostHandle(reinterpret_cast<Handle>(slot));
  DisposeRecord(record);
  return outcome;
}

}  // namespace plughost

extern "C" PLUGIN_API void HOSTCALL CenterWindow(WindowRef window, int32_t) { plughost::CentreWindow(window); }

extern "C" PLUGIN_API intptr_t DIALOGCALL AboutDlgProc(WindowRef dialog, uint32_t message, uintptr_t, intptr_t) {
  ++aboutCalls;
  if (message == kInitDialog) {
    plughost::CentreWindow(dialog);
    return 1;
  }
  // The box has no buttons: any command (Return, Escape) or a click in it closes it.
  if (message == kCommand || message == kMouseDown) {
    plughost::EndHostDialog(dialog, kOk);
    return 1;
  }
  return 0;
}
