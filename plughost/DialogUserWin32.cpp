// The dialogs' user on Windows: whoever sits at the system's own dialog; no script can stand in.
// Without a desktop to show it on, the system cannot create the dialog and the plug-in takes that
// as a cancel. A hook on the thread's window messages tells plughost whether a dialog came up at
// all (reached WM_INITDIALOG; without a display driver the window's creation is aborted before),
// so that it can say why the save was cancelled, as the Linux build does without a terminal.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "DialogUser.h"

namespace {

HHOOK hook = nullptr;
bool dialogCameUp = false;
bool dialogWanted = false;

LRESULT CALLBACK OnWindowMessage(int code, WPARAM w, LPARAM l) {
  if (code == HC_ACTION && reinterpret_cast<const CWPSTRUCT*>(l)->message == WM_INITDIALOG) dialogCameUp = true;
  return CallNextHookEx(hook, code, w, l);
}

}  // namespace

std::string PrepareDialogUser(const std::string& script, bool wanted, const std::string&) {
  if (!script.empty()) return "--dialog-script needs the window-system stand-in; on Windows the dialog is the system's";
  dialogWanted = wanted;
  if (wanted) hook = SetWindowsHookExA(WH_CALLWNDPROC, OnWindowMessage, nullptr, GetCurrentThreadId());
  return "";
}

std::string DialogNotShownReason() {
  if (!dialogWanted || hook == nullptr || dialogCameUp) return "";
  return "no display to show the options dialog on; the save is cancelled";
}

#endif
