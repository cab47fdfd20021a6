// How the stand-in's parts reach each other: the dialog loop asks the script part for steps, and
// the reset goes to every part.
#pragma once

#include "WinStub.h"

namespace winstub {

// The next step for the dialog of `templateId`, its `index`-th (0 first); false when the user does
// nothing more. With neither script nor source, the only step is OK.
bool NextStep(int templateId, WinWindow dialog, int index, WinStubStep* step);

void ResetScript();
void ResetLibraries();
void ResetVersion();
void ResetDialogs();

}  // namespace winstub
