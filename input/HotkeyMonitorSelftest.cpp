// The hotkey monitor's built-in checks: simulated events through the real handling code, a settable
// clock, callbacks counted after the main queue has run.
#include "input/HotkeyMonitor.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <cmath>
#include <iostream>
#include <sstream>

namespace murmelo {
namespace {

using platform::EventType;
using platform::KeyEvent;
namespace F = platform::EventFlag;

// One monitor under test with its callbacks counted and its own settable clock.
struct Rig {
    // The monitor under test; it is declared first, so it is built before the counters and the
    // clock that its callbacks and the swapped clock refer to.
    HotkeyMonitor m;
    // Counted by the callbacks below; since the monitor queues its callbacks on the main loop,
    // these counts only move once that loop's posted work has been drained.
    int presses = 0, releases = 0, latchOn = 0, latchOff = 0;
    double t = 0;  // the settable clock (seconds)

    // Mode and latch are set on the fields directly, before any event, so no mode switch is
    // queued.
    explicit Rig(HoldKey key, TriggerMode mode = TriggerMode::hold, bool latch = true) : m(key) {
        m.mode = mode;
        m.enableLatch = latch;
        m.onPress = [this] { ++presses; };
        m.onRelease = [this] { ++releases; };
        m.onLatchChange = [this](bool on) { ++(on ? latchOn : latchOff); };
    }
    // Feeds one flags-changed event through the real handler, then drains the main loop so the
    // counters already include whatever that event queued.
    void flags(uint16_t code, uint64_t f) {
        KeyEvent e;
        e.type = EventType::flagsChanged;
        e.keyCode = code;
        e.flags = f;
        m.handleFlags(EventType::flagsChanged, e);
        platform::RunLoop::main().drainPosted();
    }
    // Does not drain the main loop; the chord check drains once at its end and counts the whole
    // sequence. Only the swallow answer is kept per event.
    void chord(EventType type, uint16_t code, uint64_t f, bool repeat = false) {
        KeyEvent e;
        e.type = type;
        e.keyCode = code;
        e.flags = f;
        e.autorepeat = repeat;
        lastSwallowed = m.handleChord(type, e);
    }
    bool lastSwallowed = false;
};

// Puts a settable clock in place of the monitor's for the life of the guard.
struct ClockSwap {
    // Saved by the member initialiser before the constructor body replaces the clock; the
    // destructor puts it back. The lambda holds the Rig by reference, so each guard is declared
    // after its Rig and is destroyed first.
    std::function<double()> saved = HotkeyMonitor::now;
    explicit ClockSwap(Rig& r) { HotkeyMonitor::now = [&r] { return r.t; }; }
    ~ClockSwap() { HotkeyMonitor::now = saved; }
};

// Collects failures without stopping, so every failing case prints its own line.
struct Checks {
    bool ok = true;
    void expect(bool cond, const std::string& what) {
        if (cond) return;
        ok = false;
        std::cout << "FAIL hotkey: " << what << std::endl;
    }
};

// The flags that go with a press of key code 61 in these checks.
constexpr uint64_t kOpt = F::option | F::rightOption;
constexpr uint64_t kCmdR = F::command | F::rightCommand;

// Uses the real clock rather than a swapped one, because dateOf turns host stamps into dates.
bool stampChecks() {
    // Built on the real clock of this run: an event stamped half a second ago, in either unit.
    const uint64_t nowNs = platform::Clock::ticksToNanos(platform::Clock::hostTicks());
    // Half a second back could not be formed from a host clock under one second without wrapping,
    // so the check reports itself unmeasured and passes.
    if (nowNs < 1'000'000'000ULL) {
        std::cout << "NOT MEASURED hotkey/stamp: no event could be made here" << std::endl;
        return true;
    }
    const uint64_t agoNs = nowNs - 500'000'000ULL;
    KeyEvent ns;
    ns.type = EventType::flagsChanged;
    ns.timestamp = agoNs;
    KeyEvent ticks = ns;
    ticks.timestamp = platform::Clock::nanosToTicks(agoNs);
    KeyEvent none = ns;
    none.timestamp = 0;
    KeyEvent stale = ns;
    stale.timestamp = nowNs - 60'000'000'000ULL;
    const double present = HotkeyMonitor::now();
    // Accepts an age between 0.3 and 0.7 s, leaving 0.2 s of slack for the time this check itself
    // takes.
    auto near = [&](std::optional<double> d) { return d && std::fabs((present - *d) - 0.5) < 0.2; };
    bool ok = true;
    if (!near(HotkeyMonitor::dateOf(ns))) ok = false, std::cout << "FAIL hotkey/stamp: a nanosecond stamp is not timed 0.5 s back" << std::endl;
    if (!near(HotkeyMonitor::dateOf(ticks))) ok = false, std::cout << "FAIL hotkey/stamp: a host-tick stamp is not timed 0.5 s back" << std::endl;
    if (HotkeyMonitor::dateOf(none)) ok = false, std::cout << "FAIL hotkey/stamp: an unstamped event got a time" << std::endl;
    // A stamp a minute old counts as implausible and must give no date.
    if (HotkeyMonitor::dateOf(stale)) ok = false, std::cout << "FAIL hotkey/stamp: a stamp 60 s old got a time" << std::endl;
    // A late delivery through the real handling: the press is timed from the key, not from now.
    HotkeyMonitor m(HoldKey::rightOption);
    // The host-tick stamp from half a second ago, now as a press; pressedAt must sit about 0.5 s
    // before now, not at the moment of handling.
    KeyEvent late = ticks;
    late.keyCode = 61;
    late.flags = kOpt;
    m.handleFlags(EventType::flagsChanged, late);
    platform::RunLoop::main().drainPosted();
    const auto at = m.pressedAt();
    if (!at || std::fabs((HotkeyMonitor::now() - *at) - 0.5) > 0.2)
        ok = false, std::cout << "FAIL hotkey/stamp: a late press was timed from its delivery" << std::endl;
    if (ok)
        std::cout << "PASS hotkey/stamp: a late delivery is timed from the key, in either unit; an unstamped event is not"
                  << std::endl;
    return ok;
}

}  // namespace

bool HotkeyMonitor::selftest() {
    Checks c;
    {  // hold mode, one key
        Rig r(HoldKey::rightOption);
        ClockSwap cs(r);
        // Decoy: a Command change on another key code must fire nothing for a right-Option hold
        // key.
        r.flags(54, F::command | F::rightCommand);
        c.expect(r.presses == 0 && r.releases == 0, "decoy: a Command change on key code 54 fired");
        r.flags(61, kOpt);
        // The second identical down is a repeat, so only one press may come of the two.
        r.flags(61, kOpt);
        c.expect(r.presses == 1, "control: key code 61 down (twice) fired " + std::to_string(r.presses) + " presses");
        // One second is well past tapMax, so this release is a hold and cannot arm the latch.
        r.t += 1;
        r.flags(61, 0);
        c.expect(r.releases == 1, "control: key code 61 up fired " + std::to_string(r.releases) + " releases");
    }
    {  // the two-key hold key
        // Latch switched off, so only the two-key rules act here.
        Rig r(HoldKey::rightCommandOption, TriggerMode::hold, false);
        ClockSwap cs(r);
        r.flags(54, kCmdR);
        // Right Command with the left Option flags set must not count as the pair.
        r.flags(58, F::command | F::option | F::leftOption | F::rightCommand);
        c.expect(r.presses == 0, "two-key: right Command with the left Option fired");
        r.flags(58, kCmdR);
        // The left Option lifted, then right Option down while right Command is held: the pair is
        // complete and one press fires.
        r.flags(61, kCmdR | kOpt);
        c.expect(r.presses == 1, "two-key: right Command then right Option fired " + std::to_string(r.presses));
        r.flags(61, kCmdR);
        c.expect(r.releases == 1, "two-key: lifting right Option did not release");
        // Same clock reading as the release, inside the 1 s re-arm window, so it must be ignored.
        r.flags(61, kCmdR | kOpt);
        c.expect(r.presses == 1, "two-key: a re-press within the re-arm window fired");
        // 1.2 s moves past the 1 s rearmWindow, so the next press fires again.
        r.t += 1.2;
        r.flags(61, kCmdR | kOpt);
        c.expect(r.presses == 2, "two-key: a re-press past the re-arm window did not fire");
    }
    {  // hold-mode latch
        Rig r(HoldKey::rightOption);
        ClockSwap cs(r);
        r.flags(61, kOpt);
        r.t += 0.1;
        // A 0.1 s press is under tapMax (0.3), so it counts as a tap and fires its own press and
        // release.
        r.flags(61, 0);
        r.t += 0.15;
        // 0.15 s after the tap's release is under gapMax (0.45): this press latches, giving
        // presses 2 and latchOn 1.
        r.flags(61, kOpt);
        c.expect(r.m.latched() && r.presses == 2 && r.latchOn == 1, "latch: a tap and a quick press did not latch");
        r.t += 5;
        // While latched a release fires nothing, so releases stays at the tap's one.
        r.flags(61, 0);
        c.expect(r.releases == 1, "latch: a release while latched fired");
        r.t += 1;
        // The next press ends the latch: one release and one latchOff.
        r.flags(61, kOpt);
        c.expect(!r.m.latched() && r.releases == 2 && r.latchOff == 1, "latch: the next press did not stop it");
        r.t += 2;
        r.flags(61, 0);
        Rig h(HoldKey::rightOption);
        ClockSwap hs(h);
        h.flags(61, kOpt);
        // A 3 s hold is no tap, so the quick press after it must not latch.
        h.t += 3;
        h.flags(61, 0);
        h.t += 0.1;
        h.flags(61, kOpt);
        c.expect(!h.m.latched(), "latch: a long hold armed the latch");
        Rig off(HoldKey::rightOption, TriggerMode::hold, false);
        ClockSwap os(off);
        off.flags(61, kOpt);
        off.t += 0.1;
        off.flags(61, 0);
        off.t += 0.15;
        // The same tap-then-quick-press pattern with the latch off: no latch, and the second
        // release fires, giving releases 2.
        off.flags(61, kOpt);
        off.t += 0.5;
        off.flags(61, 0);
        c.expect(!off.m.latched() && off.releases == 2, "latch: latched with the latch switched off");
    }
    {  // toggle
        Rig r(HoldKey::rightOption, TriggerMode::toggle);
        ClockSwap cs(r);
        r.flags(61, kOpt);
        r.t += 0.05;
        // In toggle mode the first press starts and stays latched; its release is ignored.
        r.flags(61, 0);
        c.expect(r.presses == 1 && r.releases == 0 && r.m.latched(), "toggle: the first press did not start");
        r.t += 60;
        // Sixty seconds later a press alone stops it: releases 1 and presses still 1.
        r.flags(61, kOpt);
        r.t += 0.1;
        r.flags(61, 0);
        c.expect(r.presses == 1 && r.releases == 1 && !r.m.latched(), "toggle: the second press did not stop");
        r.t += 1;
        r.flags(61, kOpt);
        // Switching to hold while a toggle dictation runs must end it; the release is queued,
        // hence the drain before counting.
        r.m.setMode(TriggerMode::hold);
        platform::RunLoop::main().drainPosted();
        c.expect(r.releases == 2 && !r.m.latched(), "toggle: a switch to hold did not end the running dictation");
    }
    {  // auto
        Rig r(HoldKey::rightOption, TriggerMode::autoMode);
        ClockSwap cs(r);
        // A release with nothing pressed must fire neither callback.
        r.flags(61, 0);
        c.expect(r.releases == 0 && r.presses == 0, "auto: a release with no press fired");
        r.flags(61, kOpt);
        r.t += 0.1;
        r.flags(61, 0);
        c.expect(r.presses == 1 && r.releases == 0 && r.m.latched(), "auto: a tap did not keep going");
        r.t += 30;
        // In auto mode a press after a tap stops the dictation once.
        r.flags(61, kOpt);
        r.t += 0.1;
        r.flags(61, 0);
        c.expect(r.releases == 1 && !r.m.latched(), "auto: the press after a tap did not stop once");
        r.t += 1;
        r.flags(61, kOpt);
        // 0.35 s is past tapMax, so this press counts as a hold and stops on its release.
        r.t += 0.35;
        r.flags(61, 0);
        c.expect(r.releases == 2 && !r.m.latched(), "auto: a 0.35 s hold did not stop on release");
    }
    // Run whatever the blocks above found, so every failure line is printed.
    const bool stampOk = stampChecks();
    const bool chordOk = zidorChordSelftest();
    const bool ok = c.ok && stampOk && chordOk;
    if (ok)
        std::cout << "PASS hotkey: decoy ignored, control fired once, repeat suppressed, latch armed by a tap and refused "
                     "otherwise, toggle starts and stops on presses alone and ignores every release"
                  << std::endl;
    else
        std::cout << "FAIL hotkey" << std::endl;
    return ok;
}

bool HotkeyMonitor::zidorChordSelftest() {
    Rig r(HoldKey::rightOption);
    ClockSwap cs(r);
    const std::string head = "FAIL hotkey/option-shift-w: ";
    bool ok = true;
    auto expect = [&](bool cond, const std::string& what) {
        if (!cond) ok = false, std::cout << head << what << std::endl;
    };
    const uint64_t optShift = F::option | F::shift;
    // Key code 0 with Option and Shift is not the chord and passes through.
    r.chord(EventType::keyDown, 0, optShift);
    expect(!r.lastSwallowed, "other keys pass through");
    r.chord(EventType::keyDown, 13, 0);
    expect(!r.lastSwallowed, "a plain W passes through");
    // Key code 13 with exactly Option and Shift is the chord and is swallowed, as is its
    // autorepeat next.
    r.chord(EventType::keyDown, 13, optShift);
    expect(r.lastSwallowed, "the chord is swallowed");
    r.chord(EventType::keyDown, 13, optShift, true);
    expect(r.lastSwallowed, "its repeat is swallowed");
    r.t += 0.5;
    // The W comes up after the modifiers were let go (flags 0), yet it belongs to the chord and is
    // swallowed; a second W up no longer does and passes.
    r.chord(EventType::keyUp, 13, 0);
    expect(r.lastSwallowed, "its W coming up is swallowed");
    r.chord(EventType::keyUp, 13, 0);
    expect(!r.lastSwallowed, "a later W coming up passes through");
    // Command or Control on top of Option and Shift makes a near chord, which must pass.
    r.chord(EventType::keyDown, 13, optShift | F::command);
    const bool cmd = r.lastSwallowed;
    r.chord(EventType::keyDown, 13, optShift | F::control);
    expect(!cmd && !r.lastSwallowed, "near chords pass through");
    // Drained once for the whole sequence: the repeat must not have pressed again, so exactly one
    // press and one release.
    platform::RunLoop::main().drainPosted();
    expect(r.presses == 1, "one press (got " + std::to_string(r.presses) + ")");
    expect(r.releases == 1, "one release (got " + std::to_string(r.releases) + ")");
    if (ok)
        std::cout << "PASS hotkey/option-shift-w: the chord starts and ends a dictation and is swallowed; plain W, other "
                     "keys and near chords pass through"
                  << std::endl;
    return ok;
}

}  // namespace murmelo
