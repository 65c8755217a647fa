// The demo's scripted desktop reaches the product's own dictation-key monitor: the scenario's press and
// release arrive as one press and one release, at the scenario's times on the virtual clock.
#include "input/HotkeyMonitor.h"
#include "platform/AudioHardware.h"
#include "platform/Clock.h"
#include "platform/DesktopScenarioRun.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/SpeechBackend.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DesktopScenarioKeys, TheHoldKeyMonitorHearsOnePressAndOneReleaseOnSchedule) {
    platform::Clock::useVirtual();
    platform::EventsScript::reset();
    platform::AX::Script::reset();
    platform::Workspace::Script::reset();
    platform::RunningApps::reset();
    platform::AudioHardware::Script::reset();
    platform::AudioHardware::Script::loadDefaultMachine();

    std::optional<int> status;
    platform::DesktopScenarioRun run(
        platform::DesktopScenario::load(std::string(MURMELO_SOURCE_DIR) + "/tests/fixtures/desktop/dictate-scripted.json"),
        [&](int s) { status = s; }, [](const std::string&) {});
    run.setUp();  // grants input monitoring, so the monitor's tap is allowed

    std::vector<std::pair<std::string, double>> heard;
    const double t0 = platform::Clock::monotonic();
    murmelo::HotkeyMonitor monitor(murmelo::HoldKey::rightOption);
    monitor.onPress = [&] { heard.emplace_back("press", platform::Clock::monotonic() - t0); };
    monitor.onRelease = [&] { heard.emplace_back("release", platform::Clock::monotonic() - t0); };
    monitor.onLatchChange = [&](bool) { heard.emplace_back("latch", platform::Clock::monotonic() - t0); };
    ASSERT_TRUE(monitor.start());

    run.start();
    run.ready();  // the application's warm-up ended
    for (int i = 0; i < 600; ++i) {  // 6 s in 10 ms steps, the main loop turning between them
        platform::Clock::advance(0.01);
        platform::RunLoop::main().drainPosted();
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, "press");
    EXPECT_NEAR(heard[0].second, 1.0, 0.011);
    EXPECT_EQ(heard[1].first, "release");
    EXPECT_NEAR(heard[1].second, 4.5, 0.011);
    EXPECT_FALSE(monitor.held());
    EXPECT_FALSE(status);  // nothing typed yet: the run is still waiting for the field
    monitor.stop();
    platform::Speech::useDefaultBackend();
}

}  // namespace
