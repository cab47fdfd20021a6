// The options dialog: interlacing and filter radio buttons, preset from and stored to PngFileInfo.
#include "frame/Platform.h"
#include "ui/Options.h"

namespace {

const int kOptionsTemplate = 16002;
const uint32_t kInitDialog = 0x0110;  // WM_INITDIALOG
const uint32_t kCommand = 0x0111;     // WM_COMMAND
const int kOk = 1;
const int kCancel = 2;
const int kInterlaceNone = 8001;
const int kInterlaceAdam7 = 8002;
const int kFilterFirst = 8010;  // button 8010 + n stands for filter choice n
const int kFilterLast = 8015;
const int32_t kCentreOnParent = 259;

// The globals of the call that runs the dialog, for the dialog procedure.
PngGlobals* dialogGlobals = nullptr;

intptr_t DIALOGCALL OptionsDialogProc(WindowRef dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  Handle handle = dialogGlobals->record->fileInfoHandle;
  HLock(handle);
  PngFileInfo* info = static_cast<PngFileInfo*>(*handle);
  intptr_t handled = 0;
  if (message == kInitDialog) {
    DialogCheckRadio(dialog, kInterlaceNone, kInterlaceAdam7, info->interlace == 0 ? kInterlaceNone : kInterlaceAdam7);
    // A choice outside 0 to 5 checks no filter button.
    DialogCheckRadio(dialog, kFilterFirst, kFilterLast, kFilterFirst + info->filterChoice);
    CenterWindow(dialog, kCentreOnParent);
    handled = 1;
  } else if (message == kCommand) {
    const int command = static_cast<int>(wParam & 0xFFFF);
    if (command == kOk) {
      info->interlace = DialogIsChecked(dialog, kInterlaceAdam7) ? 1 : 0;
      uint8_t choice = FilterAdaptive;
      for (int n = 0; n <= FilterPaeth; ++n) {
        if (DialogIsChecked(dialog, kFilterFirst + n)) {
          choice = static_cast<uint8_t>(n);
          break;
        }
      }
      info->filterChoice = choice;
      DialogEnd(dialog, kOk);
      handled = 1;
    } else if (command == kCancel) {
      DialogEnd(dialog, kCancel);
      handled = 1;
    }
  }
  HUnlock(handle);
  return handled;
}

}  // namespace

bool RunOptionsDialog(PngGlobals* g) {
  dialogGlobals = g;
  const PlatformWindowInfo* parentInfo = g->record->dialogWindowInfo;
  const WindowRef parent = parentInfo != nullptr ? parentInfo->window : 0;
  const intptr_t result = RunModalDialog(kOptionsTemplate, parent, OptionsDialogProc, 0);
  dialogGlobals = nullptr;
  return result == kOk;
}
