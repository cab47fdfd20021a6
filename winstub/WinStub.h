// The host's side of the window-system stand-in: what the "user" does in each dialog, which system
// version is reported, whether the 3-D control library is installed, and what the dialogs showed.
//
// A host sets these before it calls the plug-in; tests read the reports afterwards. Everything is
// reset by WinStubReset and belongs to the one thread that runs dialogs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "WinSystem.h"

#ifdef __cplusplus
extern "C" {
#endif

// One thing the user does in a dialog: click a control (an auto radio button, or OK or Cancel), or
// send a command as the dialog manager does for Return (OK) and Escape (Cancel).
enum WinStubStepKind { WinStubClick = 1, WinStubCommand = 2 };
struct WinStubStep {
  int kind;
  int32_t id;
};

// Where the steps come from: answers 1 with the next step in *step, or 0 when the user does
// nothing more. It may look at the dialog's buttons with IsDlgButtonChecked(dialog, id).
typedef int (*WinStubStepSource)(void* context, int templateId, WinWindow dialog, struct WinStubStep* step);

// Back to the start: no script (every dialog is confirmed with OK at once), version 6.1, no 3-D
// control library, empty reports.
WINSTUB_API void WinStubReset(void);

// A script of steps separated by ';' or line ends: "click 8002", "ok" or "press OK", "cancel" or
// "press Cancel", "command N". It answers every later dialog, each from its first step, until it is
// replaced. Answers 1, or 0 with the reason in `error` when the text is not a script (the script in
// force stays).
WINSTUB_API int WinStubSetScript(const char* text, char* error, size_t errorSize);
// A source of the host's own (a person at a terminal, say) in place of any script; null removes it.
WINSTUB_API void WinStubSetStepSource(WinStubStepSource source, void* context);
// No script and no source: dialogs are confirmed with OK at once.
WINSTUB_API void WinStubClearScript(void);

// How the system calls the plug-in and moves its bytes, as a real system may: every dialog procedure
// entered on a stack `shift` bytes (0, 4, 8 or 12) below a 16-byte boundary, and at most `readBytes`
// per _lread and `writeBytes` per _lwrite (0: no limit). The host sets them; WinStubReset leaves them.
WINSTUB_API void WinStubSetStackShift(uint32_t shift);
WINSTUB_API void WinStubSetTransferLimits(uint32_t readBytes, uint32_t writeBytes);

// The version word GetVersion answers from now on.
WINSTUB_API void WinStubSetVersion(uint32_t versionWord);

// Whether LoadLibraryA("CTL3D32.DLL") finds the 3-D control library, and which of its three
// exports it has (WinStubCtl3d* bits).
enum {
  WinStubCtl3dRegister = 1,
  WinStubCtl3dUnregister = 2,
  WinStubCtl3dSubclassDlgEx = 4,
  WinStubCtl3dAllExports = 7
};
WINSTUB_API void WinStubSetThreeDLibrary(int installed, unsigned exports);

// What happened to run-time libraries, in order: every LoadLibraryA, the 3-D library's three calls
// with their arguments, and FreeLibrary.
enum WinStubEventKind {
  WinStubLoadFound = 1,    // name: the library; a: its handle
  WinStubLoadMissing,      // name: the library
  WinStubRegistered,       // a: the module handle passed
  WinStubSubclassed,       // a: the dialog window, b: the control kinds
  WinStubUnregistered,     // a: the module handle passed
  WinStubFreed             // a: the library handle
};
struct WinStubEvent {
  int kind;
  uintptr_t a, b;
  char name[16];
};
// Copies up to `capacity` events and answers how many there are in all.
WINSTUB_API int WinStubLibraryEvents(struct WinStubEvent* events, int capacity);

// The most recent dialog. The radio buttons are those checked when the procedure had answered
// WM_INITDIALOG, in increasing id order.
enum { WinStubMaxReportedButtons = 32 };
struct WinStubDialogReport {
  int templateId;
  WinWindow window;  // the handle the procedure was given
  WinWindow parent;
  intptr_t initAnswer;  // the procedure's answer to WM_INITDIALOG
  int checkedAtInit[WinStubMaxReportedButtons];
  int checkedAtInitCount;
  int stepsTaken;
  int unhandledCommands;  // commands the procedure answered false
  int ended;              // the procedure called EndDialog
  intptr_t endResult;     // what it passed
  int outOfSteps;         // the user did nothing more before the dialog was ended
  intptr_t answered;      // what DialogBoxParamA returned
};
// Answers 0 when no dialog has run since the reset.
WINSTUB_API int WinStubLastDialog(struct WinStubDialogReport* report);
// Dialogs run since the reset.
WINSTUB_API int WinStubDialogCount(void);

#ifdef __cplusplus
}
#endif
