#include "app/Battery.h"
#include "core/Prefs.h"
#include "delivery/LiveWords.h"

#include <gtest/gtest.h>

using namespace murmelo;

// The battery forces live words on before its first row, whatever the engine and the cloud say.
TEST(Battery, ForcesLiveWordsOnBeforeTheFirstRow) {
    LiveWords::setForced(std::nullopt);
    Prefs::setSpeechEngine(SpeechEngine::cloud);
    LiveWords::setFinishedPaths({[] { return true; }, nullptr, nullptr});
    ASSERT_FALSE(LiveWords::now());
    std::optional<bool> seen;
    testing::internal::CaptureStdout();
    const int rc = runBattery({{1, "first", [&] {
                                    seen = LiveWords::now();
                                    return true;
                                }}});
    testing::internal::GetCapturedStdout();
    LiveWords::setFinishedPaths({});
    LiveWords::setForced(std::nullopt);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen, true);
}
