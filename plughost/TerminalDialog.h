// The options dialog in a terminal: the buttons as text, chosen with the dialog's own accelerator keys.
#pragma once

// From now on the stand-in's dialogs ask the person at standard input.
void UseTerminalForDialogs();
