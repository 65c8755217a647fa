// The drag demo on the virtual clock and desktop: a modelled System Settings app and window, the real
// drag helper following it, and the demo's lines, counters, verdicts and exit statuses.
#include "permwizard/QMDragDemo.h"
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permwizard/QMPermissionWizard.h"
#include "app/MurmeloPermissionWizard.h"

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using platform::Rect;
namespace WL = platform::WindowList;
using Json = nlohmann::json;

// y grows upward from the screen's bottom, so the visible frame starts 70 points up.
const Rect kScreen{0, 0, 1728, 1080};
const Rect kVisible{0, 70, 1728, 1010};      // the Dock raised
// At 18 points over the window's bottom, an 84-high panel reaches down to 300 + 18 - 84 = 234,
// inside the visible frame that starts at 70. For kLowWindow it would reach 24, below the visible
// frame.
const Rect kWindow{400, 300, 715, 640};      // room under it: the panel docks under
const Rect kLowWindow{400, 90, 715, 640};    // no room under it: the panel sits inside its bottom
const Rect kSunkWindow{400, 20, 715, 640};   // its bottom below the visible frame: the panel sits off

// Fixture for drag demo runs on a scripted desktop: screens, running apps, window list, privacy
// state and input events. The process exit is caught, and the demo's switch and idle time are
// already met.
class DragDemo : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        WL::Script::reset();
        platform::URLOpener::reset();
        platform::EventsScript::reset();
        platform::Privacy::Script::reset();
        platform::Screens::set({{"Built-in", kScreen, kVisible, 2}});
        Helper::shared().hide();
        // The helper last showed this list, so opening it does not quit System Settings first.
        Helper::setLastOpenedPane(Helper::Pane::accessibility);
        QMPermissionWizard::setConfigured(MurmeloPermissionWizard::product(), MurmeloPermissionWizard::permissions());
        savedExit = QMPermissionWizard::exitProcess;
        QMPermissionWizard::exitProcess = [this](int status) {
            exits.push_back(status);
            platform::RunLoop::main().quit(status);
        };
        ::setenv(QMDragDemo::environmentVariable, "1", 1);
        // Input is noted, then the clock moves on by exactly the idle time the demo needs, so the
        // idle check passes on its boundary.
        platform::EventsScript::noteInput(platform::Events::InputKind::any);
        platform::Clock::advance(QMDragDemo::idleNeeded);
    }
    void TearDown() override {
        Helper::shared().hide();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        ::unsetenv(QMDragDemo::environmentVariable);
        QMPermissionWizard::exitProcess = savedExit;
        QMPermissionWizard::resetConfiguration();
        WL::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Privacy::Script::reset();
        platform::Screens::reset();
        platform::EventsScript::reset();
        platform::Clock::useReal();
    }

    // Both the app and its window entry carry the same pid and System Settings bundle id, so the
    // helper finds the window. The window id is kept so a test can move it later.
    void launchSettings(Rect frame = kWindow) {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = Helper::settingsBundleID;
        how.localizedName = "System Settings";
        settings = platform::RunningApps::launch(how);
        WL::Entry e;
        e.ownerPID = settings;
        e.ownerName = "System Settings";
        e.bundleIdentifier = Helper::settingsBundleID;
        e.frame = frame;
        settingsWindow = WL::Script::add(e);
        platform::Workspace::Script::setFront(settings);
    }
    static void grantAccessibility() {
        platform::Privacy::Script::set(platform::Privacy::accessibility, platform::Privacy::State::granted);
    }

    // Runs the demo through the lint entry, as the verb does; the printed lines parsed.
    int demo(std::vector<std::string> args) {
        args.insert(args.begin(), "--permission-lint");
        testing::internal::CaptureStdout();
        const int status = QMPermissionWizard::runLintCLI(args);
        output = testing::internal::GetCapturedStdout();
        parsed.clear();
        std::istringstream in(output);
        // Json::parse throws on a line that is not JSON, which fails the test.
        for (std::string l; std::getline(in, l);) parsed.push_back(Json::parse(l));  // every line is JSON
        return status;
    }
    // Tick lines are the only ones carrying a "t" key. Start, end and grant lines do not.
    std::vector<Json> ticks() const {
        std::vector<Json> out;
        for (const auto& j : parsed)
            if (j.contains("t")) out.push_back(j);
        return out;
    }

    std::function<void(int)> savedExit;
    std::vector<int> exits;
    std::string output;
    std::vector<Json> parsed;
    pid_t settings = 0;
    uint32_t settingsWindow = 0;
};

TEST_F(DragDemo, RefusedWithoutTheSwitchOrWithSomeoneAtTheMac) {
    struct Case {
        const char* value;  // nullptr: unset
        double idle;
    };
    // Each case notes input and then advances the clock, so the idle time is exactly c.idle. 119.5
    // s is just short of the 120 s needed.
    for (const Case c : {Case{nullptr, 500}, Case{"0", 500}, Case{"1 ", 500}, Case{"true", 500}, Case{"1", 119.5}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) ::setenv(QMDragDemo::environmentVariable, c.value, 1);
        else ::unsetenv(QMDragDemo::environmentVariable);
        platform::EventsScript::noteInput(platform::Events::InputKind::any);
        platform::Clock::advance(c.idle);
        EXPECT_EQ(demo({"--drag-demo", "accessibility", "--out", test::home()}), 9);
        ASSERT_EQ(parsed.size(), 1u) << output;
        // idle_s is printed as whole seconds, cut toward zero, so 119.5 shows as 119.
        EXPECT_EQ(output, "{\"refused\":\"needs QM_DRAG_DEMO=1 and 120 s with nobody at this Mac\",\"idle_s\":" +
                              std::to_string(static_cast<long long>(c.idle)) + "}\n");
        // The refusal line is also written to drag-demo.jsonl in the --out folder.
        std::ifstream file(test::home() + "/drag-demo.jsonl");
        std::stringstream written;
        written << file.rdbuf();
        EXPECT_EQ(written.str(), output);
        EXPECT_FALSE(Helper::shared().isShowing());
    }
    EXPECT_TRUE(exits.empty());
}

TEST_F(DragDemo, AnUnknownPaneIsNamedEvenWithQuotesInIt) {
    for (const std::string& name : std::vector<std::string>{"camera", "acc\"ess\\ibility", std::string("bad\xff", 4)}) {
        // An unknown pane gives status 2 and a single error line.
        EXPECT_EQ(demo({"--drag-demo", name}), 2);
        ASSERT_EQ(parsed.size(), 1u) << output;
        const std::string error = parsed[0].at("error");
        EXPECT_EQ(error.rfind("unknown pane ", 0), 0u);
        EXPECT_TRUE(error.ends_with("; use accessibility, screenRecording, inputMonitoring or fullDiskAccess"));
    }
    EXPECT_EQ(parsed[0].at("error").get<std::string>().substr(0, 17), "unknown pane bad\xEF");  // replaced, not lost
    demo({"--drag-demo", "acc\"ess"});
    EXPECT_EQ(parsed[0].at("error"), "unknown pane acc\"ess; use accessibility, screenRecording, inputMonitoring or "
                                     "fullDiskAccess");
}

// The window moves at 1.5 s and 2.5 s, so ticks at 1, 2 and 3 s see the normal, low and sunk
// frames in turn.
TEST_F(DragDemo, PlacementsUnderInsideTheBottomAndOffAreCountedTick_by_tick) {
    launchSettings();
    WL::Script::after(1.5, [this] { WL::Script::move(settingsWindow, {kLowWindow.x, kLowWindow.y}); });
    WL::Script::after(2.5, [this] { WL::Script::move(settingsWindow, {kSunkWindow.x, kSunkWindow.y}); });
    // With "--drag-demo" last the pane is accessibility.
    EXPECT_EQ(demo({"--seconds", "3", "--drag-demo"}), 3);
    // The start line, three ticks and the end line.
    ASSERT_EQ(parsed.size(), 5u) << output;

    const Json& start = parsed[0];
    EXPECT_EQ(start.at("pane"), "accessibility");
    EXPECT_EQ(start.at("title"), "Accessibility");
    EXPECT_EQ(start.at("os"), "26.0");
    EXPECT_EQ(start.at("granted_at_start"), false);
    // Parsed objects sort their keys, so key order can only be checked on the raw text.
    EXPECT_EQ(output.substr(0, output.find('\n')).find("{\"pane\":"), 0u) << "keys in the given order";

    const auto t = ticks();
    ASSERT_EQ(t.size(), 3u);
    const char* expected[] = {"under", "inside-bottom", "off"};
    const bool docked[] = {true, false, false};
    const Rect frames[] = {kWindow, kLowWindow, kSunkWindow};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].at("t"), i + 1);
        EXPECT_EQ(t[i].at("placement"), expected[i]);
        EXPECT_EQ(t[i].at("docked_under"), docked[i]);
        EXPECT_EQ(t[i].at("settings"), Json::array({frames[i].x, frames[i].y, frames[i].width, frames[i].height}));
        EXPECT_TRUE(t[i].at("panel").is_array());
        EXPECT_EQ(t[i].at("front"), Helper::settingsBundleID);
        EXPECT_EQ(t[i].at("auth_dialog"), false);
        EXPECT_EQ(t[i].at("granted"), false);
    }
    // The glass panel: 380 wide and 84 high, its top tucked 18 points over the window's bottom.
    const auto panel = t[0].at("panel");
    // The panel's top, y plus height, sits 18 points over the window's bottom: 300 + 18 = 318.
    EXPECT_EQ(panel[1].get<long long>() + panel[3].get<long long>(), static_cast<long long>(kWindow.y + 18));
    EXPECT_EQ(output.substr(output.find("{\"t\":1"), 10), "{\"t\":1,\"pa");

    // Three ticks had a panel, and one of them placed it off. With no grant in the run the status
    // is 3.
    EXPECT_EQ(parsed.back(), (Json{{"done", true}, {"auth_dialog_seen", false}, {"granted", false}, {"panel_ticks", 3},
                                   {"off_ticks", 1}, {"verdict", "no grant in the run"}}));
    EXPECT_EQ(exits, std::vector<int>{3});
    EXPECT_FALSE(Helper::shared().isShowing()) << "the helper goes with the end line";
    // After the demo the app runs as an accessory.
    EXPECT_EQ(platform::Application::shared().activationPolicy(), platform::ActivationPolicy::accessory);
}

TEST_F(DragDemo, AHeldGrantJudgesThePlacementAlone) {
    struct Case {
        Rect later;
        int status;
        const char* verdict;
    };
    // With the grant held from the start, only placement is judged. Inside-bottom passes with
    // status 0; off fails with status 3.
    for (const Case c : {Case{kLowWindow, 0, "placement PASS (grant already held, so no grant measured)"},
                         Case{kSunkWindow, 3, "placement FAIL"}}) {
        SCOPED_TRACE(c.verdict);
        exits.clear();
        // Apps and windows are reset between cases, so each launch starts clean and gets its own
        // pid and window id.
        platform::RunningApps::reset();
        WL::Script::reset();
        grantAccessibility();
        launchSettings();
        WL::Script::after(1.5, [this, c] { WL::Script::move(settingsWindow, {c.later.x, c.later.y}); });
        EXPECT_EQ(demo({"--drag-demo", "accessibility", "--seconds", "2"}), c.status);
        EXPECT_EQ(parsed[0].at("granted_at_start"), true);
        EXPECT_EQ(parsed.back().at("verdict"), c.verdict);
        EXPECT_EQ(parsed.back().at("granted"), true);
        EXPECT_EQ(exits, std::vector<int>{c.status});
    }
}

TEST_F(DragDemo, AHiddenPanelAndAnAuthorizationDialogCountAsNeither) {
    launchSettings();
    // An authorization prompt: the helper stands aside, so the panel is hidden while it is up.
    WL::Entry prompt;
    prompt.ownerPID = 4242;
    prompt.ownerName = "SecurityAgent";
    prompt.frame = {600, 500, 300, 200};
    prompt.layer = 1000;
    WL::Script::after(0.5, [prompt] { WL::Script::add(prompt); });
    grantAccessibility();
    EXPECT_EQ(demo({"--seconds", "2", "--drag-demo"}), 3) << output;
    const auto t = ticks();
    ASSERT_EQ(t.size(), 2u);
    for (const auto& tick : t) {
        // While the prompt is up the panel is hidden, so a tick shows no placement and null panel
        // and docking values.
        EXPECT_EQ(tick.at("placement"), "none");
        EXPECT_TRUE(tick.at("panel").is_null());
        EXPECT_TRUE(tick.at("docked_under").is_null());
        EXPECT_EQ(tick.at("auth_dialog"), true);
    }
    EXPECT_EQ(parsed.back().at("auth_dialog_seen"), true);
    EXPECT_EQ(parsed.back().at("panel_ticks"), 0);
    // The grant was held at start, so placement alone decides the verdict, and with no panel tick
    // it fails.
    EXPECT_EQ(parsed.back().at("verdict"), "placement FAIL") << "no panel tick is no pass";
}

TEST_F(DragDemo, WithoutSystemSettingsEveryTickIsNone) {
    // With no System Settings running, settings is null on each tick. "+2" is read as 2 seconds.
    EXPECT_EQ(demo({"--drag-demo", "screenRecording", "--seconds", "+2"}), 3);
    const auto t = ticks();
    ASSERT_EQ(t.size(), 2u) << output;
    for (const auto& tick : t) {
        EXPECT_TRUE(tick.at("settings").is_null());
        EXPECT_EQ(tick.at("placement"), "none");
    }
    EXPECT_EQ(parsed[0].at("title"), "Screen Recording");
}

TEST_F(DragDemo, AGrantDuringTheRunEndsWithTheGrantLine) {
    launchSettings();
    // The grant arrives at 2.2 s, so the run stops long before its 30 s, after at least two ticks.
    platform::RunLoop::main().postAfter(2.2, [] { grantAccessibility(); });
    EXPECT_EQ(demo({"--drag-demo", "accessibility", "--seconds", "30", "--out", test::home()}), 0);
    // A grant during the run ends it with a single {"granted":true} line and status 0.
    EXPECT_EQ(parsed.back(), (Json{{"granted", true}}));
    EXPECT_GE(ticks().size(), 2u);
    EXPECT_LT(ticks().size(), 10u);
    EXPECT_EQ(exits, std::vector<int>{0});
    std::ifstream file(test::home() + "/drag-demo.jsonl");
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), output) << "--out holds the same lines";
}

TEST_F(DragDemo, ZeroOrNegativeSecondsGiveOneTickThenTheEnd) {
    launchSettings();
    // A zero or negative length still gives one tick at t = 1 before the end line.
    for (const char* seconds : {"0", "-3"}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(demo({"--drag-demo", "accessibility", "--seconds", seconds}), 3);
        ASSERT_EQ(parsed.size(), 3u) << output;
        EXPECT_EQ(parsed[1].at("t"), 1);
        EXPECT_EQ(parsed[2].at("done"), true);
    }
}

TEST(DragDemoRules, TheRunLengthFallsBackTo30) {
    struct Case {
        std::vector<std::string> args;
        int seconds;
    };
    // A missing, empty, non-numeric, double-signed, suffixed or overflowing value falls back to
    // 30. A single leading "+" is accepted, and a negative value is kept as given.
    const Case cases[] = {
        {{}, 30},
        {{"--seconds"}, 30},
        {{"--seconds", "abc"}, 30},
        {{"--seconds", ""}, 30},
        {{"--seconds", "+5"}, 5},
        {{"--seconds", "-3"}, -3},
        {{"--seconds", "++5"}, 30},
        {{"--seconds", "5s"}, 30},
        {{"--seconds", "12345678901234567890"}, 30},
        {{"--seconds", "7", "--out"}, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(QMDragDemo::runLength(c.args), c.seconds) << testing::PrintToString(c.args);
    // A trailing --out with no folder after it gives no folder.
    EXPECT_EQ(QMDragDemo::outFolder({"--drag-demo", "--out"}), std::nullopt) << "--out without a folder";
}

TEST(DragDemoRules, PlacementAgainstTheSettingsWindow) {
    using P = QMDragDemo::Placement;
    // The window's bottom is at y 200. All panels are 84 high except the last.
    const Rect settings{100, 200, 700, 500};
    struct Case {
        std::optional<Rect> panel;
        std::optional<Rect> settings;
        P placement;
    };
    // A panel is under when its top, y + 84, is at most bottom + 18 + 0.5: 134.5 gives 218.5 and
    // passes, while 135 gives 219 and is off. It is inside-bottom with its bottom at 213 or 215,
    // and off at 212.5.
    const Case cases[] = {
        {std::nullopt, settings, P::none},
        {Rect{200, 100, 380, 84}, std::nullopt, P::none},
        {Rect{200, 134.5, 380, 84}, settings, P::under},          // top exactly at bottom + tuck + 0.5
        {Rect{200, 135, 380, 84}, settings, P::off},              // half a point higher
        {Rect{200, 215, 380, 84}, settings, P::insideBottom},     // 1 point above bottom + 14
        {Rect{200, 213, 380, 84}, settings, P::insideBottom},
        {Rect{200, 212.5, 380, 84}, settings, P::off},
        {Rect{200, 214, 380, 500}, settings, P::off},             // its top above the window's
    };
    for (const auto& c : cases) EXPECT_EQ(QMDragDemo::placement(c.panel, c.settings), c.placement);
}

TEST(DragDemoRules, AuthorizationDialogsAndFrames) {
    using W = Helper::WindowInfo;
    // Windows at layers 0 and 3 from other owners are no dialog. A System Settings window at layer
    // 8 counts, and so does any SecurityAgent window.
    EXPECT_FALSE(QMDragDemo::authDialogUp({W{1, "System Settings", 0, {}}, W{2, "Finder", 3, {}}}));
    EXPECT_TRUE(QMDragDemo::authDialogUp({W{1, "System Settings", 8, {}}}));
    EXPECT_TRUE(QMDragDemo::authDialogUp({W{2, "SecurityAgent", 0, {}}}));
    // Frame values are cut toward zero: 10.9 gives 10 and -3.7 gives -3. No frame dumps as null.
    EXPECT_EQ(QMDragDemo::frameValue(Rect{10.9, -3.7, 380.5, 84}).dump(), "[10,-3,380,84]");
    EXPECT_EQ(QMDragDemo::frameValue(std::nullopt).dump(), "null");
}

}  // namespace
}  // namespace murmelo
