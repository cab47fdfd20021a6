// The about box.
#pragma once

#include "host/FormatParams.h"

// Runs the about box (template ID_ABOUT_DIALOG) with the host's dialog procedure, parented to `parent`.
void ShowAboutBox(WindowRef parent);
