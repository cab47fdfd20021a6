// Who answers the plug-in's dialogs: a script given on the command line (for tests), a person at
// the terminal, or, on Windows, the person in front of the system's own dialog.
#pragma once

#include <string>

// Sets up the user of the dialogs that follow for a save to `output`, with `wanted` when --dialog
// asks for the options dialog; answers why it cannot, or "".
std::string PrepareDialogUser(const std::string& script, bool wanted, const std::string& output);

// After a cancelled save: why the options dialog never came up, when plughost can tell and has not
// said so already; otherwise "".
std::string DialogNotShownReason();
