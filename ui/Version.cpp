// The Windows version probe: the system's major version decides between plain and 3-D dialog controls.
#include "ui/Version.h"

#include "frame/Platform.h"

bool windowsVersion4 = false;

bool IsVersion4OrLater(uint32_t versionWord) { return (versionWord & 0xFF) >= 4; }

void ProbeWindowsVersion() { windowsVersion4 = IsVersion4OrLater(SystemVersion()); }
