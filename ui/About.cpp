// The about box: the plug-in's template, run by the host's dialog procedure.
#include "ui/About.h"

#include "frame/Platform.h"

namespace {
const int kAboutTemplate = 16000;
}

void ShowAboutBox(WindowRef parent) { RunModalDialog(kAboutTemplate, parent, AboutDlgProc, 0); }
