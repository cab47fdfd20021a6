// The about call. The slot starts at 0 as for a plug-in never called before; a globals handle the
// plug-in makes in it anyway is freed afterwards.
#include "HostAbout.h"

#include "HostDialogs.h"
#include "HostHandles.h"

namespace plughost {

AboutOutcome ShowAbout(PluginModule* module) {
  AboutOutcome outcome;
  FormatParams* record = NewRecord();
  if (record == nullptr) return outcome;
  intptr_t slot = 0;
  const int before = AboutDialogCallCount();
  outcome.result = CallPluginWithSlot(module, SelAbout, record, &slot);
  outcome.dialogRan = AboutDialogCallCount() > before;
  if (slot != 0) DisposeHostHandle(reinterpret_cast<Handle>(slot));
  DisposeRecord(record);
  return outcome;
}

}  // namespace plughost
