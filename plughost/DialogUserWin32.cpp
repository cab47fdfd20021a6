// The dialogs' user on Windows: whoever sits at the system's own dialog; no script can stand in.
// Without a desktop to show it on, the system cannot create the dialog and the plug-in takes that
// as a cancel. A hook on the thread's window creation tells plughost whether a window came up at
// all, so that it can say why the save was cancelled, as the Linux build does without a terminal.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "DialogUser.h"

namespace {

HHOOK hook = nullptr;
bool windowCreated = false;
bool dialogWanted = false;

LRESULT CALLBACK OnWindowEvent(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) windowCreated = true;
  return CallNextHookEx(hook, code, w, l);
}

}  // namespace

std::string PrepareDialogUser(const std::string& script, bool wanted, const std::string&) {
  if (!script.empty()) return "--dialog-script needs the window-system stand-in; on Windows the dialog is the system's";
  dialogWanted = wanted;
  if (wanted) hook = SetWindowsHookExA(WH_CBT, OnWindowEvent, nullptr, GetCurrentThreadId());
  return "";
}

std::string DialogNotShownReason() {
  if (!dialogWanted || hook == nullptr || windowCreated) return "";
  return "no display to show the options dialog on; the save is cancelled";
}

#endif
