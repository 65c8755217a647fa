/*
 * Provides MonitorTest, the fixture the monitor tests build on. SetUp selects the virtual clock,
 * clears scripted events, grants input monitoring and captures usage ids. make builds a monitor
 * whose callbacks fill Counts. at plays one key step, and logLines and logged read the hotkey log
 * back without its timestamps.
 */
#pragma once
// A hotkey monitor on the virtual keyboard with the virtual clock: key timelines are played as the
// person would make them, callbacks counted after the main loop has run.
#include "input/HotkeyLog.h"
#include "input/HotkeyMonitor.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace hk {

namespace F = platform::EventFlag;
// Each word carries both the generic modifier flag and the right-side flag.
constexpr uint64_t kOpt = F::option | F::rightOption;
constexpr uint64_t kCmdR = F::command | F::rightCommand;

// The order list records latch changes as latch+ and latch- so tests can check sequencing.
struct Counts {
    int presses = 0, releases = 0, latchOn = 0, latchOff = 0;
    std::vector<std::string> order;
};

class MonitorTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::EventsScript::reset();
        platform::Privacy::Script::set(platform::Privacy::inputMonitoring, platform::Privacy::State::granted);
        usage.clear();
        murmelo::HotkeyMonitor::recordUsage = [this](const std::string& id) { usage.push_back(id); };
    }
    // The monitor goes first, then the static recordUsage hook, which captures this fixture, is
    // cleared so it cannot outlive it.
    void TearDown() override {
        monitor.reset();
        murmelo::HotkeyMonitor::recordUsage = nullptr;
        murmelo::HotkeyLog::flush();
    }
    murmelo::HotkeyMonitor& make(murmelo::HoldKey key, murmelo::TriggerMode mode = murmelo::TriggerMode::hold,
                                 bool latch = true, bool start = true) {
        monitor = std::make_unique<murmelo::HotkeyMonitor>(key);
        monitor->mode = mode;
        monitor->enableLatch = latch;
        monitor->onPress = [this] { ++c.presses, c.order.push_back("press"); };
        monitor->onRelease = [this] { ++c.releases, c.order.push_back("release"); };
        monitor->onLatchChange = [this](bool on) {
            ++(on ? c.latchOn : c.latchOff);
            c.order.push_back(on ? "latch+" : "latch-");
        };
        if (start) {
            EXPECT_TRUE(monitor->start());
        }
        return *monitor;
    }
    // The person moves a key at `t` seconds from the start of the timeline.
    void at(double t, uint16_t code, uint64_t flags, platform::EventsScript::KeyOptions o = {}) {
        // Steps must come in time order. For example, at(0.1) followed by at(0.05) posts the
        // second event still at 0.1, because the clock never moves back.
        if (t > elapsed) platform::Clock::advance(t - elapsed);
        elapsed = std::max(elapsed, t);
        platform::EventsScript::key(platform::EventType::flagsChanged, code, flags, o);
        platform::RunLoop::main().drainPosted();
    }
    std::vector<std::string> logLines() {
        murmelo::HotkeyLog::flush();
        std::vector<std::string> out;
        auto text = platform::Files::read(murmelo::HotkeyLog::url());
        if (!text) return out;
        std::istringstream in(*text);
        std::string line;
        // Lines of 25 bytes or fewer are skipped. Each other line keeps what follows the
        // fixed-width stamp and its space.
        while (std::getline(in, line))
            if (line.size() > 25) out.push_back(line.substr(25));  // drop "2027-01-15T08:00:00.000Z "
        return out;
    }
    // rfind at position 0 checks whether a line starts with the prefix.
    bool logged(const std::string& prefix) {
        for (const auto& l : logLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    std::unique_ptr<murmelo::HotkeyMonitor> monitor;
    Counts c;
    double elapsed = 0;
    std::vector<std::string> usage;
};

}  // namespace hk
