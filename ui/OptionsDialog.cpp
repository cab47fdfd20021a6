// The options dialog: interlacing and filter radio buttons, preset from and stored to PngFileInfo.
#include "frame/Platform.h"
#include "ui/Options.h"
#include "ui/Version.h"

namespace {

const uint32_t kInitDialog = 0x0110;  // WM_INITDIALOG
const uint32_t kCommand = 0x0111;     // WM_COMMAND
const int kOk = 1;
const int kCancel = 2;
const int32_t kCentreOnParent = 259;

// Before version 4, Windows drew dialogs flat; the system's 3-D control library gives them the
// raised look. Its three calls, all stdcall and found by name.
const char kCtl3dLibrary[] = "CTL3D32.DLL";
const uint32_t kCtl3dAllControls = 0xFFFF;
typedef int32_t(SYSTEMCALL* Ctl3dModuleProc)(ModuleRef module);  // Ctl3dRegister, Ctl3dUnregister
typedef int32_t(SYSTEMCALL* Ctl3dSubclassProc)(WindowRef dialog, uint32_t controls);  // Ctl3dSubclassDlgEx

// The globals of the call that runs the dialog, for the dialog procedure.
PngGlobals* dialogGlobals = nullptr;
// Ctl3dSubclassDlgEx while the 3-D control library is loaded for the dialog; null otherwise.
Ctl3dSubclassProc ctl3dSubclassDialog = nullptr;

// Called by the window system, on whatever stack it keeps.
REALIGNED_ENTRY intptr_t DIALOGCALL OptionsDialogProc(WindowRef dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  Handle handle = dialogGlobals->record->fileInfoHandle;
  HLock(handle);
  PngFileInfo* info = static_cast<PngFileInfo*>(*handle);
  intptr_t handled = 0;
  if (message == kInitDialog) {
    if (ctl3dSubclassDialog != nullptr) ctl3dSubclassDialog(dialog, kCtl3dAllControls);
    DialogCheckRadio(dialog, ID_INTERLACE_NONE, ID_INTERLACE_ADAM7, info->interlace == 0 ? ID_INTERLACE_NONE : ID_INTERLACE_ADAM7);
    // A choice outside 0 to 5 checks no filter button.
    DialogCheckRadio(dialog, ID_FILTER_FIRST, ID_FILTER_LAST, ID_FILTER_FIRST + info->filterChoice);
    CenterWindow(dialog, kCentreOnParent);
    handled = 1;
  } else if (message == kCommand) {
    const int command = static_cast<int>(wParam & 0xFFFF);
    if (command == kOk) {
      info->interlace = DialogIsChecked(dialog, ID_INTERLACE_ADAM7) ? 1 : 0;
      uint8_t choice = FilterAdaptive;
      for (int n = 0; n <= FilterPaeth; ++n) {
        if (DialogIsChecked(dialog, ID_FILTER_FIRST + n)) {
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
  // The 3-D control library is held only for the time of the dialog. Without it, or without any of
  // its calls, the dialog is simply shown flat.
  PlatformLibrary ctl3d = nullptr;
  Ctl3dModuleProc ctl3dUnregister = nullptr;
  if (!windowsVersion4) ctl3d = LoadSystemLibrary(kCtl3dLibrary);
  if (ctl3d != nullptr) {
    const auto ctl3dRegister = reinterpret_cast<Ctl3dModuleProc>(FindLibraryFunction(ctl3d, "Ctl3dRegister"));
    ctl3dUnregister = reinterpret_cast<Ctl3dModuleProc>(FindLibraryFunction(ctl3d, "Ctl3dUnregister"));
    ctl3dSubclassDialog = reinterpret_cast<Ctl3dSubclassProc>(FindLibraryFunction(ctl3d, "Ctl3dSubclassDlgEx"));
    if (ctl3dRegister != nullptr) ctl3dRegister(moduleHandle);
  }

  dialogGlobals = g;
  const PlatformWindowInfo* parentInfo = g->record->dialogWindowInfo;
  const WindowRef parent = parentInfo != nullptr ? parentInfo->window : 0;
  const intptr_t result = RunModalDialog(ID_OPTIONS_DIALOG, parent, OptionsDialogProc, 0);
  dialogGlobals = nullptr;

  if (ctl3dUnregister != nullptr) ctl3dUnregister(moduleHandle);
  if (ctl3d != nullptr) {
    FreeSystemLibrary(ctl3d);
    ctl3dSubclassDialog = nullptr;
  }
  return result == kOk;
}
