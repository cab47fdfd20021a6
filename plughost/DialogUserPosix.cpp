// The dialogs' user on Linux, where the window-system stand-in runs them: the script of
// --dialog-script, else a person at the terminal when standard input and standard error are one,
// else nobody: the options dialog is then cancelled, and plughost says why on standard error.
#if !defined(_WIN32)

#include <unistd.h>

#include <cstdio>

#include "DialogUser.h"
#include "HostNames.h"
#include "TerminalDialog.h"
#include "WinStub.h"

namespace {

std::string outputName;

int NobodyThere(void*, int, WinWindow, WinStubStep* step) {
  std::fprintf(stderr, "plughost: %s: no terminal to show the options dialog on; the save is cancelled\n",
               outputName.c_str());
  *step = WinStubStep{WinStubCommand, WinCancel};
  return 1;
}

}  // namespace

std::string PrepareDialogUser(const std::string& script, bool wanted, const std::string& output) {
  // The dialog's title and its messages name the file with its control bytes escaped.
  outputName = output == "-" ? "standard output" : plughost::NameWords(output);
  if (!script.empty()) {
    char error[200] = "";
    if (WinStubSetScript(script.c_str(), error, sizeof error) == 0) return std::string("--dialog-script: ") + error;
    return "";
  }
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
    UseTerminalForDialogs(outputName);
  } else if (wanted) {
    WinStubSetStepSource(NobodyThere, nullptr);
  }
  return "";
}

// The stand-in's user who finds no terminal says so when the dialog comes up.
std::string DialogNotShownReason() { return ""; }

#endif
