// Option-Shift-W as a second dictation key through the active tap: what is swallowed, what reaches
// the front app, and a W down that arrives while the chord still counts as held.
#include "HotkeyFixture.h"

using namespace hk;
using murmelo::HoldKey;
using murmelo::TriggerMode;
using platform::EventType;

namespace {
// Tests Option-Shift-W as a second dictation key. The monitor's active event tap swallows that
// chord, its auto-repeats and its key up, counts presses and releases by trigger mode, and lets
// other keys through to the front app. The key helper posts one scripted event and drains the main
// run loop, so work the tap posts is done before the next line checks it. Later tests switch the
// tap off to lose a key up, then check that the next W down, chord or plain, ends the stale chord
// first.
class ChordTest : public MonitorTest {
protected:
    void key(EventType t, uint16_t code, uint64_t flags, bool repeat = false) {
        platform::EventsScript::KeyOptions o;
        o.autorepeat = repeat;
        platform::EventsScript::key(t, code, flags, o);
        platform::RunLoop::main().drainPosted();
    }
    // Option and Shift with no other modifier; the checks below add further flags to it.
    static constexpr uint64_t optShift = F::option | F::shift;
};
}  // namespace

TEST_F(ChordTest, SwallowsTheChordAndPassesEverythingElse) {
    auto& m = make(HoldKey::rightOption);
    ASSERT_TRUE(m.setZidorChord(true));
    EXPECT_TRUE(m.zidorChordOn());
    // Only the fifth event counts as the chord. Other keys, W with no modifiers, and W with
    // Command or Control added all pass through, while the extra flags on the fifth event do not
    // stop the match.
    key(EventType::keyDown, 0, optShift);            // A with Option-Shift
    key(EventType::keyDown, 13, 0);                  // plain W
    key(EventType::keyDown, 13, optShift | F::command);
    key(EventType::keyDown, 13, optShift | F::control);
    key(EventType::keyDown, 13, optShift | F::alphaShift | F::secondaryFn | F::rightOption);  // chord
    key(EventType::keyDown, 13, optShift, true);     // its auto-repeat
    key(EventType::keyUp, 13, 0);                    // Option and Shift already let go
    key(EventType::keyUp, 13, 0);                    // a later W up
    // Five events reach the app; the chord's down, its repeat and its first up are missing from
    // the log.
    EXPECT_EQ(platform::EventsScript::frontAppLog(),
              (std::vector<std::string>{"down 0 flags=0xa0000", "down 13 flags=0x0", "down 13 flags=0x1a0000",
                                        "down 13 flags=0xe0000", "up 13 flags=0x0"}));
    EXPECT_EQ(c.presses, 1);
    EXPECT_EQ(c.releases, 1);
    EXPECT_FALSE(m.held()) << "the chord never touches the hold key's state";
}

TEST_F(ChordTest, FollowsTheTriggerMode) {
    auto& m = make(HoldKey::rightOption, TriggerMode::toggle);
    m.setZidorChord(true);
    key(EventType::keyDown, 13, optShift);
    key(EventType::keyUp, 13, 0);
    // In toggle mode the first tap latches. A second tap five seconds later ends it, giving one
    // press and one release in all.
    EXPECT_TRUE(m.latched());
    platform::Clock::advance(5);
    key(EventType::keyDown, 13, optShift);
    key(EventType::keyUp, 13, 0);
    EXPECT_EQ(c.presses, 1);
    EXPECT_EQ(c.releases, 1);
}

TEST_F(ChordTest, FreshDownAfterAMissedUpReleasesFirst) {
    auto& m = make(HoldKey::rightOption);
    m.setZidorChord(true);
    key(EventType::keyDown, 13, optShift);
    // The chord tap is the one created with the defaultTap option, the active kind that can
    // swallow events.
    auto taps = platform::EventsScript::taps();
    std::shared_ptr<platform::EventTap> chordTap;
    for (auto& t : taps)
        if (t->options() == platform::EventTap::Options::defaultTap) chordTap = t;
    ASSERT_NE(chordTap, nullptr);
    // Disabling the tap lets the next key up go by unseen. After the drain the tap is enabled
    // again, and the chord still counts as held.
    platform::EventsScript::disableTap(chordTap, false);
    platform::EventsScript::key(EventType::keyUp, 13, 0);  // missed while the tap was off
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(chordTap->isEnabled());
    platform::Clock::advance(2);
    key(EventType::keyDown, 13, optShift);  // not a repeat: a new chord
    EXPECT_EQ(c.releases, 1) << "the chord whose up was lost is ended";
    EXPECT_EQ(c.presses, 2) << "and the new down starts again";
    key(EventType::keyUp, 13, 0);
    EXPECT_EQ(c.releases, 2);

    platform::Clock::advance(2);  // far from the last release: no double-tap latch
    key(EventType::keyDown, 13, optShift);
    platform::Clock::advance(1);
    platform::EventsScript::disableTap(chordTap, false);
    platform::EventsScript::key(EventType::keyUp, 13, 0);
    platform::RunLoop::main().drainPosted();
    // Option and Shift are no longer down, so this plain W both ends the stale chord and reaches
    // the app.
    key(EventType::keyDown, 13, 0);  // the person now types a plain w
    EXPECT_EQ(c.releases, 3);
    EXPECT_EQ(platform::EventsScript::frontAppLog().back(), "down 13 flags=0x0") << "the plain W reaches the app";
}

TEST_F(ChordTest, RemoteChordsPassAndFireNothing) {
    auto& m = make(HoldKey::rightOption);
    m.setZidorChord(true);
    platform::EventsScript::KeyOptions o;
    // A key event marked with a source process and user data passes through untouched and starts
    // nothing.
    o.sourcePid = 4'000'200;
    o.sourceUserData = 0x434F4845;
    platform::EventsScript::key(EventType::keyDown, 13, optShift, o);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(c.presses, 0);
    EXPECT_EQ(platform::EventsScript::frontAppLog().size(), 1u);
}

TEST_F(ChordTest, OffForgetsTheHeldChordAndRefusalIsReported) {
    auto& m = make(HoldKey::rightOption);
    m.setZidorChord(true);
    key(EventType::keyDown, 13, optShift);
    // Switching off mid-chord returns true and drops the held chord, so its key up is no longer
    // swallowed.
    EXPECT_TRUE(m.setZidorChord(false));
    EXPECT_FALSE(m.zidorChordOn());
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(c.releases, 0) << "switching off mid-chord fires no release";
    key(EventType::keyUp, 13, 0);
    EXPECT_EQ(platform::EventsScript::frontAppLog().back(), "up 13 flags=0x0");

    // With input monitoring denied, switching the chord on fails and returns false.
    platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::denied);
    EXPECT_FALSE(m.setZidorChord(true));
    EXPECT_FALSE(m.zidorChordOn());
}
