/*
 * Watches the dictation key through a listen-only tap on modifier-flag changes and turns its downs
 * and ups into press, release and latch callbacks, according to the trigger mode. handleFlags
 * filters by key code, remote seat and repeat, and keeps held_. It then calls pressStep or
 * releaseStep, which decide from mode, latched_ and the press and release times what to fire.
 * queue posts the callbacks to the main run loop, where they run in order and are dropped once
 * alive_ is gone. An optional second, filtering tap treats a key chord as the same press and
 * release and swallows its key events. Logging to the hotkey trail starts with start.
 */
#include "input/HotkeyMonitor.h"

#include "core/Stats.h"
#include "input/HotkeyLog.h"
#include "input/RemoteSeat.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <cmath>

namespace murmelo {

using platform::EventTap;
using platform::EventType;
using platform::KeyEvent;

namespace {
const char* tf(bool b) { return b ? "true" : "false"; }
const char* bit(uint64_t flags, uint64_t mask) { return (flags & mask) ? "1" : "0"; }
// Time stamps are good to the microsecond at best; wall-clock dates near 1.8e9 s carry float noise of a
// few hundred nanoseconds, which must not turn a press of exactly 0.3 s into a tap.
double elapsed(double from, double to) { return std::round((to - from) * 1e6) / 1e6; }
// Rounds to microseconds before truncating to milliseconds: 0.2999996 s becomes 300000 µs and
// prints as 300, not 299.
long long wholeMs(double seconds) { return static_cast<long long>(std::trunc(std::round(seconds * 1e6) / 1e3)); }
}  // namespace

// Replaceable clock used for every tap, gap and chord interval; the stamp fallback in dateOf also
// goes through it.
std::function<double()> HotkeyMonitor::now = [] { return platform::Clock::now(); };
std::function<void(const std::string&)> HotkeyMonitor::recordUsage = [](const std::string& id) { Stats::record(id); };

// Whether dateOf may also read an event's stamp as host ticks, after the nanosecond reading fails.
bool& HotkeyMonitor::readsHostTicks() {
    static bool reads = true;
    return reads;
}

// Ages the event's timestamp against the current host time, first taking the stamp as nanoseconds,
// then as ticks scaled by the timebase. The first age from 0 up to 10 s is subtracted from now().
// A zero stamp, a stamp in the future or one older than 10 s under every reading gives nullopt,
// and the step is then timed from the present.
std::optional<double> HotkeyMonitor::dateOf(const KeyEvent& event) {
    if (event.timestamp == 0) return std::nullopt;
    const auto tb = platform::Clock::timebase();
    const long double r = static_cast<long double>(tb.numer) / static_cast<long double>(tb.denom);
    const long double n = r * static_cast<long double>(platform::Clock::hostTicks());
    const long double stamp = static_cast<long double>(event.timestamp);
    const long double ages[2] = {n - stamp, n - r * stamp};  // read as nanoseconds, then as host ticks
    const int readings = readsHostTicks() ? 2 : 1;
    for (int i = 0; i < readings; ++i)
        if (ages[i] >= 0 && ages[i] < 10'000'000'000.0L) return now() - static_cast<double>(ages[i] / 1e9L);
    return std::nullopt;
}

HotkeyMonitor::HotkeyMonitor(HoldKey key) : key_(key) {}

// Both taps are removed and invalidated before the object goes, so neither can call back into it.
HotkeyMonitor::~HotkeyMonitor() {
    stop();
    setZidorChord(false);
}

void HotkeyMonitor::log(const std::string& line) {
    if (logs_) HotkeyLog::write(line, platform::Clock::now());
}

// One posted block runs the list in order, so listeners see latchOn before press and latchOff
// before release. The weak pointer drops the block if the monitor was destroyed meanwhile.
void HotkeyMonitor::queue(std::initializer_list<Fire> fires) {
    std::vector<Fire> list(fires);
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive, list] {
        if (alive.expired()) return;
        for (Fire f : list) {
            switch (f) {
                case Fire::latchOn: if (onLatchChange) onLatchChange(true); break;
                case Fire::latchOff: if (onLatchChange) onLatchChange(false); break;
                case Fire::press: if (onPress) onPress(); break;
                case Fire::release: if (onRelease) onRelease(); break;
            }
        }
    });
}

// Stops first, so a second start replaces the tap instead of adding one. On failure it returns
// false with no tap and running_ false. Success turns logging on and restarts the heartbeat count.
bool HotkeyMonitor::start() {
    stop();
    auto tap = EventTap::create(EventTap::Options::listenOnly, platform::eventMaskBit(EventType::flagsChanged),
                                [this](EventType t, const KeyEvent& e) {
                                    handleFlags(t, e);
                                    return true;
                                });
    if (!tap) return false;
    tap_ = tap;
    tap_->addToMainRunLoop();
    tap_->enable(true);
    running_ = true;
    logs_ = true;
    beatAt_ = platform::Clock::now();
    modChanges_ = 0;
    heardNoted_ = false;
    log("tap on key=" + rawValue(key_) + " mode=" + rawValue(mode));
    return true;
}

// Clears held_ so the first down after a restart counts as new; latched_ and the stored times are
// kept.
void HotkeyMonitor::stop() {
    if (tap_) {
        tap_->removeFromMainRunLoop();
        tap_->invalidate();
    }
    tap_.reset();
    running_ = false;
    held_ = false;
}

// Dropping held_ means a down of the new key is not mistaken for a repeat of the old one.
void HotkeyMonitor::setKey(HoldKey key) {
    key_ = key;
    held_ = false;
}

// A new mode starts from a clean state. A latched take that was running gets latchOff then
// release, so its listener stops it.
void HotkeyMonitor::setMode(TriggerMode m) {
    if (m == mode) return;
    const bool wasLatched = latched_;
    mode = m;
    latched_ = held_ = lastHoldWasTap_ = false;
    pressedAt_.reset();
    releasedAt_.reset();
    if (wasLatched) queue({Fire::latchOff, Fire::release});
}

// The same reset as a mode change, but it fires nothing.
void HotkeyMonitor::clearRunningState() {
    latched_ = held_ = lastHoldWasTap_ = false;
    pressedAt_.reset();
    releasedAt_.reset();
}

// Counts every modifier change while logging and notes the first one once per start. After each
// heartbeatSeconds it logs the count and whole minutes elapsed, then starts a new count.
void HotkeyMonitor::heartbeat() {
    if (!logs_) return;
    ++modChanges_;
    if (!heardNoted_) {
        heardNoted_ = true;
        log("hearing keys: first modifier change since the tap went on");
    }
    const double t = platform::Clock::now();
    if (!beatAt_) {
        beatAt_ = t;
    } else if (t - *beatAt_ >= heartbeatSeconds) {
        log("alive: " + std::to_string(modChanges_) + " modifier changes in " +
            std::to_string(static_cast<long long>(std::trunc((t - *beatAt_) / 60.0))) + " min");
        modChanges_ = 0;
        beatAt_ = t;
    }
}

// Logs once when Command and Option are both down with a left-side key among them while the
// trigger is not down. Letting go of either clears nearNoted_, so the next such attempt is logged
// again.
void HotkeyMonitor::nearMiss(uint16_t code, uint64_t flags) {
    using namespace platform::EventFlag;
    if (!((flags & command) && (flags & option))) {
        nearNoted_ = false;
        return;
    }
    if (!(flags & (leftCommand | leftOption))) return;
    if (nearNoted_ || isDown(key_, flags)) return;
    nearNoted_ = true;
    log("near miss: Command+Option with a left key (code=" + std::to_string(code) + " lcmd=" + bit(flags, leftCommand) +
        " lopt=" + bit(flags, leftOption) + " rcmd=" + bit(flags, rightCommand) + " ropt=" + bit(flags, rightOption) +
        ") -> not the trigger");
}

void HotkeyMonitor::handleFlags(EventType type, const KeyEvent& e) {
    // The system can switch a tap off; it is switched back on, and this event fires nothing.
    if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
        log(std::string("tap disabled by ") + (type == EventType::tapDisabledByTimeout ? "timeout" : "user input") +
            ", re-enabled; held=" + tf(held_));
        if (tap_) tap_->enable(true);
        return;
    }
    if (type != EventType::flagsChanged) return;
    const uint16_t code = e.keyCode;
    const uint64_t flags = e.flags;
    // Runs for every flags change, including keys that are not the trigger, so the heartbeat shows
    // the tap is hearing keys.
    heartbeat();
    if (key_ == HoldKey::rightCommandOption) nearMiss(code, flags);
    if (!keyCodes(key_).count(code)) return;
    if (RemoteSeat::remoteDriven(e)) {
        log("key code=" + std::to_string(code) +
            " from a remote seat (Ternwick or Screen Sharing) -> ignored; the microphone is on the Mac doing the driving");
        if (recordUsage) recordUsage("hotkey.remote.ignored");
        return;
    }
    const bool down = isDown(key_, flags);
    log("key code=" + std::to_string(code) + " rcmd=" + bit(flags, HoldKeyBits::rightCommandBit) +
        " ropt=" + bit(flags, HoldKeyBits::rightOptionBit) + " chord=" + (down ? "down" : "up") + " held=" + tf(held_) +
        " latched=" + tf(latched_));
    const bool twoKey = key_ == HoldKey::rightCommandOption;
    const uint64_t sides = HoldKeyBits::rightCommandBit | HoldKeyBits::rightOptionBit;
    // With neither right-hand key down, the chord has fully lifted and the next down is honoured
    // at once.
    if (twoKey && !(flags & sides)) chordUpAt_.reset();
    if (down) {
        if (held_) return;  // a repeated down never fires again
        // After a chord release that left one right key down, a new down within rearmWindow is
        // taken as that key never having lifted, and it is ignored.
        if (twoKey && chordUpAt_) {
            const double since = elapsed(*chordUpAt_, now());
            if (since < rearmWindow) {
                log("chord down " + std::to_string(wholeMs(since)) + " ms after it came up, a key never lifted -> ignored");
                return;
            }
        }
        held_ = true;
        // The event's own time is stored for stamped(), which pressStep and releaseStep read and
        // clear.
        stamp_ = dateOf(e);
        pressStep();
    } else {
        if (!held_) return;
        held_ = false;
        // Remembered only when one of the two keys is still down, which is the case the rearm
        // window guards.
        if (twoKey && (flags & sides)) chordUpAt_ = now();
        else chordUpAt_.reset();
        stamp_ = dateOf(e);
        releaseStep();
    }
}

// Takes and clears the stored event time and uses it when it is not later than now. E.g. a key
// moved at 10.000 and handled at 10.250 is timed at 10.000, so a busy main thread does not
// lengthen a tap into a hold.
double HotkeyMonitor::stamped() {
    const double t = now();
    const auto s = stamp_;
    stamp_.reset();
    if (s && *s <= t) {
        if (elapsed(*s, t) >= stampLogDelay)
            log("event delivered " + std::to_string(wholeMs(t - *s)) +
                " ms after the key moved (main thread busy); timed from the key");
        return *s;
    }
    return t;
}

// Toggle flips latched_ on every press. Auto stops a latched take, clearing pressedAt_ so the
// following release does nothing, and otherwise starts one. Hold stops a latched take, latches
// when the previous hold was a tap released less than gapMax ago (a double tap) and enableLatch is
// on, and otherwise fires a plain press.
void HotkeyMonitor::pressStep() {
    const double t = stamped();
    switch (mode) {
        case TriggerMode::toggle:
            log(std::string("toggle: press -> ") + (latched_ ? "stop" : "start"));
            pressedAt_ = t;
            if (!latched_) {
                latched_ = true;
                queue({Fire::latchOn, Fire::press});
            } else {
                latched_ = false;
                queue({Fire::latchOff, Fire::release});
            }
            return;
        case TriggerMode::autoMode:
            if (latched_) {
                latched_ = false;
                pressedAt_.reset();
                log("auto: press while running -> stop");
                queue({Fire::latchOff, Fire::release});
            } else {
                pressedAt_ = t;
                log("auto: press -> start");
                queue({Fire::press});
            }
            return;
        case TriggerMode::hold:
            if (latched_) {
                latched_ = false;
                pressedAt_ = t;
                queue({Fire::latchOff, Fire::release});
            } else if (enableLatch && lastHoldWasTap_ && releasedAt_ && elapsed(*releasedAt_, t) < gapMax) {
                latched_ = true;
                pressedAt_ = t;
                queue({Fire::latchOn, Fire::press});
            } else {
                pressedAt_ = t;
                queue({Fire::press});
            }
            return;
    }
}

// Toggle ignores releases. Auto measures the hold: under tapMax it latches and fires only latchOn,
// so recording continues; otherwise it fires release. Hold records whether this was a tap and when
// it ended, for the double-tap test, and fires release only when not latched.
void HotkeyMonitor::releaseStep() {
    const double t = stamped();
    switch (mode) {
        case TriggerMode::toggle:
            return;
        case TriggerMode::autoMode: {
            if (!pressedAt_) {
                log("auto: release after a stopping press -> nothing");
                return;
            }
            const double d = elapsed(*pressedAt_, t);
            pressedAt_.reset();
            if (d < tapMax) {
                latched_ = true;
                log("auto: release after " + std::to_string(wholeMs(d)) + " ms (tap, under 300) -> keep going");
                queue({Fire::latchOn});
            } else {
                log("auto: release after " + std::to_string(wholeMs(d)) + " ms (hold) -> stop");
                queue({Fire::release});
            }
            return;
        }
        case TriggerMode::hold:
            lastHoldWasTap_ = pressedAt_ && elapsed(*pressedAt_, t) < tapMax;
            releasedAt_ = t;
            if (!latched_) queue({Fire::release});
            return;
    }
}

// Always tears down the old chord tap and clears chordHeld_ first, so false turns the chord off
// and true rebuilds it. The tap filters events: an event handleChord takes is swallowed, and the
// rest pass on. It returns false when the tap cannot be created.
bool HotkeyMonitor::setZidorChord(bool on) {
    if (chordTap_) {
        chordTap_->removeFromMainRunLoop();
        chordTap_->invalidate();
    }
    chordTap_.reset();
    chordHeld_ = false;
    zidorChordOn_ = false;
    if (!on) return true;
    auto tap = EventTap::create(EventTap::Options::defaultTap,
                                platform::eventMaskBit(EventType::keyDown) | platform::eventMaskBit(EventType::keyUp),
                                [this](EventType t, const KeyEvent& e) { return !handleChord(t, e); });
    if (!tap) return false;
    chordTap_ = tap;
    chordTap_->addToMainRunLoop();
    chordTap_->enable(true);
    zidorChordOn_ = true;
    return true;
}

// Returns true when the event belongs to the chord and should be swallowed.
bool HotkeyMonitor::handleChord(EventType type, const KeyEvent& e) {
    if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
        if (chordTap_) chordTap_->enable(true);
        return false;
    }
    if (e.keyCode != chordKeyCode) return false;
    if (type == EventType::keyDown && chordHeld_ && !e.autorepeat) {
        // A fresh W down while the chord counts as held means its key-up was missed (the tap was off):
        // end the chord now, then judge this down on its own.
        chordHeld_ = false;
        stamp_.reset();
        releaseStep();
    }
    // Only the start of a chord is refused for a remote seat, so a held chord still ends on its
    // key-up.
    if (!chordHeld_ && RemoteSeat::remoteDriven(e)) return false;
    if (type == EventType::keyUp) {
        if (!chordHeld_) return false;
        chordHeld_ = false;
        stamp_.reset();  // the chord is timed from the present
        releaseStep();
        return true;
    }
    if (type == EventType::keyDown) {
        if (chordHeld_) return true;  // auto-repeat of W: swallowed, fires nothing
        // The modifiers inside chordMask must match chordFlags exactly, so an extra modifier in
        // the mask refuses the chord; modifiers outside the mask are ignored.
        if ((e.flags & chordMask) != chordFlags) return false;
        chordHeld_ = true;
        // Cleared so that a stamp left by a flags event does not time this chord; it is timed from
        // now.
        stamp_.reset();
        pressStep();
        return true;
    }
    return false;
}

}  // namespace murmelo
