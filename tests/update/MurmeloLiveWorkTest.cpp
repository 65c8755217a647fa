#include "update/MurmeloLiveWork.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

TEST(MurmeloLiveWork, AMeetingKeepsItsFirstStampUntilItStops) {
  platform::Clock::useVirtual();
  MurmeloLiveWork::noteMeeting(false);
  EXPECT_FALSE(MurmeloLiveWork::meetingSince());
  MurmeloLiveWork::noteMeeting(true);
  const auto first = MurmeloLiveWork::meetingSince();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, platform::Clock::uptime());
  platform::Clock::advance(5);
  MurmeloLiveWork::noteMeeting(true);
  EXPECT_EQ(MurmeloLiveWork::meetingSince(), first);  // a repeated start does not restart the ceiling
  platform::Clock::useVirtual();
  MurmeloLiveWork::noteMeeting(false);
  EXPECT_FALSE(MurmeloLiveWork::meetingSince());
  platform::Clock::useReal();
}

}  // namespace
