// The tap on the host's answers: what it counts and remembers while its watch lives, what stays
// readable after, and what a new watch forgets.
#include <gtest/gtest.h>

#include "HostFiles.h"
#include "PluginLibrary.h"
#include "testing/HostTap.h"
#include "testing/MemoryFile.h"

namespace tap = harness::tap;

TEST(HostTap, CountsAndRemembersOnlyWhileItsWatchLives) {
  harness::MemoryFile file({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  const int16_t ref = static_cast<int16_t>(file.fd);
  int32_t length = 0;
  char buffer[16];
  {
    const tap::Watch watch;
    EXPECT_EQ(GetEOF(ref, &length), 0);
    int32_t count = 4;
    EXPECT_EQ(FSRead(ref, &count, buffer), 0);
    EXPECT_EQ(SetFPos(ref, 0, 11), plughost::kBadPosition);
    EXPECT_EQ(tap::FileCalls(), 3);
    EXPECT_EQ(tap::BytesRead(), 4);
  }
  // After the watch: the host's calls go unseen, what was seen stays.
  int32_t count = 8;
  EXPECT_EQ(FSRead(ref, &count, buffer), plughost::kFileEnded);
  EXPECT_EQ(tap::FileCalls(), 3);
  EXPECT_EQ(tap::BytesRead(), 4);
  EXPECT_TRUE(tap::Produced(plughost::kBadPosition));
  EXPECT_FALSE(tap::Produced(plughost::kFileEnded));

  const tap::Watch next;
  EXPECT_EQ(tap::FileCalls(), 0);
  EXPECT_EQ(tap::BytesRead(), 0);
  EXPECT_FALSE(tap::Produced(plughost::kBadPosition));
  EXPECT_EQ(SetFPos(ref, 0, 6), 0);
  count = 8;
  EXPECT_EQ(FSRead(ref, &count, buffer), plughost::kFileEnded);
  EXPECT_EQ(tap::FileCalls(), 2);
  EXPECT_EQ(tap::BytesRead(), 4);
  EXPECT_TRUE(tap::Produced(plughost::kFileEnded));
}
