// The host's quirks: kept here for the host library's own calls, handed to the window-system
// stand-in for the system's, and written to the environment for the workers.
#include "HostQuirks.h"

#include <cstdio>
#include <cstdlib>

#include "ShiftedCall.h"

#if !defined(_WIN32)
#include "WinStub.h"
#endif

namespace plughost {

namespace {

HostQuirks quirks;

// The environment variable through which a process passes its quirks to the workers it starts, as
// "SHIFT READ WRITE" in decimal.
const char kQuirksVariable[] = "PLUGHOST_HOST_QUIRKS";

void SetEnvironment(const char* value) {
#if defined(_WIN32)
  std::string assignment = std::string(kQuirksVariable) + "=" + (value != nullptr ? value : "");
  _putenv(assignment.c_str());
#else
  if (value != nullptr) {
    setenv(kQuirksVariable, value, 1);
  } else {
    unsetenv(kQuirksVariable);
  }
#endif
}

}  // namespace

void UseHostQuirks(const HostQuirks& next) {
  quirks = next;
#if !defined(_WIN32)
  // On Linux the system's part, dialogs and the record's file reads and writes, is the stand-in's.
  WinStubSetStackShift(quirks.stackShift);
  WinStubSetTransferLimits(quirks.readCount, quirks.writeCount);
#endif
}

void PassHostQuirksOn() {
  if (quirks.stackShift == 0 && quirks.readCount == 0 && quirks.writeCount == 0) {
    SetEnvironment(nullptr);
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%u %u %u", static_cast<unsigned>(quirks.stackShift),
                static_cast<unsigned>(quirks.readCount), static_cast<unsigned>(quirks.writeCount));
  SetEnvironment(text);
}

const HostQuirks& CurrentHostQuirks() { return quirks; }

bool HostQuirksFromEnvironment(HostQuirks* out, std::string* error) {
  *out = HostQuirks{};
  const char* text = std::getenv(kQuirksVariable);
  if (text == nullptr || *text == '\0') return true;
  unsigned shift = 0, read = 0, write = 0;
  char extra = 0;
  if (std::sscanf(text, "%u %u %u %c", &shift, &read, &write, &extra) != 3 || !ValidStackShift(shift)) {
    *error = std::string(kQuirksVariable) + " holds no quirks plughost wrote: \"" + text + "\"";
    return false;
  }
  out->stackShift = shift;
  out->readCount = read;
  out->writeCount = write;
  return true;
}

int32_t LimitReadCount(int32_t count) {
  if (quirks.readCount == 0 || count <= static_cast<int32_t>(quirks.readCount)) return count;
  return static_cast<int32_t>(quirks.readCount);
}

}  // namespace plughost
