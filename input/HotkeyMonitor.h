#pragma once
// The system-wide listener for the dictation key. A listen-only flags tap sees the hold key go down
// and up; the trigger mode turns those movements into onPress / onRelease / onLatchChange, always
// queued on the main loop and never run inside the tap. Presses and releases are timed from the
// event's own time stamp, so a busy main thread cannot turn a tap into a hold. A second, active tap
// makes Option-Shift-W a second dictation key while this app owns that shortcut.
#include "input/HoldKey.h"
#include "platform/Events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace murmelo {

class HotkeyMonitor {
public:
    static constexpr double tapMax = 0.3;       // a press released sooner is a tap
    static constexpr double gapMax = 0.45;      // hold mode: tap release to next press, to latch
    static constexpr double rearmWindow = 1.0;  // two-key hold key: re-press of one key ignored this long
    static constexpr double stampLogDelay = 0.1;
    static constexpr double heartbeatSeconds = 600;
    static constexpr uint16_t chordKeyCode = 13;   // W
    static constexpr uint64_t chordFlags = 0xA0000;  // Option + Shift
    static constexpr uint64_t chordMask = 0x100000 | 0x80000 | 0x40000 | 0x20000;

    // The clock of press and release timing, the stamp conversion and the re-arm window (dates as
    // seconds since 1970). Self-tests put a settable clock in its place.
    static std::function<double()> now;
    // The date at which the key moved, from the event's time stamp read as nanoseconds or host ticks;
    // none for an unstamped or implausible stamp.
    static std::optional<double> dateOf(const platform::KeyEvent& event);
    // Whether a stamp may be read as host ticks (true). A seam: tests switch it off to see the stamp
    // self-check catch a conversion that only knows nanoseconds.
    static bool& readsHostTicks();
    // Where usage events go ("hotkey.remote.ignored"); the usage counters' record operation.
    static std::function<void(const std::string& id)> recordUsage;

    explicit HotkeyMonitor(HoldKey key);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void(bool)> onLatchChange;
    TriggerMode mode = TriggerMode::hold;
    bool enableLatch = true;

    bool start();
    void stop();
    void setKey(HoldKey key);
    void setMode(TriggerMode mode);
    void clearRunningState();
    bool setZidorChord(bool on);

    // The taps' event handling (also driven directly by the self-tests).
    void handleFlags(platform::EventType type, const platform::KeyEvent& event);
    bool handleChord(platform::EventType type, const platform::KeyEvent& event);  // true = swallow

    HoldKey key() const { return key_; }
    bool running() const { return running_; }
    bool latched() const { return latched_; }
    bool held() const { return held_; }
    bool zidorChordOn() const { return zidorChordOn_; }
    std::optional<double> pressedAt() const { return pressedAt_; }

    static bool selftest();
    static bool zidorChordSelftest();

private:
    enum class Fire { latchOn, latchOff, press, release };
    void queue(std::initializer_list<Fire> fires);
    void log(const std::string& line);
    double stamped();
    void pressStep();
    void releaseStep();
    void heartbeat();
    void nearMiss(uint16_t code, uint64_t flags);

    HoldKey key_;
    bool running_ = false;
    std::shared_ptr<platform::EventTap> tap_;
    bool held_ = false;
    bool logs_ = false;
    std::optional<double> stamp_;
    std::optional<double> chordUpAt_;
    long long modChanges_ = 0;
    std::optional<double> beatAt_;
    bool nearNoted_ = false;
    bool heardNoted_ = false;
    bool zidorChordOn_ = false;
    std::shared_ptr<platform::EventTap> chordTap_;
    bool chordHeld_ = false;
    bool latched_ = false;
    std::optional<double> pressedAt_;
    std::optional<double> releasedAt_;
    bool lastHoldWasTap_ = false;
    // Queued callbacks hold this weakly and are skipped once the monitor is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace murmelo
