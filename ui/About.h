// The about box.
#pragma once

#include "host/FormatParams.h"

// Runs the about box (template 16000) with the host's dialog procedure, parented to `parent`.
void ShowAboutBox(WindowRef parent);
