// The wizard window beside System Settings: its size for the style in force, the step aside with
// System Settings putting up its window late or never, and root-view rectangles as screen
// rectangles and pictures. Everything on the virtual clock and desktop.
#include "permscreens/ChecklistScreen.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"

#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"
#include "platform/WindowList.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

using platform::Rect;
namespace WL = platform::WindowList;

// A content view painted in four colours, one per quadrant, so a picture shows which part it holds.
class Quadrants : public QWidget {
protected:
    // Each half is taken once. The right and bottom quadrants take the remainder, width() − w and
    // height() − h, so an odd size leaves no unpainted row or column.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, Qt::red);
        p.fillRect(w, 0, width() - w, h, Qt::green);
        p.fillRect(0, h, w, height() - h, Qt::blue);
        p.fillRect(w, h, width() - w, height() - h, Qt::yellow);
    }
};

// Every test starts on the virtual clock with one 1800 × 1100 screen at scale 2. The wizard window
// opens at {600, 300, 580, 460}, which is the wizard rectangle of the placement cases, so their
// expected numbers carry over.
class WizardWindow : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::RunningApps::reset();
        WL::Script::reset();
        platform::AccessibilityDisplay::reset();
        platform::Screens::set({{"Wide", {0, 0, 1800, 1100}, {0, 0, 1800, 1100}, 2}});
        QMPermissionWizard::resetConfiguration();
        open({600, 300, 580, 460});
    }
    void TearDown() override {
        // The window is closed first, which clears QMPermissionWizard::window. Posted work drained
        // afterwards then finds no window. The static configuration and scripted desktop are reset
        // so nothing leaks into the next test.
        close();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::resetConfiguration();
        WL::Script::reset();
        platform::RunningApps::reset();
        platform::Screens::reset();
        platform::AccessibilityDisplay::reset();
        platform::Clock::useReal();
    }
    // The wizard reaches its window only through the static QMPermissionWizard::window. A test
    // that reopens must come through here so that pointer names the live window.
    void open(Rect frame) {
        window = std::make_unique<platform::AppWindow>(
            frame, platform::WindowStyle::titled | platform::WindowStyle::closable | platform::WindowStyle::fullSizeContentView);
        content = std::make_unique<Quadrants>();
        // The content is sized to the frame so view points match window points in the screenRect
        // and snapshot checks.
        content->resize(int(frame.width), int(frame.height));
        platform::WidgetWindows::attach(content.get(), window.get());
        QMPermissionWizard::window = window.get();
    }
    void close() {
        // The widget is detached and the static pointer cleared before either object is destroyed.
        // This leaves no attachment or pointer to a freed window.
        if (content) platform::WidgetWindows::detach(content.get());
        QMPermissionWizard::window = nullptr;
        content.reset();
        window.reset();
    }
    // A scripted System Settings is a launched process plus a window-list entry owned by that
    // process's pid. The entry carries the same bundle identifier, and its frame is the window the
    // wizard steps aside from.
    void settingsAppears(Rect frame) {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = QMPermissionDragHelper::settingsBundleID;
        how.localizedName = "System Settings";
        const pid_t pid = platform::RunningApps::launch(how);
        WL::Entry e;
        e.ownerPID = pid;
        e.ownerName = "System Settings";
        e.bundleIdentifier = QMPermissionDragHelper::settingsBundleID;
        e.frame = frame;
        WL::Script::add(e);
    }
    static void advance(double seconds) {
        // The clock moves in 10 ms steps, draining posted work after each so timers and animations
        // run as they would on a live loop. The 1e-9 stops rounding from adding a step: 0.01
        // summed 100 times lands just above 1, and a sum just below would otherwise run a 101st
        // step.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) {
            platform::Clock::advance(0.01);
            platform::RunLoop::main().drainPosted();
        }
    }
    // Where the window will stand once its animation ends.
    Rect settled() {
        // One second is taken as long enough for any frame animation to finish.
        advance(1);
        return window->frame();
    }
    std::unique_ptr<platform::AppWindow> window;
    std::unique_ptr<QWidget> content;
};

// The probe always reports false, so every permission built here reads as not granted. The last
// argument marks it optional.
QMPermission perm(const std::string& id, bool optional = false) {
    return QMPermission(id, "T", "So it hears you.", {}, "", QMPermissionProbes::Pane::microphone(), [] { return false; },
                        std::nullopt, std::nullopt, optional);
}

TEST_F(WizardWindow, FitsTheStyleOnAShortScreenKeepingTheTopLeftCorner) {
    // A screen only 600 tall, whose second rectangle starts at 50 and is 500 high.
    platform::Screens::set({{"Short", {0, 0, 1800, 600}, {0, 50, 1800, 500}, 2}});
    close();
    open({100, 100, 580, 460});
    QMPermissionWizard::setConfigured({"App", "app"}, {perm("a"), perm("b"), perm("c"), perm("d", true)});
    // The stepper is 660 wide and floors its height at 560, even though the screen is shorter.
    QMPermissionWizard::fitWindow(false);
    Rect f = settled();
    EXPECT_EQ(f.height, 560) << "the stepper never goes below 560";
    EXPECT_EQ(f.width, 660);
    EXPECT_EQ(f.x, 100);
    // The old top was 100 + 460 = 560. Keeping it with a height of 560 puts the bottom at y 0, so
    // the window grows downward.
    EXPECT_EQ(f.y + f.height, 560) << "the top edge stays where it was";
    // The checklist style is 580 wide and at most 476 tall on this screen, with the same top-left
    // corner.
    QMPermissionWizard::fitWindow(true);
    f = settled();
    EXPECT_LE(f.height, 476);
    EXPECT_EQ(f.width, 580);
    EXPECT_EQ(f.y + f.height, 560);
    EXPECT_EQ(f.x, 100);
    // On a tall screen the checklist gets the height its rows and subtitle need.
    platform::Screens::set({{"Tall", {0, 0, 1800, 1400}, {0, 0, 1800, 1400}, 2}});
    QMPermissionWizard::fitWindow(true);
    const std::string subtitle = ChecklistScreen::subtitleText({"App", "app"}, 4, 1, false);
    EXPECT_EQ(settled().height, QMPermissionWizardView::checklistHeight(4, subtitle, std::vector<std::string>(4, "So it hears you.")));
    // The rows and subtitle need at least 84 × 4 + 262 = 598 points.
    EXPECT_GE(settled().height, 84 * 4 + 262);
}

TEST_F(WizardWindow, FrameChangesAnimateUnlessReduceMotionIsOn) {
    QMPermissionWizard::fitWindow(false);
    ASSERT_FALSE(window->frameLog.empty());
    // rfind(prefix, 0) == 0 is a prefix test. The last logged frame change must be an "animate"
    // entry, not a "set".
    EXPECT_EQ(window->frameLog.back().rfind("animate", 0), 0u) << window->frameLog.back();
    settled();
    platform::AccessibilityDisplay::setReduceMotion(true);
    QMPermissionWizard::fitWindow(true);
    // With Reduce Motion on, the same kind of change is a plain set, and no animation is left
    // running.
    EXPECT_EQ(window->frameLog.back().rfind("set", 0), 0u) << window->frameLog.back();
    EXPECT_FALSE(window->animating());
}

TEST_F(WizardWindow, NoWindowNoScreenDoNothing) {
    // With no window, each entry point returns nothing or does nothing instead of touching a
    // window.
    close();
    QMPermissionWizard::fitWindow(true);
    QMPermissionWizard::stepAsideForSettings();
    EXPECT_EQ(QMPermissionWizard::screenRect({0, 0, 10, 10}), std::nullopt);
    EXPECT_EQ(QMPermissionWizard::snapshot({0, 0, 10, 10}), std::nullopt);
    EXPECT_EQ(QMPermissionWizard::contentWidget(), nullptr);
    open({600, 300, 580, 460});
    // No screen at all: the stepper takes its preferred height, and no step aside happens.
    platform::Screens::set({});
    QMPermissionWizard::fitWindow(false);
    // With no screen to fit, the stepper takes its preferred height, 700 − 24 = 676.
    EXPECT_EQ(settled().height, 700 - 24);
    settingsAppears({700, 200, 700, 700});
    const Rect before = window->frame();
    QMPermissionWizard::stepAsideForSettings();
    EXPECT_EQ(settled().x, before.x);
}

TEST_F(WizardWindow, StepsAsideAtTheFirstPollAfterSystemSettingsShowsItsWindow) {
    // Polling starts before System Settings exists. Half a second of polls finds nothing and
    // leaves the window at x 600.
    QMPermissionWizard::stepAsideForSettings();
    advance(0.5);
    EXPECT_EQ(window->frame().x, 600) << "nothing to step aside from yet";
    settingsAppears({700, 200, 700, 700});
    // The window moves within 0.1 s of System Settings appearing.
    advance(0.1);
    ASSERT_FALSE(window->frameLog.empty()) << "moved at the next poll";
    const Rect f = settled();
    // These are the same numbers as the "room on the left" placement case: 104, 440, width 580.
    EXPECT_EQ(f.x, 104);
    EXPECT_EQ(f.y, 440);
    EXPECT_EQ(f.width, 580);
}

TEST_F(WizardWindow, GivesUpAfterTwelveTriesAndAClosedWindowEndsTheRetries) {
    // Twelve tries are all spent within 1.25 s, after which no timer remains. A System Settings
    // window appearing later is never acted on.
    QMPermissionWizard::stepAsideForSettings(12);
    advance(1.25);
    EXPECT_EQ(platform::Clock::untilNextDeadline(), std::nullopt) << "no retry left pending";
    settingsAppears({700, 200, 700, 700});
    advance(0.5);
    EXPECT_TRUE(window->frameLog.empty());

    WL::Script::reset();
    platform::RunningApps::reset();
    QMPermissionWizard::stepAsideForSettings(12);
    advance(0.2);
    // The window is closed while retries are still pending. The next retry finds no window and
    // schedules no further one.
    close();
    settingsAppears({700, 200, 700, 700});
    advance(1.5);  // the pending retry finds no window and ends
    EXPECT_EQ(platform::Clock::untilNextDeadline(), std::nullopt);
}

TEST_F(WizardWindow, NoOverlapOrNoRoomLeavesTheWindowAlone) {
    // These mirror the placement cases "no overlap" and "no room either side". An empty frame log
    // shows no frame was ever set, not even to the same place.
    settingsAppears({1000, 0, 700, 700});
    close();
    open({0, 0, 580, 460});
    QMPermissionWizard::stepAsideForSettings();
    advance(0.3);
    EXPECT_TRUE(window->frameLog.empty());
    WL::Script::reset();
    platform::RunningApps::reset();
    settingsAppears({300, 0, 1300, 900});
    close();
    open({600, 300, 580, 460});
    QMPermissionWizard::stepAsideForSettings();
    advance(0.3);
    EXPECT_TRUE(window->frameLog.empty());
}

TEST_F(WizardWindow, ViewRectanglesBecomeScreenRectanglesAndPictures) {
    const auto r = QMPermissionWizard::screenRect({10, 20, 100, 50});
    ASSERT_TRUE(r);
    // View x 10 plus window x 600.
    EXPECT_EQ(r->x, 610);
    // View rectangles are measured from the top and screen ones from the bottom. The y is
    // therefore 300 + 460 − 20 − 50 = 690.
    EXPECT_EQ(r->y, 300 + 460 - 20 - 50);
    EXPECT_EQ(r->width, 100);
    EXPECT_EQ(r->height, 50);
    // Unflipped, localRect measures from the bottom of a 460-tall view, giving 460 − 70 = 390.
    // Flipped, it keeps y 20.
    const Rect local = QMPermissionWizard::localRect({10, 20, 100, 50}, false, 460);
    EXPECT_EQ(local.y, 460 - 70);
    EXPECT_EQ(QMPermissionWizard::localRect({10, 20, 100, 50}, true, 460).y, 20);

    // Wholly inside the top-left quadrant: all red.
    auto shot = QMPermissionWizard::snapshot({10, 10, 100, 50});
    // {10, 10, 100, 50} lies inside the top-left 290 × 230 quadrant, so its middle pixel is red.
    ASSERT_TRUE(shot);
    // Dividing the pixel size by the device pixel ratio gives points, which must equal the
    // requested size.
    EXPECT_EQ(shot->size() / shot->devicePixelRatio(), QSize(100, 50));
    EXPECT_EQ(QColor(shot->pixel(shot->width() / 2, shot->height() / 2)), QColor(Qt::red));
    // Partly outside on the right: only the part inside, ending in green.
    shot = QMPermissionWizard::snapshot({480, 10, 200, 40});
    ASSERT_TRUE(shot);
    // The view is 580 wide, so a 200-wide rect starting at 480 is clipped to 100 points. Its
    // rightmost column lies in the green top-right quadrant.
    EXPECT_EQ(int(shot->width() / shot->devicePixelRatio()), 100);
    EXPECT_EQ(QColor(shot->pixel(shot->width() - 1, 1)), QColor(Qt::green));
    // Wholly outside, or of no size: none.
    EXPECT_EQ(QMPermissionWizard::snapshot({700, 10, 50, 50}), std::nullopt);
    EXPECT_EQ(QMPermissionWizard::snapshot({-80, -80, 50, 50}), std::nullopt);
    EXPECT_EQ(QMPermissionWizard::snapshot({10, 10, 0, 50}), std::nullopt);
}

}  // namespace
}  // namespace murmelo
