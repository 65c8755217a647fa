// The dictation key through the virtual keyboard: each trigger mode played as key timelines at the
// exact limits, late deliveries, missed key-ups, remote seats, and the diagnostic trail.
#include "HotkeyFixture.h"
#include "tests/support/CaseName.h"

using namespace hk;
using murmelo::HoldKey;
using murmelo::HotkeyMonitor;
using murmelo::TriggerMode;

namespace {

// One key movement: time in seconds, key code, and the whole flag word after the change.
struct Step {
    double t;
    uint16_t code;
    uint64_t flags;
};
// One scenario: key, mode and latch switch in, steps played in order, then expected press and
// release counts and whether the monitor ends latched.
struct Timeline {
    const char* name;
    HoldKey key;
    TriggerMode mode;
    bool latch;
    std::vector<Step> steps;
    int presses, releases;
    bool latched;
};
// Lets gtest print a row by its name.
void PrintTo(const Timeline& c, std::ostream* os) { *os << c.name; }

// Right Option going down (code 61 with kOpt) and coming up (flags 0).
Step dn(double t) { return {t, 61, kOpt}; }
Step up(double t) { return {t, 61, 0}; }

// Hold mode calls a press a tap if it is released under 0.3 s: 0.299 latches, 0.3 does not. It
// latches on a press less than 0.45 s after the tap's release. Up at 0.1 and down at 0.549 is
// 0.449 and latches, but down at 0.55 is exactly 0.45 and does not.
const std::vector<Timeline>& timelines() {
    // Auto mode shares the 0.3 s tap limit but has no gap window, and toggle ignores releases. For
    // rightCommandOption, a chord coming back while one key stayed down is ignored until 1.0 s
    // after it came up: 0.999 is ignored, 1.0 is accepted. It is accepted at once when both keys
    // were lifted, here 0.15 s after the chord came up.
    static const std::vector<Timeline> v{
        // hold mode: the double-tap latch and its limits
        {"hold: plain hold", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(2)}, 1, 1, false},
        {"hold: repeated down fires once", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), dn(0.1), up(1)}, 1, 1, false},
        {"hold: tap then press 0.15 s later latches", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.1), dn(0.25)}, 2, 1, true},
        {"hold: tap of 0.299 s still latches", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.299), dn(0.4)}, 2, 1, true},
        {"hold: held exactly 0.3 s is a hold", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.3), dn(0.4)}, 2, 1, false},
        {"hold: gap of 0.449 s latches", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.1), dn(0.549)}, 2, 1, true},
        {"hold: gap of exactly 0.45 s does not latch", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.1), dn(0.55)}, 2, 1, false},
        {"hold: gap of 0.65 s does not latch", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(0.1), dn(0.75)}, 2, 1, false},
        {"hold: a 3 s hold never arms the latch", HoldKey::rightOption, TriggerMode::hold, true, {dn(0), up(3), dn(3.1)}, 2, 1, false},
        {"hold: latch switched off", HoldKey::rightOption, TriggerMode::hold, false, {dn(0), up(0.1), dn(0.25), up(0.75)}, 2, 2, false},
        {"hold: latched release fires nothing, next press stops", HoldKey::rightOption, TriggerMode::hold, true,
         {dn(0), up(0.1), dn(0.25), up(5.25), dn(6.25)}, 2, 2, false},
        {"hold: the stopping press is timed and can latch again", HoldKey::rightOption, TriggerMode::hold, true,
         {dn(0), up(0.1), dn(0.25), up(5), dn(6), up(6.1), dn(6.2)}, 3, 3, true},
        // auto mode: a tap keeps going, a hold stops on release
        {"auto: tap keeps going", HoldKey::rightOption, TriggerMode::autoMode, true, {dn(0), up(0.1)}, 1, 0, true},
        {"auto: 0.25 s is a tap", HoldKey::rightOption, TriggerMode::autoMode, true, {dn(0), up(0.25)}, 1, 0, true},
        {"auto: exactly 0.3 s is a hold", HoldKey::rightOption, TriggerMode::autoMode, true, {dn(0), up(0.3)}, 1, 1, false},
        {"auto: 0.35 s is a hold", HoldKey::rightOption, TriggerMode::autoMode, true, {dn(0), up(0.35)}, 1, 1, false},
        {"auto: press after a tap stops, its release does nothing", HoldKey::rightOption, TriggerMode::autoMode, true,
         {dn(0), up(0.1), dn(30.1), up(30.2)}, 1, 1, false},
        {"auto: no gap window", HoldKey::rightOption, TriggerMode::autoMode, true, {dn(0), up(0.1), dn(22.6)}, 1, 1, false},
        {"auto: release without press", HoldKey::rightOption, TriggerMode::autoMode, true, {up(0)}, 0, 0, false},
        // toggle mode: presses alone
        {"toggle: press starts, release ignored", HoldKey::rightOption, TriggerMode::toggle, true, {dn(0), up(0.05)}, 1, 0, true},
        {"toggle: second press stops however late", HoldKey::rightOption, TriggerMode::toggle, true, {dn(0), up(0.05), dn(45), up(45.1)}, 1, 1, false},
        {"toggle: a double tap is a start and a stop", HoldKey::rightOption, TriggerMode::toggle, true,
         {dn(0), up(0.1), dn(0.25), up(0.35)}, 1, 1, false},
        // the two-key hold key and its re-arm window
        {"two-key: one side alone, then the left Option", HoldKey::rightCommandOption, TriggerMode::hold, false,
         {{0, 54, kCmdR}, {0.1, 58, F::command | F::option | F::leftOption | F::rightCommand}}, 0, 0, false},
        {"two-key: Option first, Command second", HoldKey::rightCommandOption, TriggerMode::hold, false,
         {{0, 61, kOpt}, {0.1, 54, kOpt | kCmdR}, {1, 61, kCmdR}}, 1, 1, false},
        {"two-key: re-press 0.999 s after, a key never lifted", HoldKey::rightCommandOption, TriggerMode::hold, false,
         {{0, 54, kCmdR}, {0.1, 61, kCmdR | kOpt}, {1, 61, kCmdR}, {1.999, 61, kCmdR | kOpt}}, 1, 1, false},
        {"two-key: re-press exactly 1.0 s after is accepted", HoldKey::rightCommandOption, TriggerMode::hold, false,
         {{0, 54, kCmdR}, {0.1, 61, kCmdR | kOpt}, {1, 61, kCmdR}, {2, 61, kCmdR | kOpt}}, 2, 1, false},
        {"two-key: both lifted re-arms at once", HoldKey::rightCommandOption, TriggerMode::hold, false,
         {{0, 54, kCmdR}, {0.1, 61, kCmdR | kOpt}, {1, 61, kCmdR}, {1.05, 54, 0}, {1.1, 54, kCmdR}, {1.15, 61, kCmdR | kOpt}},
         2, 1, false},
        {"single key: Command change on code 54 is not Right Option", HoldKey::rightOption, TriggerMode::hold, true,
         {{0, 54, kCmdR}, {1, 54, 0}}, 0, 0, false},
        {"fn ignores other modifiers", HoldKey::fn, TriggerMode::hold, true,
         {{0, 63, F::secondaryFn | F::option | F::shift}, {1, 63, F::option}}, 1, 1, false},
    };
    return v;
}

// Runs each row on the MonitorTest fixture.
class Timelines : public MonitorTest, public testing::WithParamInterface<Timeline> {};

}  // namespace

// make starts the monitor. at advances the clock and drains the loop after each step, so the
// counts include every posted callback.
TEST_P(Timelines, FiresExactlyAsTheModeSays) {
    const auto& tl = GetParam();
    make(tl.key, tl.mode, tl.latch);
    for (const auto& s : tl.steps) at(s.t, s.code, s.flags);
    EXPECT_EQ(c.presses, tl.presses) << tl.name;
    EXPECT_EQ(c.releases, tl.releases) << tl.name;
    EXPECT_EQ(monitor->latched(), tl.latched) << tl.name;
}

INSTANTIATE_TEST_SUITE_P(KeyTimelines, Timelines, testing::ValuesIn(timelines()),
                         murmelo::test::ByName());

// The first tap reports press and release as usual. Only the second press, which latches, reports
// latch+ before its own press.
TEST_F(MonitorTest, LatchChangeComesBeforePressAndNeverInsideTheTap) {
    make(HoldKey::rightOption);
    at(0, 61, kOpt);
    at(0.1, 61, 0);
    at(0.2, 61, kOpt);
    EXPECT_EQ(c.order, (std::vector<std::string>{"press", "release", "latch+", "press"}));
}

// Each pass starts from fresh counts, timeline and monitor. The release is delivered at 0.45 s but
// stamped 0.35 s earlier, in ticks and then in nanoseconds. Timed from the stamp, it is a 0.1 s
// tap that keeps auto mode latched rather than a 0.45 s hold.
TEST_F(MonitorTest, BusyMainThreadTimesFromTheKeyInEitherUnit) {
    for (auto unit : {platform::EventsScript::Stamp::ticks, platform::EventsScript::Stamp::nanos}) {
        c = {};
        elapsed = 0;
        make(HoldKey::rightOption, TriggerMode::autoMode);
        at(0, 61, kOpt);
        // The key came up 0.1 s after it went down, but the main thread only got to it 0.45 s later.
        platform::EventsScript::KeyOptions late;
        late.stamp = unit;
        late.movedAgo = 0.35;
        at(0.45, 61, 0, late);
        EXPECT_TRUE(monitor->latched()) << "a 0.1 s tap stays a tap however late it is delivered";
        EXPECT_EQ(c.releases, 0);
        EXPECT_TRUE(logged("event delivered 350 ms after the key moved (main thread busy); timed from the key"));
        EXPECT_TRUE(logged("auto: release after 100 ms (tap, under 300) -> keep going"));
    }
}

// With no stamp, the same late release is timed on delivery: a 0.45 s hold that fires a release.
// dateOf returns no time for a stamp 2 s ahead of the host clock or 60 s behind it.
TEST_F(MonitorTest, UnstampedOrImplausibleStampsAreTimedFromThePresent) {
    make(HoldKey::rightOption, TriggerMode::autoMode);
    at(0, 61, kOpt);
    platform::EventsScript::KeyOptions none;
    none.stamp = platform::EventsScript::Stamp::none;
    none.movedAgo = 0.35;
    at(0.45, 61, 0, none);
    EXPECT_EQ(c.releases, 1) << "without a stamp the release is timed on delivery: a 0.45 s hold";

    platform::KeyEvent future;
    future.timestamp = platform::Clock::hostTicks() + platform::Clock::nanosToTicks(2'000'000'000ULL);
    EXPECT_FALSE(HotkeyMonitor::dateOf(future).has_value()) << "a stamp in the future gives no time";
    platform::KeyEvent old;
    old.timestamp = platform::Clock::hostTicks() - platform::Clock::nanosToTicks(60'000'000'000ULL);
    EXPECT_FALSE(HotkeyMonitor::dateOf(old).has_value());
}

// The tap is disabled as if by user input, so the key-up is lost. The monitor re-enables the tap
// but still counts the key as held. The down at 1.0 s is therefore a repeat with no second press,
// and the up at 1.5 s gives the only release.
TEST_F(MonitorTest, MissedKeyUpWhileTheTapWasOff) {
    make(HoldKey::rightOption);
    at(0, 61, kOpt);
    auto taps = platform::EventsScript::taps();
    ASSERT_EQ(taps.size(), 1u);
    platform::Clock::advance(0.5);
    platform::EventsScript::disableTap(taps[0], true);
    platform::EventsScript::key(platform::EventType::flagsChanged, 61, 0);  // lost: the tap was off
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(taps[0]->isEnabled()) << "switched on again by the monitor";
    EXPECT_TRUE(monitor->held());
    at(1.0, 61, kOpt);  // taken as a repeat of the held key
    EXPECT_EQ(c.presses, 1);
    at(1.5, 61, 0);
    EXPECT_EQ(c.releases, 1);
    EXPECT_TRUE(logged("tap disabled by user input, re-enabled; held=true"));
}

// The first press is marked remote by its sourceUserData, the second by the name of its posting
// process. Each is dropped and adds one usage id. A third press from a process with another name
// is a normal press.
TEST_F(MonitorTest, RemoteSeatKeysAreIgnoredCountedAndLogged) {
    make(HoldKey::rightOption);
    platform::EventsScript::KeyOptions remote;
    remote.sourcePid = 4'000'123;
    remote.sourceUserData = 0x544E574B;
    at(0, 61, kOpt, remote);
    platform::EventsScript::setProcessName(4'000'124, "ScreensharingAgent");
    remote.sourceUserData = 0;
    remote.sourcePid = 4'000'124;
    at(0.1, 61, kOpt, remote);
    EXPECT_EQ(c.presses, 0);
    EXPECT_FALSE(monitor->held());
    EXPECT_EQ(usage, (std::vector<std::string>{"hotkey.remote.ignored", "hotkey.remote.ignored"}));
    EXPECT_TRUE(logged("key code=61 from a remote seat (Ternwick or Screen Sharing) -> ignored; the microphone is on the "
                       "Mac doing the driving"));
    platform::EventsScript::setProcessName(4'000'125, "Terminal");
    remote.sourcePid = 4'000'125;
    at(0.2, 61, kOpt, remote);
    EXPECT_EQ(c.presses, 1) << "a posting process that is no screen sharer counts";
}

// With input monitoring denied, start fails and the monitor is not running. Even the tap-on line
// is not written, so no log file exists after flush.
TEST_F(MonitorTest, RefusedTapLeavesTheMonitorOffAndSilent) {
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    auto& m = make(HoldKey::rightOption, TriggerMode::hold, true, false);
    EXPECT_FALSE(m.start());
    EXPECT_FALSE(m.running());
    murmelo::HotkeyLog::flush();
    EXPECT_FALSE(platform::Files::exists(murmelo::HotkeyLog::url()));
}

// The left-Option near miss at 0.1 s is logged once; its repeat at 0.2 s belongs to the same
// episode. At 700 s the alive line counts six modifier changes (0, 0.1, 0.2, 0.3, 0.4, 700), and
// 700 s rounds down to 11 minutes.
TEST_F(MonitorTest, TrailOfTheTapTheKeyAndTheModes) {
    make(HoldKey::rightCommandOption, TriggerMode::toggle);
    at(0, 54, kCmdR);
    at(0.1, 58, F::command | F::option | F::leftOption | F::rightCommand);  // near miss
    at(0.2, 58, F::command | F::option | F::leftOption | F::rightCommand);  // same episode: once
    at(0.3, 58, kCmdR);
    at(0.4, 61, kCmdR | kOpt);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "tap on key=rightCommandOption mode=toggle");
    EXPECT_EQ(lines[1], "hearing keys: first modifier change since the tap went on");
    int near = 0;
    for (const auto& l : lines) near += l.rfind("near miss: ", 0) == 0;
    EXPECT_EQ(near, 1);
    EXPECT_TRUE(logged("near miss: Command+Option with a left key (code=58 lcmd=0 lopt=1 rcmd=1 ropt=0) -> not the trigger"));
    EXPECT_TRUE(logged("key code=61 rcmd=1 ropt=1 chord=down held=false latched=false"));
    EXPECT_TRUE(logged("toggle: press -> start"));
    at(700, 61, kCmdR);
    EXPECT_TRUE(logged("alive: 6 modifier changes in 11 min"));
}

// Option comes up at 0.5 s while right Command stays down and goes back down at 0.75 s. The gap of
// 250 ms is inside the 1 s window, so the chord is ignored and logged.
TEST_F(MonitorTest, ChordUpWithinWindowIsLogged) {
    make(HoldKey::rightCommandOption, TriggerMode::hold, false);
    at(0, 54, kCmdR);
    at(0.1, 61, kCmdR | kOpt);
    at(0.5, 61, kCmdR);
    at(0.75, 61, kCmdR | kOpt);
    EXPECT_TRUE(logged("chord down 250 ms after it came up, a key never lifted -> ignored"));
}

// Switching from toggle to hold mid-recording ends it: latch- and release follow the latch+ and
// press. A switch to the same mode or while idle fires nothing, and the toggle tap gives no hold
// latch. clearRunningState drops a running toggle without a release, so the following key-up is
// ignored and the next press starts anew.
TEST_F(MonitorTest, ModeSwitchAndClear) {
    auto& m = make(HoldKey::rightOption, TriggerMode::toggle);
    m.setMode(TriggerMode::toggle);  // same mode: nothing
    at(0, 61, kOpt);
    at(0.1, 61, 0);
    m.setMode(TriggerMode::hold);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(c.order, (std::vector<std::string>{"latch+", "press", "latch-", "release"}));
    at(0.2, 61, kOpt);  // a hold press 0.1 s after: no latch from the toggle tap
    EXPECT_FALSE(m.latched());
    at(1, 61, 0);
    m.setMode(TriggerMode::autoMode);  // idle switch: nothing
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(c.releases, 2);

    m.setMode(TriggerMode::toggle);
    at(2, 61, kOpt);
    m.clearRunningState();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(m.latched());
    const int releases = c.releases;
    at(2.1, 61, 0);  // the key coming up after the clear is ignored
    at(3, 61, kOpt);
    EXPECT_TRUE(m.latched()) << "the next press is a start";
    EXPECT_EQ(c.releases, releases);
}

// handleFlags only posts onPress. Destroying the monitor before the drain means the posted call
// runs after its monitor is gone and fires nothing.
TEST_F(MonitorTest, CallbacksOfADestroyedMonitorAreSkipped) {
    make(HoldKey::rightOption);
    platform::KeyEvent e;
    e.type = platform::EventType::flagsChanged;
    e.keyCode = 61;
    e.flags = kOpt;
    monitor->handleFlags(e.type, e);  // queues onPress
    EXPECT_EQ(c.presses, 0) << "never inside the handling";
    monitor.reset();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(c.presses, 0);
}

// selftest must print a PASS line for the stamp check and no NOT MEASURED line.
TEST(HotkeyMonitorSelftest, PassesOnTheStandIn) {
    testing::internal::CaptureStdout();
    const bool ok = HotkeyMonitor::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS hotkey/stamp: "), std::string::npos);
    EXPECT_EQ(out.find("NOT MEASURED"), std::string::npos);
}

// On the real clock host ticks are not nanoseconds, so a conversion that reads every stamp as
// nanoseconds is caught by the stamp self-check.
TEST(HotkeyMonitorSelftest, NanosecondOnlyStampsAreCaught) {
    // Needs the real clock, whose timebase ratio is not 1. With readsHostTicks off, host-tick
    // stamps are read as nanoseconds, so a stamp 0.5 s back is mistimed and selftest fails. The
    // flag is restored before the expectations run.
    ASSERT_FALSE(platform::Clock::isVirtual());
    const auto tb = platform::Clock::timebase();
    ASSERT_NE(tb.numer, tb.denom) << "ticks and nanoseconds must differ for the check to mean anything";
    HotkeyMonitor::readsHostTicks() = false;
    testing::internal::CaptureStdout();
    const bool ok = HotkeyMonitor::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    HotkeyMonitor::readsHostTicks() = true;
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL hotkey/stamp: a host-tick stamp is not timed 0.5 s back"), std::string::npos) << out;
}

// setKey while the old key is down clears held and fires no release, and the old key's up is
// ignored. The new key adds one press and one release, giving 2 presses and 1 release. A tap
// disabled by timeout is then re-enabled and logged with held=false.
TEST_F(MonitorTest, KeyChangeForgetsTheHeldKeyQuietly) {
    auto& m = make(HoldKey::rightOption);
    at(0, 61, kOpt);
    const auto linesBefore = logLines().size();
    m.setKey(HoldKey::rightCommand);
    EXPECT_FALSE(m.held());
    at(0.5, 61, 0);  // the old key coming up is no longer the key
    at(1, 54, kCmdR);
    at(2, 54, 0);
    EXPECT_EQ(c.presses, 2);
    EXPECT_EQ(c.releases, 1) << "no release for the old key: a change of key fires nothing";
    EXPECT_GT(logLines().size(), linesBefore);
    auto taps = platform::EventsScript::taps();
    platform::EventsScript::disableTap(taps[0], false);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(logged("tap disabled by timeout, re-enabled; held=false"));
}
