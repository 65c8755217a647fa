/*
 * Tests the process-wide record of live work: capture, delivery and meeting marks stamped on the
 * uptime clock. Each is held against its ceiling by DictationLivePolicy's pure rule, and the
 * record is wired into QMUpdate's install gate. The marks live in static state shared by every
 * test, so the fixture starts each test on the virtual clock with an empty record and a reset
 * updater, and TearDown removes the rule overrides and log capture before going back to the real
 * clock. Tests outside the fixture must set up and restore the clock themselves.
 */
#include "update/MurmeloLiveWork.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "update/DictationLivePolicy.h"
#include "update/QMUpdate.h"

using namespace murmelo;

namespace {

// The expected reasons come from the production constants, so rewording a reason changes what
// these tests expect with it.
const std::optional<std::string> capturing = DictationLivePolicy::capturingText;
const std::optional<std::string> delivering = DictationLivePolicy::deliveringText;
const std::optional<std::string> meeting = MurmeloLiveWork::meetingText;
const std::optional<std::string> none = std::nullopt;

class LiveWork : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        MurmeloLiveWork::reset();
        QMUpdate::resetForTesting();
    }
    void TearDown() override {
        // The self-test cases install decoy rules; passing nullptr puts the default rules back so
        // no later test runs against a decoy.
        DictationLivePolicy::setWithinRule(nullptr);
        MurmeloLiveWork::setDeliveryEndRule(nullptr);
        MurmeloLiveWork::reset();
        QMUpdate::resetForTesting();
        platform::Log::stopCapture();
        platform::Clock::useReal();
    }
};

TEST(DictationLivePolicy, EachCeilingHoldsAtItsEndAndNotPastIt) {
    struct Case {
        std::optional<double> capture, delivery;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {900, std::nullopt, capturing},        {900.001, std::nullopt, none},
        {0, std::nullopt, capturing},          {-0.001, std::nullopt, none},
        {std::nullopt, 120, delivering},       {std::nullopt, 120.001, none},
        {std::nullopt, -1, none},              {std::nullopt, std::nullopt, none},
        {2, 5, capturing},                     {900.001, 5, delivering},
    };
    // An absent age prints as -99 so a failing case can be told apart in the output.
    for (const auto& c : cases)
        EXPECT_EQ(DictationLivePolicy::holdReason(c.capture, c.delivery), c.want)
            << c.capture.value_or(-99) << " / " << c.delivery.value_or(-99);
}

// The three ceilings are 900 s for capture, 120 s for delivery and 21600 s for a meeting, each
// measured from the mark's stamp on the uptime.
TEST_F(LiveWork, EachMarkHoldsUntilItsCeilingOnTheUptime) {
    struct Case {
        void (*mark)(bool);
        double ceiling;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {MurmeloLiveWork::noteCapturing, 900, capturing},
        {MurmeloLiveWork::noteDelivering, 120, delivering},
        {MurmeloLiveWork::noteMeeting, 21600, meeting},
    };
    for (const auto& c : cases) {
        MurmeloLiveWork::reset();
        c.mark(true);
        EXPECT_EQ(MurmeloLiveWork::holdReason(), c.text);
        // After advancing exactly the ceiling, the age equals it, so the closed upper end still
        // holds; one millisecond more releases it.
        platform::Clock::advance(c.ceiling);
        EXPECT_EQ(MurmeloLiveWork::holdReason(), c.text) << "both ends of the ceiling hold";
        platform::Clock::advance(0.001);
        EXPECT_EQ(MurmeloLiveWork::holdReason(), none) << *c.text;
        // A lost end mark is left in place; it merely stops holding. Its end mark still clears it.
        c.mark(false);
        EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
    }
    // The wall clock moving (a date or zone change) moves no age.
    MurmeloLiveWork::noteCapturing(true);
    platform::Clock::setWallTime(1'900'000'000);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), capturing);
}

TEST_F(LiveWork, ARepeatedStartKeepsTheFirstStampAndADeliveryRestamps) {
    MurmeloLiveWork::noteCapturing(true);
    platform::Clock::advance(800);
    MurmeloLiveWork::noteCapturing(true);
    platform::Clock::advance(100.5);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none) << "the second start did not restart the ceiling";
    MurmeloLiveWork::noteCapturing(false);

    MurmeloLiveWork::noteDelivering(true);
    platform::Clock::advance(100);
    MurmeloLiveWork::noteDelivering(true);  // the next take is typed while the last one still is
    platform::Clock::advance(100);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), delivering) << "the ceiling counts from the latest delivery";
    MurmeloLiveWork::noteDelivering(false);
    // Deliveries are counted, so two starts need two ends before the delivery hold lifts.
    EXPECT_EQ(MurmeloLiveWork::holdReason(), delivering) << "one delivery is still in flight";
    MurmeloLiveWork::noteDelivering(false);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
}

// Because the two stray ends leave the count at 0 instead of -2, the two starts that follow bring
// it to 2, and exactly two ends are needed to release it.
TEST_F(LiveWork, AnExtraDeliveryEndNeverCountsBelowZero) {
    MurmeloLiveWork::noteDelivering(false);
    MurmeloLiveWork::noteDelivering(false);
    EXPECT_EQ(MurmeloLiveWork::deliveries(), 0);
    MurmeloLiveWork::noteDelivering(true);
    MurmeloLiveWork::noteDelivering(true);
    MurmeloLiveWork::noteDelivering(false);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), delivering);
    MurmeloLiveWork::noteDelivering(false);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
}

// Capture outranks delivery, and delivery outranks a meeting, whichever order the marks were set
// in.
TEST_F(LiveWork, CaptureWinsThenDeliveryThenMeeting) {
    MurmeloLiveWork::noteMeeting(true);
    MurmeloLiveWork::noteDelivering(true);
    MurmeloLiveWork::noteCapturing(true);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), capturing);
    MurmeloLiveWork::noteCapturing(false);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), delivering);
    MurmeloLiveWork::noteDelivering(false);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), meeting);
}

TEST_F(LiveWork, AStampLaterThanNowNeverHolds) {
    platform::Clock::advance(1000);
    MurmeloLiveWork::noteMeeting(true);
    MurmeloLiveWork::noteCapturing(true);
    // The stamps were taken at uptime 1000, so after the restart each age is negative, and
    // negative ages never hold, as the policy table shows.
    platform::Clock::useVirtual();  // the uptime starts again below both stamps
    ASSERT_LT(platform::Clock::uptime(), *MurmeloLiveWork::meetingSince());
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
}

// The none answer logs nothing, since exactly one line is captured; a held reason logs once with
// the "[QMUpdate] live work:" prefix.
TEST_F(LiveWork, AReasonIsAlsoAConsoleLine) {
    platform::Log::startCapture();
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
    MurmeloLiveWork::noteMeeting(true);
    MurmeloLiveWork::holdReason();
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"[QMUpdate] live work: a meeting is being recorded"});
}

TEST_F(LiveWork, TheWiredHookAnswersWhatTheRecordHolds) {
    MurmeloLiveWork::noteCapturing(true);
    // Until wireUpdater runs, QMUpdate's hook answers false even with a capture marked.
    EXPECT_FALSE(QMUpdate::mustNotInstallNow()) << "the default knows nothing of live work";
    EXPECT_FALSE(QMUpdate::liveWorkDeclared());
    MurmeloLiveWork::wireUpdater();
    EXPECT_TRUE(QMUpdate::liveWorkDeclared());
    EXPECT_TRUE(QMUpdate::mustNotInstallNow());
    // 900.001 s puts the capture past its ceiling, so the wired closure lets the install through
    // again.
    platform::Clock::advance(900.001);
    EXPECT_FALSE(QMUpdate::mustNotInstallNow());
}

// Each iteration starts and ends one capture and one delivery, so any update lost between the 16
// threads would show up as a nonzero delivery count or a leftover hold.
TEST_F(LiveWork, MarksFromManyThreadsBalance) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                MurmeloLiveWork::noteCapturing(true);
                MurmeloLiveWork::noteDelivering(true);
                MurmeloLiveWork::noteCapturing(false);
                (void)MurmeloLiveWork::holdReason();
                MurmeloLiveWork::noteDelivering(false);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(MurmeloLiveWork::deliveries(), 0);
    EXPECT_EQ(MurmeloLiveWork::holdReason(), none);
}

// The real comparison with "<" at both ends: a capture that has just begun no longer holds.
bool strictWithin(double age, double ceiling) { return age > 0 && age < ceiling; }
// The delivery count not clamped: an extra end mark sends it below zero.
int64_t unclampedEnd(int64_t before) { return before - 1; }

// With the default rules the self-test prints one OK line. strictWithin fails the just-began case
// and every wired case, because each of those marks is 0 s old. unclampedEnd fails only the
// overlapping-delivery case, where a stray end would release early.
TEST_F(LiveWork, TheSelfTestPassesAndEachDecoyFailsItsCase) {
    struct Case {
        DictationLivePolicy::WithinRule within;
        MurmeloLiveWork::DeliveryEndRule end;
        bool passes;
        std::string output;
    };
    const Case cases[] = {
        {nullptr, nullptr, true,
         "livework selftest OK (5 hold decoys, 4 install controls, wiring through QMUpdate.mustNotInstallNow)\n"},
        // On the virtual clock each wired mark is also 0 s old, so the wired holds fail too.
        {strictWithin, nullptr, false,
         "FAIL livework/capturing-just-began: wanted hold, got install\n"
         "FAIL livework/wired-capturing: capturing, but the wired closure answered install\n"
         "FAIL livework/wired-delivering: delivering, but the wired closure answered install\n"
         "FAIL livework/wired-overlapping-delivery: one of two deliveries ended and the closure released\n"
         "FAIL livework/wired-meeting: a meeting is recording, but the closure answered install\n"},
        {nullptr, unclampedEnd, false,
         "FAIL livework/wired-overlapping-delivery: one of two deliveries ended and the closure released\n"},
    };
    for (const auto& c : cases) {
        DictationLivePolicy::setWithinRule(c.within);
        MurmeloLiveWork::setDeliveryEndRule(c.end);
        MurmeloLiveWork::wireUpdater();  // the launched app's wiring; the test puts the default back
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(MurmeloLiveWork::selftest(), c.passes);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
        // Whatever the outcome: an empty record and the hook at its default.
        EXPECT_EQ(MurmeloLiveWork::deliveries(), 0);
        // Even though wireUpdater ran just before, selftest leaves the hook unset, so the capture
        // marked next cannot block an install.
        EXPECT_FALSE(QMUpdate::mustNotInstallNow.isSet());
        MurmeloLiveWork::noteCapturing(true);
        EXPECT_FALSE(QMUpdate::mustNotInstallNow());
        MurmeloLiveWork::reset();
    }
}

// This test has no fixture, so it sets the virtual clock itself and does not rely on an empty
// record: it first ends any meeting so meetingSince starts empty.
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
  // Restarting the uptime puts the stamp in the future, and the stop mark still clears it.
  platform::Clock::useVirtual();
  MurmeloLiveWork::noteMeeting(false);
  EXPECT_FALSE(MurmeloLiveWork::meetingSince());
  // Without a TearDown, the real clock has to be put back here.
  platform::Clock::useReal();
}

}  // namespace
