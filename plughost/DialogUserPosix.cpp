// The dialogs' user on Linux, where the window-system stand-in runs them: the script of
// --dialog-script, else a person at the terminal when standard input is one, else a user who
// confirms every dialog at once.
#if !defined(_WIN32)

#include <unistd.h>

#include "DialogUser.h"
#include "TerminalDialog.h"
#include "WinStub.h"

std::string PrepareDialogUser(const std::string& script) {
  if (!script.empty()) {
    char error[200] = "";
    if (WinStubSetScript(script.c_str(), error, sizeof error) == 0) return std::string("--dialog-script: ") + error;
    return "";
  }
  if (isatty(STDIN_FILENO)) UseTerminalForDialogs();
  return "";
}

#endif
