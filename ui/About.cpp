// The about box: the plug-in's template, run by the host's dialog procedure.
#include "ui/About.h"

#include "frame/Platform.h"
#include "ui/ResourceIds.h"

void ShowAboutBox(WindowRef parent) { RunModalDialog(ID_ABOUT_DIALOG, parent, AboutDlgProc, 0); }
