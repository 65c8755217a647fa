// The virtual keyboard: taps see the person's key movements on the main loop, stamped with the host
// time at which the key moved; active taps may drop events; the system switches taps off.
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
// Every (type, event) pair a tap's callback receives, in arrival order.
struct Seen {
    std::vector<std::pair<EventType, KeyEvent>> events;
};

class EventsTest : public testing::Test {
protected:
    // Each case starts on the virtual clock with a fresh script and input monitoring granted, so
    // taps can be created unless a case revokes the grant.
    void SetUp() override {
        Clock::useVirtual();
        EventsScript::reset();
        Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::granted);
    }
    // A key moved in this case reaches the front app within it: delivered after the next case's reset,
    // it would show in that case's front-app log.
    void TearDown() override { RunLoop::main().drainPosted(); }
    // Makes a tap whose callback records into seen and returns pass; false is how an active tap
    // drops the event. A refused tap comes back null and is not added to the loop. seen is
    // captured by reference, so it must outlive every delivery that TearDown drains.
    std::shared_ptr<EventTap> tap(EventTap::Options o, uint64_t mask, Seen& seen, bool pass = true) {
        auto t = EventTap::create(o, mask, [&seen, pass](EventType type, const KeyEvent& e) {
            seen.events.push_back({type, e});
            return pass;
        });
        if (t) t->addToMainRunLoop();
        return t;
    }
};
}  // namespace

// Both the denied and the not-determined states refuse the tap, and each refusal is counted.
TEST_F(EventsTest, RefusedWithoutInputMonitoringGrant) {
    Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::denied);
    Seen s;
    EXPECT_EQ(tap(EventTap::Options::listenOnly, eventMaskBit(EventType::flagsChanged), s), nullptr);
    Privacy::Script::set(Privacy::inputMonitoring, Privacy::State::notDetermined);
    EXPECT_EQ(tap(EventTap::Options::listenOnly, eventMaskBit(EventType::flagsChanged), s), nullptr);
    EXPECT_EQ(EventsScript::tapsRefused(), 2);
}

// The key is posted to the main loop and only reaches the callback on drainPosted, with its key
// code, flags, source pid and user data unchanged. The virtual clock has not moved, so the default
// stamp equals the host ticks read just before the key.
TEST_F(EventsTest, DeliveredOnTheMainLoopWithFieldsAndStamp) {
    Seen s;
    auto t = tap(EventTap::Options::listenOnly, eventMaskBit(EventType::flagsChanged), s);
    ASSERT_NE(t, nullptr);
    const uint64_t ticksBefore = Clock::hostTicks();
    EventsScript::KeyOptions o;
    o.sourcePid = 4242;
    o.sourceUserData = 0x544E574B;
    EventsScript::key(EventType::flagsChanged, 61, 0x80040, o);
    EXPECT_TRUE(s.events.empty()) << "never inside the poster's call";
    RunLoop::main().drainPosted();
    ASSERT_EQ(s.events.size(), 1u);
    const auto& e = s.events[0].second;
    EXPECT_EQ(e.keyCode, 61);
    EXPECT_EQ(e.flags, 0x80040u);
    EXPECT_EQ(e.sourcePid, 4242);
    EXPECT_EQ(e.sourceUserData, 0x544E574B);
    EXPECT_EQ(e.timestamp, ticksBefore) << "stamped in host ticks when the key moved";
}

// Stamp::nanos with movedAgo 0.5 gives the current time in nanoseconds minus 500,000,000, and
// Stamp::none gives 0. The second check shows nanoseconds and ticks really differ, so the first
// check cannot pass by coincidence.
TEST_F(EventsTest, StampUnitsDifferWithTheTestTimebase) {
    Seen s;
    auto t = tap(EventTap::Options::listenOnly, eventMaskBit(EventType::keyDown), s);
    EventsScript::KeyOptions ns;
    ns.stamp = EventsScript::Stamp::nanos;
    ns.movedAgo = 0.5;
    EventsScript::key(EventType::keyDown, 1, 0, ns);
    EventsScript::KeyOptions none;
    none.stamp = EventsScript::Stamp::none;
    EventsScript::key(EventType::keyDown, 1, 0, none);
    RunLoop::main().drainPosted();
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].second.timestamp, Clock::ticksToNanos(Clock::hostTicks()) - 500'000'000ULL);
    EXPECT_NE(Clock::ticksToNanos(Clock::hostTicks()), Clock::hostTicks()) << "timebase 125/3 in tests";
    EXPECT_EQ(s.events[1].second.timestamp, 0u);
}

// The listen tap is created first, yet the active tap receives the event and drops it before the
// listener or the front app sees it. After invalidate the next key reaches both, and the front-app
// log shows the key code and the flags in hex.
TEST_F(EventsTest, ActiveTapDropsAndOthersPass) {
    Seen swallow, listen;
    auto l = tap(EventTap::Options::listenOnly, eventMaskBit(EventType::keyDown), listen);
    auto a = tap(EventTap::Options::defaultTap, eventMaskBit(EventType::keyDown), swallow, false);
    EventsScript::key(EventType::keyDown, 13, 0xA0000);
    RunLoop::main().drainPosted();
    EXPECT_EQ(swallow.events.size(), 1u);
    EXPECT_TRUE(listen.events.empty()) << "a dropped event goes no further";
    EXPECT_TRUE(EventsScript::frontAppLog().empty());
    a->invalidate();
    EventsScript::key(EventType::keyDown, 13, 0xA0000);
    RunLoop::main().drainPosted();
    EXPECT_EQ(listen.events.size(), 1u);
    EXPECT_EQ(EventsScript::frontAppLog(), std::vector<std::string>{"down 13 flags=0xa0000"});
}

// A key moved while the tap is disabled is never delivered. The tap receives one
// tapDisabledByUserInput notice in its place.
TEST_F(EventsTest, DisabledTapMissesMovementsAndHearsOfIt) {
    Seen s;
    auto t = tap(EventTap::Options::listenOnly, eventMaskBit(EventType::flagsChanged), s);
    EventsScript::disableTap(t, true);
    EventsScript::key(EventType::flagsChanged, 61, 0);  // moved while off: lost
    t->enable(true);  // even switched on before the loop turns, the movement stays lost
    RunLoop::main().drainPosted();
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].first, EventType::tapDisabledByUserInput);
}

// A key that moved 1.5 s ago reaches the stalled active tap as a tapDisabledByTimeout notice and
// switches the tap off. The key still passes on to the front app, even though the callback returns
// false.
TEST_F(EventsTest, StalledActiveTapIsSwitchedOffByTimeout) {
    Seen s;
    auto t = tap(EventTap::Options::defaultTap, eventMaskBit(EventType::keyDown), s, false);
    EventsScript::KeyOptions late;
    late.movedAgo = 1.5;
    EventsScript::key(EventType::keyDown, 13, 0xA0000, late);
    RunLoop::main().drainPosted();
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].first, EventType::tapDisabledByTimeout);
    EXPECT_FALSE(t->isEnabled());
    EXPECT_EQ(EventsScript::frontAppLog().size(), 1u) << "the event went on to the app";
}

// noteInput at the current time followed by a 42 s advance gives 42 s idle. A key with a source
// pid counts as posted and leaves the idle time alone. setIdle replaces the idle time for a given
// kind. Secure input owned by pid 999 stays on through disableSecureInput, which is still counted.
TEST_F(EventsTest, IdleTimeAndSecureInput) {
    EventsScript::noteInput(Events::InputKind::keyDown);
    Clock::advance(42);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(), 42);
    EventsScript::KeyOptions injected;
    injected.sourcePid = 77;
    EventsScript::key(EventType::keyDown, 0, 0, injected);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(), 42) << "posted events are not the person";
    EventsScript::setIdle(180);
    EXPECT_DOUBLE_EQ(Events::secondsSinceLastInput(Events::InputKind::keyDown), 180);

    EventsScript::setSecureInput(true, 999);
    Events::disableSecureInput();
    EXPECT_TRUE(Events::isSecureInputEnabled()) << "another process's secure entry stays on";
    EXPECT_EQ(Events::secureInputOwner(), 999);
    EXPECT_EQ(EventsScript::disableSecureInputCalls(), 1);
}

// The third query turns secure input on, and later queries keep it on. Setting the query count to
// 2 and then 0 cancels the pending switch.
TEST_F(EventsTest, SecureInputComesOnAtAChosenQuery) {
    EventsScript::setSecureInput(false);
    EventsScript::setSecureInputAtQuery(3);
    EXPECT_FALSE(Events::isSecureInputEnabled());
    EXPECT_FALSE(Events::isSecureInputEnabled());
    EXPECT_TRUE(Events::isSecureInputEnabled());
    EXPECT_TRUE(Events::isSecureInputEnabled()) << "it stays on";
    EventsScript::setSecureInput(false);
    EventsScript::setSecureInputAtQuery(2);
    EventsScript::setSecureInputAtQuery(0);
    EXPECT_FALSE(Events::isSecureInputEnabled());
    EXPECT_FALSE(Events::isSecureInputEnabled()) << "cancelled";
}

// A scripted name answers for its pid and pid 0 has none, while the test's own pid is read from
// the real system.
TEST_F(EventsTest, ProcessNames) {
    EventsScript::setProcessName(4000001, "screensharingd");
    EXPECT_EQ(Events::processName(4000001), "screensharingd");
    EXPECT_EQ(Events::processName(0), std::nullopt);
    EXPECT_TRUE(Events::processName(::getpid()).has_value()) << "a real pid reads its name";
}
