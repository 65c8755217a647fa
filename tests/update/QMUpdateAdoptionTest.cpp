// Adopting the updater into the app on the virtual clock and desktop: the in-use rule's tables, the
// display reading, the hooks adoption wraps (earlier first), the install on quit, a second adoption
// that changes nothing, and the launch previews.
#include "update/QMUpdateExperience.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "update/QMUpdate.h"
#include "update/QMUpdateToastPanel.h"

#include "platform/Application.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "tests/support/TestHome.h"
#include "tests/update/UpdateFixture.h"

using namespace murmelo;

namespace {

namespace X = QMUpdateExperience;
using platform::AppWindow;
namespace Style = platform::WindowStyle;

// The fixture installs a 2.2 (420) bundle under the test home's Applications folder, records swaps
// and relaunch arguments, and makes process exit do nothing. Preview variables are unset in both
// directions so a value in the environment cannot trigger previews.
class Adoption : public ::testing::Test {
protected:
    murmelo::test::SwapRecorder swaps;
    std::vector<std::vector<std::string>> relaunches;
    std::string installed;

    void SetUp() override {
        QMUpdate::resetForTesting();
        X::resetForTesting();
        platform::Clock::useVirtual(1'800'000'000.0);
        platform::EventsScript::reset();
        // Idle starts at 0, and the application starts inactive.
        platform::EventsScript::setIdle(0);  // the person just touched the keyboard
        platform::System::resetToDefaults();
        platform::AppWindows::reset();
        platform::Application::shared().resignActive();
        murmelo::QMUpdateToastPanel::reset();
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        murmelo::test::writeInfo(installed, murmelo::test::murmeloInfo("2.2", "420"));
        QMUpdate::setTargetBundlePath(installed);
        swaps.install();
        QMUpdate::startRelaunch.set([this](const std::vector<std::string>& argv) -> std::optional<std::string> {
            relaunches.push_back(argv);
            return std::nullopt;
        });
        QMUpdate::exitProcess.set([](int) {});
        ::unsetenv("QM_UPDATE_PREVIEW_CARD");
        ::unsetenv("QM_UPDATE_PREVIEW_TOAST");
    }
    void TearDown() override {
        X::resetForTesting();
        murmelo::QMUpdateToastPanel::reset();
        platform::RunLoop::main().drainPosted();
        // Posted work and the updater's queues are run out before the reset, so none of it runs
        // into the next test.
        QMUpdate::q().flush();
        QMUpdate::logQ().flush();
        platform::Application::shared().resignActive();
        platform::EventsScript::reset();
        platform::System::resetToDefaults();
        ::unsetenv("QM_UPDATE_PREVIEW_CARD");
        ::unsetenv("QM_UPDATE_PREVIEW_TOAST");
        platform::Clock::useReal();
        QMUpdate::resetForTesting();
    }
    static void adopt(std::function<bool()> extra = nullptr) { X::adopt("Murmelo", std::nullopt, std::nullopt, extra, true); }
    // One pass of the work posted to the main loop.
    static void turn() { platform::RunLoop::main().drainPosted(); }
};

TEST_F(Adoption, InFrontTheRuleHoldsForFifteenMinutesOfIdle) {
    adopt();
    platform::Application::shared().becomeActive();
    X::refreshInUse();
    // In front, the rule holds while idle is under 900 s: 899 holds and 900 releases.
    for (const auto& [idle, want] : std::vector<std::pair<double, bool>>{{0, true}, {899, true}, {900, false}, {5000, false}}) {
        platform::EventsScript::setIdle(idle);
        EXPECT_EQ(X::isInUse(), want) << idle;
    }
}

// Behind, the app counts as in use only with a titled, non-panel window that is visible, not
// miniaturised and not fully covered. The extra test can count a case the window rule rejects.
// Each case resets so that adopt takes that case's extra test.
TEST_F(Adoption, BehindOnlyAnOrdinaryWindowOnScreenCounts) {
    struct Case {
        const char* label;
        uint64_t style;
        bool panel;
        std::function<void(AppWindow&)> arrange;
        bool extra;
        bool want;
    };
    const uint64_t ordinary = Style::titled | Style::closable;
    for (const Case& c : {
             Case{"partly on screen", ordinary, false, [](AppWindow&) {}, false, true},
             Case{"miniaturised", ordinary, false, [](AppWindow& w) { w.miniaturize(); }, false, false},
             Case{"hidden", ordinary, false, [](AppWindow& w) { w.orderOut(); }, false, false},
             Case{"fully covered", ordinary, false, [](AppWindow& w) { w.setOccluded(true); }, false, false},
             Case{"untitled", Style::borderless, false, [](AppWindow&) {}, false, false},
             Case{"a panel", ordinary, true, [](AppWindow&) {}, false, false},
             Case{"a panel, but the extra test says so", ordinary, true, [](AppWindow&) {}, true, true},
         }) {
        X::resetForTesting();
        adopt([extra = c.extra] { return extra; });
        AppWindow window({0, 0, 400, 300}, c.style, c.panel);
        window.orderFront();
        c.arrange(window);
        X::refreshInUse();
        EXPECT_EQ(X::isInUse(), c.want) << c.label;
    }
}

TEST_F(Adoption, TheCardItselfDoesNotCount) {
    adopt();
    X::presentCard("9.9.9", true);
    ASSERT_TRUE(X::cardWindow());
    X::refreshInUse();
    // The update card's own window is not counted as use.
    EXPECT_FALSE(X::isInUse());
}

TEST_F(Adoption, WindowNoticesRecomputeTheSnapshot) {
    adopt();
    AppWindow window({0, 0, 400, 300}, Style::titled, false);
    window.orderFront();
    X::refreshInUse();
    ASSERT_TRUE(X::isInUse());
    // The window's notices recompute the snapshot without any refreshInUse call.
    window.miniaturize();  // posts its notices
    EXPECT_FALSE(X::isInUse());
    window.deminiaturize();
    EXPECT_TRUE(X::isInUse());
}

// Past the 900 s release, 960 s idle still counts as use only while the display is kept awake or
// its status cannot be read. At 3600 s nothing holds, even with the unreadable status left from
// the last case.
TEST_F(Adoption, IdlePastTheReleaseIsHeldLongerOnlyWhileADisplayIsWatched) {
    adopt();
    platform::Application::shared().becomeActive();
    X::refreshInUse();
    platform::EventsScript::setIdle(960);
    struct Case {
        const char* label;
        std::optional<nlohmann::json> status;
        bool want;
    };
    for (const Case& c : {Case{"nobody holds the display", nlohmann::json{{"PreventUserIdleDisplaySleep", 0}}, false},
                          Case{"a call holds it", nlohmann::json{{"PreventUserIdleDisplaySleep", 1}}, true},
                          Case{"unreadable", std::nullopt, true}}) {
        platform::System::setPowerAssertionStatus(c.status);
        EXPECT_EQ(X::isInUse(), c.want) << c.label;
    }
    platform::EventsScript::setIdle(3600);
    EXPECT_FALSE(X::isInUse()) << "an hour is the longest hold";
}

TEST_F(Adoption, TheTestReadingAndTheSilentSwitch) {
    adopt();
    X::setInUseSnapshot(true);
    // The test reading is a pair of (idle seconds, display held awake) that stands in for the
    // system reading.
    X::setTestReading(std::make_pair(2.0, false));
    EXPECT_TRUE(X::isInUse()) << "2 s after the snapshot, without a window event";
    X::setTestReading(std::make_pair(960.0, false));
    EXPECT_FALSE(X::isInUse());
    X::setTestReading(std::make_pair(960.0, true));
    EXPECT_TRUE(X::isInUse());
    EXPECT_TRUE(QMUpdate::courtesyHolds());
    QMUpdate::setSilentWhenActive(true);
    // While in use, courtesyHolds is true; the silent setting overrides it.
    EXPECT_FALSE(QMUpdate::courtesyHolds()) << "silent on: never held, whatever the rule says";
}

// Only a dictionary with PreventUserIdleDisplaySleep set to the number 0 counts as free; text, a
// missing key, an empty object or an array all count as held. stillInUse releases at 900 s unless
// held, holds to 3599 s when held, and is false whenever its first argument is false.
TEST(HeldAwake, AssertionStatusTable) {
    struct Case {
        const char* label;
        std::optional<nlohmann::json> status;
        bool want;
    };
    for (const Case& c : {
             Case{"0 is free", nlohmann::json{{"PreventUserIdleDisplaySleep", 0}}, false},
             Case{"1 is held", nlohmann::json{{"PreventUserIdleDisplaySleep", 1}}, true},
             Case{"unreadable", std::nullopt, true},
             Case{"not a dictionary", nlohmann::json::array({1, 2}), true},
             Case{"empty", nlohmann::json::object(), true},
             Case{"the key as text", nlohmann::json{{"PreventUserIdleDisplaySleep", "0"}}, true},
             Case{"another key only", nlohmann::json{{"PreventUserIdleSystemSleep", 0}}, true},
         })
        EXPECT_EQ(X::heldAwake(c.status), c.want) << c.label;
    EXPECT_TRUE(X::stillInUse(true, 899));
    EXPECT_FALSE(X::stillInUse(true, 900));
    EXPECT_TRUE(X::stillInUse(true, 3599, true));
    EXPECT_FALSE(X::stillInUse(false, 0, true));
}

// A newer build on disk shows a card when the app is in front and silent is off, and relaunches in
// the background when the app is away or silent is on. Live work blocks both. The card-shown
// record is cleared each case so an earlier card cannot suppress this one.
TEST_F(Adoption, ANewerBuildOnDiskCardRelaunchOrNothing) {
    struct Case {
        const char* label;
        bool inFront, silent, liveWork;
        bool wantCard, wantRelaunch;
    };
    for (const Case& c : {Case{"at the app, silent off", true, false, false, true, false},
                          Case{"away", false, false, false, false, true},
                          Case{"silent on", true, true, false, false, true},
                          Case{"live work", true, false, true, false, false}}) {
        X::resetForTesting();
        QMUpdate::onNewerBuildInstalled.reset();
        QMUpdate::mustNotInstallNow.set([live = c.liveWork] { return live; });
        relaunches.clear();
        platform::Defaults::standard().remove(X::kCardShownVersion);
        QMUpdate::setSilentWhenActive(c.silent);
        if (c.inFront) platform::Application::shared().becomeActive();
        else platform::Application::shared().resignActive();
        adopt();
        QMUpdate::onNewerBuildInstalled("2.2 (420)");
        EXPECT_EQ(X::cardWindow() != nullptr, c.wantCard) << c.label;
        EXPECT_EQ(relaunches.size(), c.wantRelaunch ? 1u : 0u) << c.label;
        if (c.wantRelaunch) {
            // The third argument of the relaunch must carry " -g '" so the app opens behind.
            EXPECT_NE(relaunches[0][2].find(" -g '"), std::string::npos) << "behind";
        }
        turn();
    }
}

// A hook set before adopt is wrapped and called first; a hook set later that calls the adopted
// value runs after it.
TEST_F(Adoption, HooksSetBeforeAndAfterAreBothCalledEarlierFirst) {
    std::vector<std::string> calls;
    QMUpdate::onPendingUpdate.set([&](const std::string& v) { calls.push_back("before " + v); });
    adopt();
    const auto adopted = QMUpdate::onPendingUpdate.get();
    QMUpdate::onPendingUpdate.set([&, adopted](const std::string& v) {
        adopted(v);
        calls.push_back("after " + v);
    });
    QMUpdate::Appcast entry;
    entry.version = "2.3";
    QMUpdate::hold(murmelo::test::home() + "/tmp/QMUpdate-murmelo-2.3-1/Murmelo.app", entry);
    QMUpdate::onPendingUpdate("2.3");
    EXPECT_EQ(calls, (std::vector<std::string>{"before 2.3", "after 2.3"}));
    // The card is posted to the main loop, so it appears only after a turn.
    EXPECT_FALSE(X::cardWindow()) << "the card waits for the next turn";
    turn();
    EXPECT_TRUE(X::cardWindow());
}

// The first launch after a swap shows a toast on the next turn, naming the version and the adopted
// app name.
TEST_F(Adoption, AFirstLaunchAfterASwapShowsTheToast) {
    adopt();
    QMUpdate::onJustUpdated("2.2");
    turn();
    ASSERT_TRUE(murmelo::QMUpdateToastPanel::panel());
    EXPECT_EQ(murmelo::QMUpdateToastPanel::panel()->widget->view().version, "2.2");
    EXPECT_EQ(murmelo::QMUpdateToastPanel::panel()->widget->view().appName, "Murmelo");
}

TEST_F(Adoption, QuittingWithAStagedUpdateSwapsWithoutRelaunch) {
    adopt();
    QMUpdate::Appcast entry;
    entry.version = "2.3";
    QMUpdate::hold(murmelo::test::home() + "/tmp/QMUpdate-murmelo-2.3-1/Murmelo.app", entry);
    // The termination notice with a held update causes exactly one swap, without relaunch.
    platform::NotificationCenter::defaultCenter().post(platform::Application::willTerminateNotification,
                                                        &platform::Application::shared());
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_FALSE(swaps.calls[0].relaunch);
}

// The first adopt registers 11 observers and a refresh timer. A second adopt changes neither the
// counts nor any value set by the first.
TEST_F(Adoption, ASecondAdoptKeepsTheFirstValuesAndAddsNothing) {
    X::adopt("First", std::string("https://a.example"), platform::Color::sRGB(1, 0, 0), [] { return true; }, true);
    const size_t observers = X::observerCount();
    const size_t centre = platform::NotificationCenter::defaultCenter().observerCount();
    EXPECT_EQ(observers, 11u);
    EXPECT_TRUE(X::hasRefreshTimer());
    X::adopt("Second", std::nullopt, platform::Color::sRGB(0, 1, 0), [] { return false; }, false);
    EXPECT_EQ(X::appName, "First");
    EXPECT_EQ(X::notesURL, std::optional<std::string>("https://a.example"));
    EXPECT_EQ(X::accent.srgb(false), (platform::SRGB{1, 0, 0, 1}));
    EXPECT_TRUE(X::addMenu);
    EXPECT_EQ(X::observerCount(), observers);
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), centre);
}

TEST_F(Adoption, NoNameGivenUsesTheBundlesName) {
    X::adopt(std::nullopt, std::nullopt, std::nullopt, nullptr, true);
    EXPECT_EQ(X::appName, X::bundleName());
}

// The stale false snapshot survives 29 s and is recomputed from the window at 30 s.
TEST_F(Adoption, TheRefreshTimerRecomputesEveryThirtySeconds) {
    adopt();
    AppWindow window({0, 0, 400, 300}, Style::titled, false);
    window.orderFront();
    X::refreshInUse();
    ASSERT_TRUE(X::isInUse());
    X::setInUseSnapshot(false);  // stale
    platform::Clock::advance(29);
    turn();
    EXPECT_FALSE(X::isInUse());
    platform::Clock::advance(1);
    turn();
    EXPECT_TRUE(X::isInUse());
}

TEST_F(Adoption, LaunchPreviewsOnlyForExactlyOne) {
    struct Case {
        const char* value;
        bool shows;
    };
    for (const Case& c : {Case{"1", true}, Case{"true", false}, Case{"yes", false}, Case{"1 ", false}, Case{"", false}}) {
        X::resetForTesting();
        murmelo::QMUpdateToastPanel::reset();
        platform::Defaults::standard().remove(X::kCardShownVersion);
        ::setenv("QM_UPDATE_PREVIEW_CARD", c.value, 1);
        ::setenv("QM_UPDATE_PREVIEW_TOAST", c.value, 1);
        adopt();
        turn();
        EXPECT_EQ(murmelo::QMUpdateToastPanel::panel() != nullptr, c.shows) << "toast at once: '" << c.value << "'";
        platform::Clock::advance(0.7);
        turn();
        EXPECT_FALSE(X::cardWindow()) << c.value;
        platform::Clock::advance(0.1);
        turn();
        EXPECT_EQ(X::cardWindow() != nullptr, c.shows) << "card 0.8 s later: '" << c.value << "'";
        EXPECT_FALSE(platform::Defaults::standard().string(X::kCardShownVersion)) << "a preview is not remembered";
    }
}

}  // namespace
