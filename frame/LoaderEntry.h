// The library's loader entry: what runs when the system attaches the plug-in to a process or detaches it.
#pragma once

#include <cstdint>

#include "frame/Platform.h"

// The loader's reason code for attaching the library to a process (DLL_PROCESS_ATTACH).
const uint32_t kLoaderProcessAttach = 1;

// Keeps `module` in moduleHandle when the library is attached, reruns the Windows version probe for
// every reason, and answers 1 (the library may stay loaded).
int32_t DllEntry(ModuleRef module, uint32_t reason, void* reserved);
