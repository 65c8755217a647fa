// Other applications on the virtual desktop: quitting politely, slowly, never; opening in the
// background; scripted actions after a launch.
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <gtest/gtest.h>

using namespace platform;
namespace WS = WorkspaceScript;

namespace {
class RunningAppsTest : public testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        WS::reset();
        WS::install("com.example.app", "/Applications/Example.app", "Example");
    }
    void TearDown() override { WS::reset(); }
};
}  // namespace

TEST_F(RunningAppsTest, QuitBehaviours) {
    struct Case {
        WS::Behaviour b;
        double gone;  // seconds after terminate; < 0 = never by itself
    };
    const std::vector<Case> cases{{{WS::Quit::atOnce}, 0}, {{WS::Quit::afterDelay, 1.5}, 1.5}, {{WS::Quit::never}, -1}};
    for (const auto& c : cases) {
        WS::setBehaviour("com.example.app", c.b);
        const pid_t pid = WS::launch("com.example.app");
        EXPECT_GE(pid, 4'000'000);
        EXPECT_TRUE(Workspace::terminate(pid));
        if (c.gone == 0) {
            EXPECT_TRUE(Workspace::isTerminated(pid));
            continue;
        }
        Clock::advance(1.4);
        EXPECT_FALSE(Workspace::isTerminated(pid));
        Clock::advance(0.2);
        EXPECT_EQ(Workspace::isTerminated(pid), c.gone > 0);
        if (c.gone < 0) {
            EXPECT_TRUE(Workspace::forceTerminate(pid));
            EXPECT_TRUE(Workspace::isTerminated(pid));
        }
    }
    WS::setBehaviour("com.example.app", {WS::Quit::never, 0, true});
    const pid_t hung = WS::launch("com.example.app");
    Workspace::forceTerminate(hung);
    EXPECT_FALSE(Workspace::isTerminated(hung));
    EXPECT_EQ(Workspace::runningApplications("com.example.app").size(), 1u);
    EXPECT_FALSE(Workspace::terminate(12345)) << "an unknown pid";
}

TEST_F(RunningAppsTest, OpenInTheBackgroundRunsTheLaunchScript) {
    int ran = 0;
    WS::onLaunch("com.example.app", 2.0, [&] { ++ran; });
    EXPECT_EQ(Workspace::urlForApplication("com.example.app"), "/Applications/Example.app");
    EXPECT_EQ(Workspace::urlForApplication("com.example.none"), std::nullopt);
    std::optional<std::optional<std::string>> answer;
    Workspace::openApplication("/Applications/Example.app", {false, false}, [&](auto err) { answer = err; });
    EXPECT_FALSE(answer) << "answered later, on the main loop";
    RunLoop::main().drainPosted();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(Workspace::runningApplications("com.example.app").size(), 1u);
    Clock::advance(2.0);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(WS::log(), std::vector<std::string>{"open /Applications/Example.app activates=0 recents=0"});

    WS::failOpen("no");
    answer.reset();
    Workspace::openApplication("/Applications/Example.app", {}, [&](auto err) { answer = err; });
    RunLoop::main().drainPosted();
    EXPECT_EQ(*answer, std::optional<std::string>("no"));
}
