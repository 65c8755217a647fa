// The controller on the virtual clock and desktop: a modelled System Settings app and window, the
// panel docking, following, standing aside, confirming and going away, the arrival hand-over, and
// reopening System Settings on another pane.
#include "draghelper/QMDragHelperModel.h"
#include "draghelper/QMDragHelperPanel.h"
#include "draghelper/QMPermissionDragHelper.h"

#include "platform/AppWindow.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace murmelo {
namespace {

using Helper = QMPermissionDragHelper;
using platform::Rect;
namespace WL = platform::WindowList;

// A single built-in screen, passed to Screens::set below with a scale of 2.
const Rect kScreen{0, 0, 1728, 1080};
const Rect kWindow{400, 300, 715, 640};    // screen coordinates
// The expected docked frame. Its top edge, y + height = 318, is 18 points past kWindow.y. Tests
// compare the panel against these exact values.
const Rect kDocked{678.5, 234, 380, 84};    // the glass panel under it

// Each test runs on the virtual clock with scripted apps, windows, events and URL opening, one
// screen, and a captured log. Another app, "Editor", is launched first so that a test can put it
// in front of System Settings.
class DragHelperScene : public testing::Test {
protected:
    // The helper is reset here only after the scripts are reset, so that the shared helper starts
    // with no yield state left over from an earlier test.
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        WL::Script::reset();
        platform::URLOpener::reset();
        platform::EventsScript::reset();
        platform::Screens::set({{"Built-in", kScreen, kScreen, 2}});
        resetHelper();
        platform::Log::startCapture();
        other = platform::RunningApps::launch({"com.example.editor", "Editor"});
    }
    // Hides the helper before waiting for tasks and draining the main loop, so that background
    // work and posted turns finish before the scripts and clock are reset. The frame tolerance
    // seam is restored because a test may change it.
    void TearDown() override {
        resetHelper();
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        platform::Log::stopCapture();
        WL::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Screens::reset();
        platform::EventsScript::reset();
        Helper::Seams::tolerance() = Helper::frameTolerance;
        platform::Clock::useReal();
    }
    // Hides the shared helper and runs the turns that hiding posts before clearing the yield time
    // and reason. A later turn therefore cannot write them back.
    static void resetHelper() {
        auto& h = Helper::shared();
        h.hide();
        platform::RunLoop::main().drainPosted();
        h.yieldedAt.reset();
        h.lastYieldReason.reset();
    }

    // Launches a scripted System Settings whose quit behaviour is set by the caller; hangs makes
    // it survive even a forced quit. It also adds one window owned by that app at kWindow, which
    // the panel docks to.
    void launchSettings(platform::RunningApps::Quit quit = platform::RunningApps::Quit::politely, bool hangs = false) {
        platform::RunningApps::Launch how;
        how.survivesForce = hangs;
        how.bundleIdentifier = Helper::settingsBundleID;
        how.localizedName = "System Settings";
        how.quit = quit;
        settings = platform::RunningApps::launch(how);
        WL::Entry e;
        e.ownerPID = settings;
        e.ownerName = "System Settings";
        e.bundleIdentifier = Helper::settingsBundleID;
        e.frame = kWindow;
        settingsWindow = WL::Script::add(e);
    }
    static Helper::Presentation glass() {
        Helper::Presentation p;
        p.appName = "Example";
        p.pane = Helper::Pane::accessibility;
        p.style = Helper::Style::glass;
        return p;
    }
    // Moves the clock on in follow steps, running what the main loop has due.
    static void steps(int n) {
        for (int i = 0; i < n; ++i) {
            platform::Clock::advance(Helper::followInterval);
            platform::RunLoop::main().drainPosted();
        }
    }
    // Tells whether the panel is on screen. This is separate from isShowing: a showing can last
    // while its panel is ordered out.
    static bool visible() { return Helper::shared().panel && Helper::shared().panel->isVisible(); }
    // Returns the captured log lines that start with prefix; rfind starting at 0 matches only at
    // the front of a line.
    static std::vector<std::string> lines(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : platform::Log::captured())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    pid_t other = 0;
    pid_t settings = 0;
    uint32_t settingsWindow = 0;
};

// Checks that the panel stays off screen while another app is in front, docks once System Settings
// is in front, and moves with the window. Moving the window by (100, 50) moves the panel by the
// same amount.
TEST_F(DragHelperScene, StaysOffScreenUntilSettingsIsInFrontThenDocksAndFollows) {
    launchSettings();
    platform::Workspace::Script::setFront(other);
    auto& h = Helper::shared();
    h.present(glass());
    ASSERT_TRUE(h.isShowing());
    EXPECT_EQ(h.panel->title(), "Allow Accessibility for Example");
    EXPECT_EQ(h.panel->accessibilityLabel, "Allow Accessibility for Example");
    steps(3);
    EXPECT_FALSE(visible()) << "another app in front";

    platform::Workspace::Script::setFront(settings);
    steps(1);
    ASSERT_TRUE(visible());
    const Rect f = h.panel->frame();
    EXPECT_EQ(f.x, kDocked.x);
    EXPECT_EQ(f.y, kDocked.y);
    EXPECT_EQ(f.y + f.height, kWindow.y + 18) << "tucked 18 points up over the bottom edge";
    EXPECT_EQ(h.panel->alphaValue(), 1);

    WL::Script::move(settingsWindow, {500, 350});
    steps(1);
    EXPECT_EQ(h.panel->frame().x, kDocked.x + 100);
    EXPECT_EQ(h.panel->frame().y, kDocked.y + 50);
    // The count of frames set so far, used to check that a half-point move sets no new frame.
    const size_t moves = h.panel->frameLog.size();
    WL::Script::move(settingsWindow, {500.5, 350.5});
    steps(3);
    EXPECT_EQ(h.panel->frameLog.size(), moves) << "moves under 0.75 point leave the panel alone";

    // Putting another app in front orders the panel out, but the showing continues and the panel
    // comes back when System Settings is in front again.
    platform::Workspace::Script::setFront(other);
    steps(1);
    EXPECT_FALSE(visible());
    EXPECT_TRUE(h.isShowing()) << "another app in front never ends the showing";
    platform::Workspace::Script::setFront(settings);
    steps(1);
    EXPECT_TRUE(visible());
    EXPECT_FALSE(h.departure() == std::nullopt);
}

// A layer-1000 window owned by SecurityAgent sends the panel away. After that window closes, the
// panel stays away for seven more steps and returns on the eighth. Exactly one log line is written
// when it yields and one when the yield ends.
TEST_F(DragHelperScene, AnAuthorizationPromptSendsItAwayWithOneLineEachWay) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    h.present(glass());
    ASSERT_TRUE(visible());
    WL::Entry prompt;
    prompt.ownerPID = 88;
    prompt.ownerName = "SecurityAgent";
    prompt.layer = 1000;
    prompt.frame = {0, 0, 400, 300};
    const uint32_t agent = WL::Script::add(prompt);
    steps(1);
    EXPECT_FALSE(visible());
    EXPECT_EQ(h.departure(), std::nullopt) << "nothing to fly back from while ordered out";
    steps(4);
    WL::Script::close(agent);
    steps(7);  // 1.4 s after the last step that saw it
    EXPECT_FALSE(visible());
    steps(1);
    EXPECT_TRUE(visible());
    EXPECT_EQ(lines("[qm.permission-drag] "),
              (std::vector<std::string>{"[qm.permission-drag] yield: authorization window (SecurityAgent)",
                                        "[qm.permission-drag] yield over"}));
}

TEST_F(DragHelperScene, SecureInputOfAnotherAppAlsoSendsItAway) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    Helper::shared().present(glass());
    ASSERT_TRUE(visible());
    // Secure input held by another process (pid 4242) makes the panel yield, and the reason names
    // that pid.
    platform::EventsScript::setSecureInput(true, 4242);
    steps(1);
    EXPECT_FALSE(visible());
    EXPECT_EQ(Helper::shared().lastYieldReason, std::optional<std::string>("secure input held by pid 4242"));
}

// Presenting counts as step 1, so the probe is asked on ticks 3, 6 and 9. It answers yes on the
// third call, which starts the confirmation. onGranted runs once, and only when the showing ends
// two steps later.
TEST_F(DragHelperScene, TheProbeIsAskedEveryThirdStepAndItsGrantEndsTheShowingOnce) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    std::vector<int> askedAt;
    int granted = 0;
    auto p = glass();
    p.probe = [&] {
        askedAt.push_back(h.ticks);
        return askedAt.size() == 3;
    };
    p.onGranted = [&] { ++granted; };
    h.present(p);
    steps(8);  // steps 2 to 9
    EXPECT_EQ(askedAt, (std::vector<int>{3, 6, 9}));
    ASSERT_TRUE(h.model);
    EXPECT_TRUE(h.model->granted());
    EXPECT_TRUE(h.confirming);
    steps(6);
    EXPECT_EQ(askedAt.size(), 3u) << "never while confirming";
    h.confirmGranted();  // a second confirmation does nothing
    steps(1);            // 1.4 s after the grant
    EXPECT_TRUE(h.isShowing());
    steps(1);
    EXPECT_FALSE(h.isShowing());
    EXPECT_EQ(granted, 1);
    steps(10);
    EXPECT_EQ(granted, 1);
}

// confirmGranted with a pane starts confirming only when that pane matches the one being shown.
TEST_F(DragHelperScene, ConfirmingAnotherPaneDoesNothing) {
    launchSettings();
    auto& h = Helper::shared();
    h.present(glass());
    h.confirmGranted(Helper::Pane::screenRecording);
    EXPECT_FALSE(h.confirming);
    h.confirmGranted(Helper::Pane::accessibility);
    EXPECT_TRUE(h.confirming);
}

// With System Settings never running, the showing ends between 7.8 s and 8.2 s. Once the app has
// been seen and then quits, the showing ends between 1.0 s and 1.2 s after it was last seen.
TEST_F(DragHelperScene, SettingsNeverRunningHidesAfterEightSecondsAndQuittingAfterOne) {
    auto& h = Helper::shared();
    h.present(glass());
    steps(39);  // 7.8 s
    EXPECT_TRUE(h.isShowing());
    EXPECT_FALSE(visible());
    steps(2);  // 8.2 s
    EXPECT_FALSE(h.isShowing());

    launchSettings();
    platform::Workspace::Script::setFront(settings);
    h.present(glass());
    steps(2);
    ASSERT_TRUE(visible());
    platform::RunningApps::forceTerminate(settings);
    steps(5);  // 1.0 s after it was last seen
    EXPECT_TRUE(h.isShowing());
    EXPECT_FALSE(visible());
    steps(1);
    EXPECT_FALSE(h.isShowing());
}

// Presenting again while a confirmation is running resets confirming and the tick count. The old
// showing's onGranted never fires, even after ten more steps.
TEST_F(DragHelperScene, ANewShowingWithinAConfirmationIsLeftAloneByTheOldStep) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    int oldGranted = 0;
    auto p = glass();
    p.onGranted = [&] { ++oldGranted; };
    h.present(p);
    h.confirmGranted();
    steps(2);
    auto next = glass();
    next.pane = Helper::Pane::screenRecording;
    h.present(next);
    EXPECT_FALSE(h.confirming);
    EXPECT_EQ(h.ticks, 1) << "a new showing starts its own count";
    EXPECT_FALSE(h.lastSeenSettings == std::nullopt) << "its first step saw System Settings";
    steps(10);
    EXPECT_TRUE(h.isShowing());
    EXPECT_EQ(h.pane, Helper::Pane::screenRecording);
    EXPECT_EQ(oldGranted, 0);
}

// A notInList request for the same pane keeps the current model, and add replaces it. After that,
// notInList keeps the add model but still honours openSettings.
TEST_F(DragHelperScene, PresentKeepsTheShowingForTheSamePaneWhileItAsksAdd) {
    launchSettings();
    auto& h = Helper::shared();
    auto p = glass();
    p.mode = Helper::Mode::notInList;
    h.present(p);
    const auto first = h.model;
    h.present(p);
    EXPECT_EQ(h.model, first) << "notInList asked again";
    p.mode = Helper::Mode::add;
    h.present(p);
    EXPECT_NE(h.model, first) << "add replaces notInList";
    const auto second = h.model;
    p.mode = Helper::Mode::notInList;
    p.openSettings = true;
    Helper::setLastOpenedPane(Helper::Pane::fullDiskAccess);
    h.present(p);
    EXPECT_EQ(h.model, second) << "nothing replaces add";
    // The last opened pane was fullDiskAccess, so opening accessibility goes through the
    // background path, not straight to the URL opener.
    EXPECT_EQ(platform::URLOpener::opened().size(), 0u) << "System Settings is reopened on a background task";
    steps(3);
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Helper::settingsURL(Helper::Pane::accessibility)})
        << "openSettings still opens the pane";
}

// With no target, the item is the running bundle's path and the card style uses a 460-point host.
// A target path names the app after its bundle name, "Other".
TEST_F(DragHelperScene, WithoutATargetTheRunningAppIsDraggedAndNamed) {
    auto& h = Helper::shared();
    Helper::Presentation p;
    p.style = Helper::Style::card;
    h.present(p);
    ASSERT_TRUE(h.model);
    EXPECT_EQ(h.model->itemURL(), platform::Bundle::bundlePath());
    EXPECT_EQ(h.style, Helper::Style::card);
    EXPECT_EQ(h.panel->host()->width(), 460);
    p.pane = Helper::Pane::fullDiskAccess;
    p.target = "/Applications/Other.app";
    h.present(p);
    EXPECT_EQ(h.model->appName(), "Other");
    EXPECT_EQ(h.panel->title(), "Allow Full Disk Access for Other");
}

// The panel is ordered front at alpha 0, and the arrival callback waits for the next main-loop
// turn. It receives the docked frame and a 380 by 84 picture while alpha is still 0. If nothing
// fades the panel in, a fallback does so between 0.8 s and 1.0 s.
TEST_F(DragHelperScene, TheArrivalGetsTheFrameAndAPictureOnTheNextTurnAtAlphaZero) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    std::vector<Rect> frames;
    std::optional<QImage> seen;
    double alphaThen = -1;
    auto p = glass();
    p.arrival = [&](Rect frame, const std::optional<QImage>& picture) {
        frames.push_back(frame);
        seen = picture;
        alphaThen = h.panel->alphaValue();
    };
    h.present(p);
    EXPECT_TRUE(visible()) << "ordered front at once";
    EXPECT_EQ(h.panel->alphaValue(), 0);
    EXPECT_TRUE(frames.empty()) << "the hand-over waits for the next turn";
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].x, kDocked.x);
    EXPECT_EQ(alphaThen, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width(), 380);
    EXPECT_EQ(seen->height(), 84);
    steps(4);
    EXPECT_EQ(h.panel->alphaValue(), 0);
    steps(1);  // 1.0 s: the 0.9 s fallback has faded it in
    EXPECT_EQ(h.panel->alphaValue(), 1);
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(DragHelperScene, AnArrivalReplacedBeforeItsTurnNeverRuns) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    int first = 0, second = 0;
    auto p = glass();
    p.arrival = [&](Rect, const std::optional<QImage>&) { ++first; };
    h.present(p);
    // The generation is read before hide and the second present; it should have grown by exactly
    // one.
    const int generation = h.arrivalGeneration;
    h.hide();
    p.pane = Helper::Pane::screenRecording;
    p.arrival = [&](Rect, const std::optional<QImage>&) { ++second; };
    h.present(p);
    EXPECT_EQ(h.arrivalGeneration, generation + 1) << "the number outlives hide and present";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(first, 0) << "the earlier arrival's turn found a newer number";
    EXPECT_EQ(second, 1);
    steps(5);
    EXPECT_EQ(h.panel->alphaValue(), 1);
    EXPECT_EQ(second, 1);
}

// The arrival itself hides the helper. The later fallback must then find no panel, leave the
// showing ended and clear landingArrival.
TEST_F(DragHelperScene, AnArrivalThatHidesEndsTheShowingCleanly) {
    launchSettings();
    platform::Workspace::Script::setFront(settings);
    auto& h = Helper::shared();
    auto p = glass();
    p.arrival = [&](Rect, const std::optional<QImage>&) { h.hide(); };
    h.present(p);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(h.isShowing());
    steps(6);  // the fallback finds no panel
    EXPECT_FALSE(h.isShowing());
    EXPECT_FALSE(h.landingArrival);
}

// When System Settings is already running and the pane is the one opened last, openPane opens the
// URL and runs the action before returning, without quitting the app.
TEST_F(DragHelperScene, OpeningTheSamePaneWhileSettingsRunsOpensAtOnce) {
    launchSettings();
    Helper::setLastOpenedPane(Helper::Pane::inputMonitoring);
    int ran = 0;
    Helper::openPane(Helper::Pane::inputMonitoring, [&] { ++ran; });
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Helper::settingsURL(Helper::Pane::inputMonitoring)});
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(platform::Workspace::processExists(settings));
}

// One way System Settings can respond to being quit before another pane opens.
struct Quitting {
    const char* label;
    platform::RunningApps::Quit quit;
    // When true, the app is still running after the forced quit (Launch::survivesForce).
    bool hangs;      // not even the forced quit ends it
    // Whether the run log is expected to contain a forceTerminate for System Settings.
    bool forced;
    double atLeast;  // seconds before the URL may open
};

class DragHelperReopen : public DragHelperScene, public testing::WithParamInterface<Quitting> {};

// Switching to a different pane quits System Settings first, using the given quit behaviour. The
// action runs exactly once, even though the URL opener refuses the URL.
TEST_P(DragHelperReopen, AnotherPaneQuitsSettingsFirstAndTheActionAlwaysRuns) {
    launchSettings(GetParam().quit, GetParam().hangs);
    Helper::setLastOpenedPane(Helper::Pane::fullDiskAccess);
    platform::URLOpener::setAnswer(false);  // a URL the workspace refuses
    int ran = 0;
    const double start = platform::Clock::monotonic();
    std::optional<double> ranAt;
    Helper::openPane(Helper::Pane::accessibility, [&] {
        ++ran;
        ranAt = platform::Clock::monotonic() - start;
    });
    auto spinUntil = [](const std::function<bool()>& done, std::chrono::milliseconds most) {
        const auto limit = std::chrono::steady_clock::now() + most;
        while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    };
    auto taskGone = [] { return platform::Task::running() == 0; };
    // Up to 400 advances of 0.05 s, or 20 virtual seconds, stopping once the action has run.
    for (int i = 0; i < 400 && !ran; ++i) {
        // Virtual time moves only once the quitting task waits for it (or has ended), and the next
        // step waits for the task to have woken from this one.
        spinUntil([&] { return platform::Clock::parkedCount() > 0 || taskGone(); }, std::chrono::seconds(10));
        platform::Clock::advance(0.05);
        spinUntil([&] { return platform::Clock::parkedCount() == 0 || taskGone(); }, std::chrono::milliseconds(100));
        platform::RunLoop::main().drainPosted();
    }
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(ran, 1) << GetParam().label;
    ASSERT_TRUE(ranAt);
    EXPECT_GE(*ranAt, GetParam().atLeast) << GetParam().label;
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Helper::settingsURL(Helper::Pane::accessibility)});
    const auto log = platform::RunningApps::log();
    // Looks for a forced quit of System Settings in the scripted run log.
    const bool forced = std::any_of(log.begin(), log.end(), [&](const auto& e) {
        return e.action == "forceTerminate" && e.pid == settings;
    });
    EXPECT_EQ(forced, GetParam().forced) << GetParam().label;
    // Only a hanging app is still running afterwards.
    EXPECT_EQ(platform::Workspace::processExists(settings), GetParam().hangs);
    EXPECT_EQ(Helper::lastOpenedPane(), Helper::Pane::accessibility);
}

INSTANTIATE_TEST_SUITE_P(Quits, DragHelperReopen,
                         testing::Values(Quitting{"polite", platform::RunningApps::Quit::politely, false, false, 0},
                                         Quitting{"ignores the request", platform::RunningApps::Quit::never, false, true, 1.5},
                                         Quitting{"hangs", platform::RunningApps::Quit::never, true, true, 3.0}),
                         [](const auto& info) {
                             // Names each case from its flags: hangs first, then forced, otherwise
                             // polite.
                             return std::string(info.param.hangs ? "Hangs" : info.param.forced ? "Forced" : "Polite");
                         });

}  // namespace
}  // namespace murmelo
