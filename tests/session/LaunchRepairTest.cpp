/*
 * Checks that finishing launch turns a timing mark left open by an earlier run into one log line
 * closed by crash, and removes the open-marks file.
 */
#include "app/AppDelegate.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "session/DictationTiming.h"

#include <gtest/gtest.h>

#include <memory>

TEST(LaunchRepair, FinishingLaunchTurnsLeftOpenMarksIntoFailedLines) {
    namespace F = platform::Files;
    F::makeDirs(platform::Paths::murmeloDir(), 0700);
    // One open mark, as a process killed mid-take would leave it, must be on disk before the
    // delegate launches.
    F::atomicWrite(murmelo::DictationTiming::openPath(), "a1 2026-12-02T15:00:00Z\n", 0600);
    auto delegate = std::make_shared<murmelo::AppDelegate>();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(F::read(murmelo::DictationTiming::logPath()).value_or(""),
              "2026-12-02T15:00:00Z total=5.000 chars=0 outcome=none closed_by=crash\n");
    EXPECT_FALSE(F::exists(murmelo::DictationTiming::openPath()));
}
