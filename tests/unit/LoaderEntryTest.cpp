// The loader entry, the Windows version probe and the options dialog on both sides of version 4.
#include <gtest/gtest.h>

#include "frame/LoaderEntry.h"
#include "testing/TestHost.h"
#include "ui/Options.h"
#include "ui/Version.h"

namespace {

// The first test of this file: nothing before it has touched the version flag, which starts false.
TEST(LoaderEntry, HasRunBeforeTheFirstCall) {
  // The library attached as it was loaded, so the probe's answer (version 4 or later here) is in place.
  EXPECT_TRUE(IsVersion4OrLater(SystemVersion()));
  EXPECT_TRUE(windowsVersion4);
}

struct VersionCase {
  uint32_t word;  // as GetVersion answers: major in the low byte, minor in the next, family in the top bit
  bool version4;
  const char* system;
};

const VersionCase kVersions[] = {
    {0x00000003, false, "3.0"},
    {0x00000A03, false, "3.10"},
    {0x80000A03, false, "3.10 with the 16-bit family bit"},
    {0x00003303, false, "NT 3.51"},
    {0xC0000004, true, "4.0 of the 16-bit family"},
    {0xC0000A04, true, "4.10 of the 16-bit family"},
    {0x05650004, true, "NT 4.0"},
    {0x0A280105, true, "5.1"},
    {0x1DB10106, true, "6.1"},
    {0x000000FF, true, "a major version of 255"},
    {0xFFFFFF03, false, "3 with every other bit set"},
};

TEST(VersionProbe, OnlyTheMajorVersionDecides) {
  for (const VersionCase& c : kVersions) EXPECT_EQ(IsVersion4OrLater(c.word), c.version4) << c.system;
}

TEST(VersionProbe, ProbeFollowsTheSystemVersion) {
  windowsVersion4 = !IsVersion4OrLater(SystemVersion());
  ProbeWindowsVersion();
  EXPECT_EQ(windowsVersion4, IsVersion4OrLater(SystemVersion()));
}

TEST(LoaderEntry, KeepsTheModuleOnAttachOnlyAndProbesForEveryReason) {
  const ModuleRef saved = moduleHandle;
  int self = 0, other = 0;
  struct Notification {
    uint32_t reason;  // detach 0, process attach 1, thread attach 2, thread detach 3
    ModuleRef module;
    ModuleRef kept;
  };
  const Notification notifications[] = {
      {kLoaderProcessAttach, &self, &self}, {2, &other, &self}, {3, &other, &self}, {0, &other, &self}};
  for (const Notification& n : notifications) {
    windowsVersion4 = !IsVersion4OrLater(SystemVersion());
    EXPECT_EQ(DllEntry(n.module, n.reason, nullptr), 1) << "reason " << n.reason;
    EXPECT_EQ(moduleHandle, n.kept) << "reason " << n.reason;
    EXPECT_EQ(windowsVersion4, IsVersion4OrLater(SystemVersion())) << "reason " << n.reason;
  }
  moduleHandle = saved;
}

// Without the 3-D control library (never present here) an old system shows the same dialog.
TEST(OptionsDialog, RunsTheSameWithAndWithoutTheThreeDLibrary) {
  const bool saved = windowsVersion4;
  for (bool version4 : {true, false}) {
    harness::Call call;
    call.info()->interlace = 1;
    call.info()->filterChoice = FilterAverage;
    windowsVersion4 = version4;
    EXPECT_TRUE(RunOptionsDialog(call.g)) << "version 4: " << version4;
    EXPECT_EQ(call.info()->interlace, 1) << "version 4: " << version4;
    EXPECT_EQ(call.info()->filterChoice, FilterAverage) << "version 4: " << version4;
  }
  windowsVersion4 = saved;
}

}  // namespace
