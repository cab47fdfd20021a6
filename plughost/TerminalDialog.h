// The options dialog in a terminal: the buttons as text, chosen with the dialog's own accelerator keys.
#pragma once

// From now on the stand-in's dialogs ask the person at standard input.
#include <string>

// From now on the stand-in's dialogs ask the person at the terminal; the options dialog names `output`.
void UseTerminalForDialogs(const std::string& output);
