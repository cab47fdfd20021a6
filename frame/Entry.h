// The entry point's work behind the one export: the dispatch of each call of the host.
#pragma once

#include <cstdint>

#include "host/FormatParams.h"

struct PngGlobals;

// Runs one call of the host.
void DispatchSelector(int16_t selector, FormatParams* record, PngGlobals* g, int16_t* result);

// The entry point's work, behind the one export.
void RunEntryPoint(int16_t selector, FormatParams* record, intptr_t* globalsHandle, int16_t* result);
