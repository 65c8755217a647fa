/*
 * Checks how Solo finds other running copies of the app and makes them quit. SoloTest gives each
 * test a fresh fake process table in RunningApps, a scratch stats file and a virtual clock, so
 * waits are measured on a clock the test controls and every launch, terminate, forced terminate
 * and exit is logged per pid. reclaimedCount drains the stats queue and reads the solo.reclaimed
 * counter back, and actionsFor filters the action log down to one pid.
 */
#include "core/Solo.h"

#include "core/Stats.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

using namespace murmelo;
using platform::Clock;
using platform::RunningApps;

namespace {
class SoloTest : public testing::Test {
protected:
    void SetUp() override {
        RunningApps::reset();
        stats = platform::Paths::join(platform::Paths::temporaryDirectory(), "solo-stats.json");
        Stats::setHarnessFile(stats);
        Clock::useVirtual();
    }
    void TearDown() override {
        // Queued records are drained before the override is cleared so none of them lands in the
        // real stats file.
        Stats::waitForQueue();
        Stats::setHarnessFile(std::nullopt);
        RunningApps::reset();
    }
    int64_t reclaimedCount() {
        Stats::waitForQueue();
        auto raw = platform::Files::read(stats);
        if (!raw) return 0;
        // A missing or undecodable file reads as zero reclaims.
        auto s = Stats::decode(*raw);
        return s ? s->counts["solo.reclaimed"] : 0;
    }
    std::vector<std::string> actionsFor(pid_t pid) {
        std::vector<std::string> out;
        for (const auto& e : RunningApps::log())
            if (e.pid == pid) out.push_back(e.action);
        return out;
    }
    std::string stats;
};
}  // namespace

TEST(SoloChoice, KeepsOrderSkipsSelfAndMatchesWholeIdentifiers) {
    const std::vector<Solo::Candidate> among = {
        {"app.norvane.amblet", 9}, {"com.norvane.murmelo", 1}, {"com.norvane.murmelo", 7},
        {"COM.NORVANE.MURMELO", 8}, {"app.norvane.brisol.helper", 10}, {"app.norvane.brisol", 1},
        {"com.norvane.murmelo", 9},
    };
    // Pid 1 is this process, so both entries with pid 1 are skipped whatever their identifier; the
    // uppercase copy and the .helper identifier do not match exactly; the rest keep their input
    // order, and pid 9 appears twice because duplicates are not merged.
    EXPECT_EQ(Solo::toTerminate(among, "com.norvane.murmelo", 1), (std::vector<int32_t>{9, 7, 9}));
    EXPECT_EQ(Solo::toTerminate({}, "com.norvane.murmelo", 1), std::vector<int32_t>{});
}

TEST_F(SoloTest, AloneReturnsAtOnceAndCountsNothing) {
    RunningApps::launch({"com.apple.finder", {}});
    const double before = Clock::monotonic();
    EXPECT_TRUE(Solo::claim().empty());
    // On the virtual clock an unchanged reading proves that no wait happened.
    EXPECT_EQ(Clock::monotonic(), before);  // no waiting
    EXPECT_EQ(reclaimedCount(), 0);
    // With nothing reclaimed no record is made, so the stats file is never created.
    EXPECT_FALSE(platform::Files::exists(stats));
}

TEST_F(SoloTest, PoliteAndSlowCopiesAreNeverForcedStubbornOnesAreAfterTheWait) {
    const pid_t finder = RunningApps::launch({"com.apple.finder", {}, RunningApps::Quit::politely});
    const pid_t copy = RunningApps::launch({"com.norvane.murmelo", {}, RunningApps::Quit::politely});
    const pid_t slow = RunningApps::launch({"app.norvane.brisol", {}, RunningApps::Quit::slowly, 1.2});
    const pid_t stubborn = RunningApps::launch({"app.norvane.amblet", {}, RunningApps::Quit::never});
    const double start = Clock::monotonic();
    // The returned lines are the identifiers of the targeted processes in launch order; the Finder
    // is not among them.
    const auto lines = Solo::claim();
    EXPECT_EQ(lines, (std::vector<std::string>{"com.norvane.murmelo", "app.norvane.brisol", "app.norvane.amblet"}));
    EXPECT_EQ(actionsFor(copy), (std::vector<std::string>{"launch", "terminate", "gone"}));
    EXPECT_EQ(actionsFor(slow), (std::vector<std::string>{"launch", "terminate", "gone"}));
    // Only the copy that never quits receives a forced terminate after its polite request.
    EXPECT_EQ(actionsFor(stubborn), (std::vector<std::string>{"launch", "terminate", "forceTerminate", "gone"}));
    EXPECT_EQ(actionsFor(finder), (std::vector<std::string>{"launch"}));
    // The slow copy leaves at 1.2 s, but the stubborn one keeps the wait running until it ends at
    // about 1.5 s.
    EXPECT_NEAR(Clock::monotonic() - start, 1.5, 0.11);
    // One claim records a single reclaim event however many processes it stopped.
    EXPECT_EQ(reclaimedCount(), 1);
}

TEST_F(SoloTest, StopsWaitingAsSoonAsEveryCopyHasGone) {
    RunningApps::launch({"com.norvane.murmelo", {}, RunningApps::Quit::slowly, 0.25});
    const double start = Clock::monotonic();
    EXPECT_EQ(Solo::claim().size(), 1u);
    // The claim ends shortly after the last copy leaves at 0.25 s instead of waiting out the full
    // period.
    EXPECT_LE(Clock::monotonic() - start, 0.31);
}

TEST_F(SoloTest, CopyWithoutAnIdentifierIsLeftAlone) {
    const pid_t copy = RunningApps::launch({"com.norvane.murmelo", {}});
    // A process whose bundle identifier is unknown cannot match, so it is never asked to quit.
    RunningApps::setBundleIdentifier(copy, std::nullopt);
    EXPECT_TRUE(Solo::claim().empty());
    EXPECT_EQ(actionsFor(copy), (std::vector<std::string>{"launch"}));
}

TEST(SoloSelftest, PassesWithItsLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Solo::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS solo: self spared, unrelated + substring + unidentified ignored, second copy and retired name both caught\n");
}
