/*
 * Tests the guard that, once armed, swallows application activations and reports each through a
 * replaceable trip handler. Arming needs QM_SELFTEST_FOCUS_GUARD set to exactly "1" and an
 * argument after the program name that starts with "--"; it adds three notification observers and
 * one exchange, and a repeat call adds nothing. Recorder captures one case's trips and undoes
 * arming, handler and variable when it goes. The default trip prints tripLine and exits with
 * exitCode, checked in a child process.
 */
#include "app/selftest/SelftestFocusGuard.h"

#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/RunningApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murmelo;

namespace {
// Catches the trips of one case; the handler that was in place before comes back with it, so no later
// trip reaches a recorder that is gone.
struct Recorder {
    std::vector<std::string> messages;
    // Taken before the constructor body replaces it, so the destructor can put it back.
    SelftestFocusGuard::TripHandler previous = SelftestFocusGuard::onTrip();
    Recorder() {
        // The lambda holds this, so the previous handler must be back before the recorder is
        // destroyed.
        SelftestFocusGuard::setOnTrip([this](const std::string& m) { messages.push_back(m); });
    }
    ~Recorder() {
        SelftestFocusGuard::disarm();
        SelftestFocusGuard::setOnTrip(previous);
        unsetenv("QM_SELFTEST_FOCUS_GUARD");
    }
};
}  // namespace

// Only "1" with a "--" run arms; "true", "01", an unset variable, a plain verb and no argument
// leave the guard unarmed.
TEST(FocusGuard, OnlyExactlyOneArmsAndOnlyForDashDashRuns) {
    Recorder r;
    struct Case {
        const char* value;
        std::vector<std::string> args;
        bool armed;
    } cases[] = {
        {"1", {"murmelo", "--selftest"}, true},  {"1", {"murmelo", "startup"}, false},
        {"1", {"murmelo"}, false},               {"true", {"murmelo", "--selftest"}, false},
        {"01", {"murmelo", "--selftest"}, false}, {nullptr, {"murmelo", "--selftest"}, false},
    };
    for (auto& c : cases) {
        if (c.value) setenv("QM_SELFTEST_FOCUS_GUARD", c.value, 1);
        else unsetenv("QM_SELFTEST_FOCUS_GUARD");
        // Disarming first keeps one case's arming from carrying into the next.
        SelftestFocusGuard::disarm();
        SelftestFocusGuard::armIfRequested(c.args);
        EXPECT_EQ(SelftestFocusGuard::armed(), c.armed) << (c.value ? c.value : "(unset)") << " " << c.args.back();
    }
}

TEST(FocusGuard, ArmingTwiceKeepsThreeObserversAndOneExchange) {
    Recorder r;
    auto& nc = platform::NotificationCenter::defaultCenter();
    // Counted before arming, since other code may already observe the center.
    const size_t before = nc.observerCount();
    SelftestFocusGuard::arm("--selftest");
    SelftestFocusGuard::arm("--selftest");
    EXPECT_EQ(SelftestFocusGuard::observerCount(), 3u);
    EXPECT_EQ(nc.observerCount(), before + 3);
    // With one exchange in force the call reaches the guard once, gives one trip, and leaves the
    // app inactive.
    platform::Application::shared().activate(true);
    ASSERT_EQ(r.messages.size(), 1u) << "one exchange in force: the activation is swallowed once";
    EXPECT_EQ(r.messages[0], "--selftest called NSApp.activate(ignoringOtherApps:)");
    EXPECT_FALSE(platform::Application::shared().isActive());
    SelftestFocusGuard::disarm();
    SelftestFocusGuard::disarm();
    EXPECT_EQ(nc.observerCount(), before);
    EXPECT_FALSE(SelftestFocusGuard::intercepting());
}

TEST(FocusGuard, AnotherAppAskedToActivateIsNamed) {
    Recorder r;
    SelftestFocusGuard::arm("--e2e");
    platform::RunningApplication other{4'000'001, "com.apple.TextEdit", "TextEdit"};
    // While armed the request to another app is refused and reported by its name; with no name the
    // message says "an app".
    EXPECT_FALSE(other.activate(0));
    platform::RunningApplication nameless{4'000'002, std::nullopt, std::nullopt};
    nameless.activate(0);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0], "--e2e asked TextEdit to activate");
    EXPECT_EQ(r.messages[1], "--e2e asked an app to activate");
}

TEST(FocusGuard, TripLineIsOneSentence) {
    EXPECT_EQ(SelftestFocusGuard::tripLine("--selftest called NSApp.activate(ignoringOtherApps:)"),
              "FOCUS GRAB: --selftest called NSApp.activate(ignoringOtherApps:). A build selftest must never take the "
              "focus of whoever is at the Mac (SelftestFocusGuard).");
}

TEST(FocusGuard, UnarmedActivationReallyActivates) {
    Recorder r;
    auto& app = platform::Application::shared();
    // The policy is saved and restored, and the app resigns, so later cases find it as before.
    const auto policy = app.activationPolicy();
    app.setActivationPolicy(platform::ActivationPolicy::regular);
    app.activate(true);
    EXPECT_TRUE(app.isActive());
    EXPECT_TRUE(r.messages.empty());
    app.resignActive();
    app.setActivationPolicy(policy);
}

TEST(FocusGuardDeathTest, ArmedDefaultTripExits97WithTheLine) {
    const auto previous = SelftestFocusGuard::onTrip();
    // EXPECT_EXIT runs the block in a child, so the handler's _Exit ends only that child, whose
    // stderr must carry the trip line.
    SelftestFocusGuard::setOnTrip(nullptr);
    EXPECT_EXIT(
        {
            SelftestFocusGuard::setOnTrip([](const std::string& m) {
                fprintf(stderr, "%s\n", SelftestFocusGuard::tripLine(m).c_str());
                std::_Exit(SelftestFocusGuard::exitCode);
            });
            SelftestFocusGuard::arm("--selftest");
            platform::Application::shared().activate(true);
        },
        testing::ExitedWithCode(97), "FOCUS GRAB: --selftest called NSApp.activate\\(ignoringOtherApps:\\)");
    SelftestFocusGuard::setOnTrip(previous);
}
