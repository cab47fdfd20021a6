// The dialogs' user on Windows: whoever sits at the system's own dialog; no script can stand in.
// Without a desktop to show it on, the system cannot create the dialog and the plug-in takes that
// as a cancel; plughost says so on standard error, as the Linux build does without a terminal.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "DialogUser.h"

namespace {

bool DesktopCanShowDialogs() {
  // Under Wine without an X display the screen has no size.
  return GetSystemMetrics(SM_CXSCREEN) > 0 && GetSystemMetrics(SM_CYSCREEN) > 0;
}

}  // namespace

std::string PrepareDialogUser(const std::string& script, bool wanted, const std::string& output) {
  if (!script.empty()) return "--dialog-script needs the window-system stand-in; on Windows the dialog is the system's";
  if (wanted && !DesktopCanShowDialogs())
    std::fprintf(stderr, "plughost: %s: no display to show the options dialog on; the save is cancelled\n",
                 output == "-" ? "standard output" : output.c_str());
  return "";
}

#endif
