// The dialogs' user on Windows: whoever sits at the system's own dialog; no script can stand in.
#if defined(_WIN32)

#include "DialogUser.h"

std::string PrepareDialogUser(const std::string& script) {
  if (!script.empty()) return "--dialog-script needs the window-system stand-in; on Windows the dialog is the system's";
  return "";
}

#endif
