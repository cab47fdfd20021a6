// How the host's support library exports the host's own functions to plughost and to the tests
// that stand in for it, beside the functions of PluginLibrary.h that the plug-in imports.
//
// The plug-in only ever sees the record, its callbacks and the support functions of
// PluginLibrary.h; the headers that use this one are for the host's own front end and its tests.
#pragma once

#include "PluginLibrary.h"

// Exported by the support library, like the functions of PluginLibrary.h.
#define PLUGHOST_API PLUGIN_API
