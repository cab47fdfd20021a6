// The Windows version probe, which decides whether the options dialog needs the 3-D control library.
#pragma once

#include <cstdint>

// True when the system is Windows 4 or later (either family); set by ProbeWindowsVersion.
extern bool windowsVersion4;

// Whether a version word (major version in the low byte, family in the top bit) is of version 4 or
// later. The family bit does not change the answer.
bool IsVersion4OrLater(uint32_t versionWord);

// Sets windowsVersion4 from the system's version word.
void ProbeWindowsVersion();
