// Row flights on the virtual clock: the panel's settings, its path along the fast-start curve, the
// landing that closes it and runs the completion once, several flights at once, and the hand-over
// with the real drag helper on the virtual desktop: out into the docked panel, revealing it on landing,
// and home again when the grant lands.
#include "permscreens/QMChecklistFlight.h"
#include "permscreens/QMDragCompanion.h"
#include "draghelper/QMDragHelperPanel.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"

#include "core/Brand.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/WidgetWindows.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

using Flight = QMChecklistFlight;
using Helper = QMPermissionDragHelper;
using platform::Rect;
namespace WL = platform::WindowList;

// A 40 by 20 image filled with one colour, standing in for a row's or the helper's picture;
// different colours keep the start and end pictures of one flight apart.
QImage picture(QColor c) {
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

// Each test runs on the virtual clock with one built-in screen, 1728 by 1080 at scale 2, whose
// visible frame is the whole screen. SetUp resets the scripted platform state. TearDown lets
// pending flights finish, then takes down the shared companion, the wizard configuration and the
// content view before resetting the scripts and going back to the real clock.
class Flights : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AccessibilityDisplay::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        WL::Script::reset();
        platform::Screens::set({{"Built-in", {0, 0, 1728, 1080}, {0, 0, 1728, 1080}, 2}});
    }
    void TearDown() override {
        // A virtual second lets any flight still in the air land before the companion and wizard
        // it may hand over to are reset.
        advance(1);
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        QMPermissionWizard::resetConfiguration();
        // Detaching here keeps the content view from staying attached to a window that is
        // destroyed with the fixture.
        if (content) platform::WidgetWindows::detach(content.get());
        // Tasks may post work back to the main loop, so they are awaited first and the loop
        // drained after them, before the scripts they read are reset.
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        WL::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Screens::reset();
        platform::AccessibilityDisplay::reset();
        platform::Clock::useReal();
    }
    // Steps the virtual clock in 0.01 s ticks and drains the main loop after each one, so timers
    // fire tick by tick. The count is rounded: 0.36 gives 36 ticks, and anything below 0.005 gives
    // none.
    static void advance(double seconds) {
        const int ticks = int(std::lround(seconds / 0.01));
        for (int i = 0; i < ticks; ++i) {
            platform::Clock::advance(0.01);
            platform::RunLoop::main().drainPosted();
        }
    }
    // System Settings in front with its window, the wizard window with a content view.
    void desktop() {
        // The window-list entry carries the same pid and bundle id as the launched app, so lookups
        // by either find this System Settings window.
        platform::RunningApps::Launch how;
        how.bundleIdentifier = Helper::settingsBundleID;
        how.localizedName = "System Settings";
        const pid_t settings = platform::RunningApps::launch(how);
        WL::Entry e;
        e.ownerPID = settings;
        e.ownerName = "System Settings";
        e.bundleIdentifier = Helper::settingsBundleID;
        e.frame = {400, 300, 715, 640};
        WL::Script::add(e);
        platform::Workspace::Script::setFront(settings);
        // The content view is the same 580 by 460 size as the window, and the wizard is given this
        // window before it is configured.
        window = std::make_unique<platform::AppWindow>(Rect{20, 200, 580, 460}, platform::WindowStyle::titled);
        content = std::make_unique<QWidget>();
        content->resize(580, 460);
        platform::WidgetWindows::attach(content.get(), window.get());
        QMPermissionWizard::window = window.get();
        QMPermissionWizard::configure({"Murmelo", "murmelo"}, Brand::wizard(), {}, false);
    }
    // Its probe always returns false, so this permission is never found granted by probing.
    static QMPermission accessibility() {
        return QMPermission("accessibility", "T", "b", {}, "", QMPermissionProbes::Pane::accessibility(), [] { return false; });
    }
    std::unique_ptr<platform::AppWindow> window;
    std::unique_ptr<QWidget> content;
};

// The panel is a non-activating, click-through, shadowed panel that is never key. It starts on
// `from` at full opacity and moves along the curve for 0.36 s. It sits exactly on `to` at the end
// but lands one tick pair later, and its completion runs exactly once.
TEST_F(Flights, APanelFliesAlongTheCurveAndLandsOnce) {
    const Rect from{100, 100, 200, 70}, to{600, 500, 380, 84};
    int landed = 0;
    const int id = Flight::fly(from, to, picture(Qt::red), picture(Qt::blue), 0.36, false, [&] { ++landed; });
    QMFlightPanel* panel = Flight::panel(id);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isPanel());
    EXPECT_TRUE(panel->nonActivating());
    EXPECT_EQ(panel->styleMask(), platform::WindowStyle::nonactivatingPanel);
    EXPECT_EQ(panel->level(), 3);
    EXPECT_TRUE(panel->ignoresMouseEvents);
    EXPECT_FALSE(panel->opaque);
    EXPECT_TRUE(panel->hasShadow);
    EXPECT_TRUE(panel->movesToActiveSpace && panel->ignoresCycle && panel->fullScreenAuxiliary);
    EXPECT_FALSE(panel->isReleasedWhenClosed());
    EXPECT_FALSE(panel->isKey());
    Rect f = panel->frame();
    EXPECT_EQ(f.x, from.x);
    EXPECT_EQ(f.y, from.y);
    EXPECT_EQ(f.width, from.width);
    EXPECT_EQ(panel->startOpacity, 1);
    EXPECT_EQ(panel->endOpacity, 0);

    advance(0.18);
    f = Flight::panel(id)->frame();
    // With x going from 100 to 600, halfway through the time the panel must already be past 100 +
    // 500 × 0.75 = 475.
    EXPECT_GT(f.x, from.x + (to.x - from.x) * 0.75) << "the curve starts fast";
    EXPECT_GT(Flight::panel(id)->endOpacity, 0.5);
    advance(0.18);
    ASSERT_NE(Flight::panel(id), nullptr);
    f = Flight::panel(id)->frame();
    EXPECT_EQ(f.x, to.x);
    EXPECT_EQ(f.y, to.y);
    EXPECT_EQ(f.width, to.width);
    EXPECT_EQ(f.height, to.height);
    EXPECT_EQ(landed, 0);
    // Landing follows arrival by 0.02 s: at 0.36 s the panel is still up with nothing run, and two
    // ticks later it is gone and the completion has run.
    advance(0.02);
    EXPECT_EQ(Flight::panel(id), nullptr);
    EXPECT_EQ(Flight::liveCount(), 0u);
    EXPECT_EQ(landed, 1);
    Flight::land(id);  // a landing whose flight is gone does nothing
    EXPECT_EQ(landed, 1);
}

// Flight a starts at 0 s and lasts 0.36 s. Flights b and c start at 0.1 s, with c lasting no time
// at all. Each gets its own id and lands independently: c at 0.12 s, a at 0.38 s and b at 0.42 s,
// which the final 0.3 s advance reaches.
TEST_F(Flights, ManyFlightsEachLandOnTheirOwn) {
    int landed = 0;
    const int a = Flight::fly({0, 0, 10, 10}, {100, 100, 10, 10}, picture(Qt::red), std::nullopt, 0.36, true, [&] { ++landed; });
    advance(0.1);
    const int b = Flight::fly({0, 0, 0, 0}, {0, 0, 0, 0}, picture(Qt::red), std::nullopt, 0.3, false, [&] { ++landed; });
    // An empty image, a start far off the screen and a zero duration still make a live flight
    // until its landing.
    const int c = Flight::fly({-5000, -5000, 10, 10}, {5, 5, 10, 10}, QImage(), std::nullopt, 0, false, [&] { ++landed; });
    EXPECT_EQ(Flight::liveCount(), 3u);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    advance(0.02);
    EXPECT_EQ(Flight::liveCount(), 2u) << "a flight of no duration lands 0.02 s later";
    EXPECT_LT(Flight::panel(a)->alphaValue(), 1) << "fading towards 0.2";
    advance(0.3);
    EXPECT_EQ(Flight::liveCount(), 0u);
    EXPECT_EQ(landed, 3);
    // The curve maps elapsed fraction to progress: 0 at the start, 1 at the end and already past
    // 0.85 halfway, which is the fast start the first test sees in the panel's position.
    EXPECT_EQ(Flight::curve(0), 0);
    EXPECT_NEAR(Flight::curve(1), 1, 1e-9);
    EXPECT_GT(Flight::curve(0.5), 0.85);
}

TEST_F(Flights, OutIntoTheDockedHelperThenRevealedAndHomeAgain) {
    desktop();
    QWidget* row = content.get();
    (void)row;
    // The row's frame in the content view's coordinates; `screenRect` maps it through the wizard
    // window, and the flight must begin over that result.
    const Rect rowView{28, 150, 524, 70};
    QMDragCompanion::showConfigured(accessibility(), QMDragCompanion::Mode::manualAdd,
                                          Flight::arrivalFor(picture(Qt::green), rowView));
    auto& h = Helper::shared();
    ASSERT_TRUE(h.isShowing());
    // Docked fully transparent, the arrival on the next turn: the flight starts there.
    for (int i = 0; i < 10000 && Flight::liveCount() == 0; ++i) {
        // Steps of 0.1 ms stop as soon as the flight exists, so its first frame is read before it
        // has moved. The bound of 10000 steps (one second) ends the loop if no flight ever starts.
        platform::Clock::advance(0.0001);
        platform::RunLoop::main().drainPosted();
    }
    ASSERT_EQ(Flight::liveCount(), 1u);
    const int id = Flight::liveIDs().front();
    const Rect start = Flight::panel(id)->frame();
    const auto rowOnScreen = QMPermissionWizard::screenRect(rowView);
    ASSERT_TRUE(rowOnScreen);
    // At most 0.1 ms into the flight: within a point of the row.
    EXPECT_NEAR(start.x, rowOnScreen->x, 1) << "starts over the row";
    EXPECT_NEAR(start.y, rowOnScreen->y, 1);
    EXPECT_NEAR(start.width, rowOnScreen->width, 1);
    EXPECT_TRUE(Flight::panel(id)->endPicture()) << "cross-fades into the helper's picture";
    // While the picture flies, the docked helper panel stays fully transparent, so only the flying
    // picture is seen.
    EXPECT_EQ(h.panel->alphaValue(), 0);
    advance(0.36);
    const Rect arrived = Flight::panel(id)->frame();
    EXPECT_EQ(arrived.x, h.panel->frame().x);
    EXPECT_EQ(arrived.y, h.panel->frame().y);
    advance(0.02);
    EXPECT_EQ(Flight::liveCount(), 0u);
    // Within 0.15 s of the landing, the helper panel's alpha has reached 1.
    advance(0.15);
    EXPECT_EQ(h.panel->alphaValue(), 1) << "revealed on landing";

    // The grant lands: the helper's picture flies home and the helper hides.
    Flight::returnHome(rowOnScreen, "accessibility");
    EXPECT_FALSE(h.isShowing());
    ASSERT_EQ(Flight::liveCount(), 1u);
    const int home = Flight::liveIDs().front();
    advance(0.3);
    // The home flight fades to exactly 0.2 by its end at 0.3 s and lands 0.02 s later.
    EXPECT_NEAR(Flight::panel(home)->alphaValue(), 0.2, 1e-9);
    advance(0.02);
    EXPECT_EQ(Flight::liveCount(), 0u);
    // Home again with the helper already gone: nothing flies.
    Flight::returnHome(rowOnScreen, "accessibility");
    EXPECT_EQ(Flight::liveCount(), 0u);
}

// Variant 0 has reduce motion on, variant 1 has no row picture and variant 2 has no row frame. In
// each case no arrival flight starts, and the helper is fully shown within 0.4 s.
TEST_F(Flights, ReduceMotionOrNoPictureRevealsAtOnce) {
    desktop();
    for (int variant = 0; variant < 3; ++variant) {
        platform::AccessibilityDisplay::setReduceMotion(variant == 0);
        const std::optional<QImage> row = variant == 1 ? std::nullopt : std::optional<QImage>(picture(Qt::green));
        const std::optional<Rect> frame = variant == 2 ? std::nullopt : std::optional<Rect>(Rect{28, 150, 524, 70});
        QMDragCompanion::showConfigured(accessibility(), QMDragCompanion::Mode::manualAdd, Flight::arrivalFor(row, frame));
        advance(0.25);
        EXPECT_EQ(Flight::liveCount(), 0u) << variant;
        advance(0.15);
        ASSERT_TRUE(Helper::shared().isShowing());
        EXPECT_EQ(Helper::shared().panel->alphaValue(), 1) << variant << ": revealed at once";
        // Under reduce motion the way home hides the helper and flies nothing.
        Flight::returnHome(Rect{48, 430, 524, 70}, "accessibility");
        EXPECT_FALSE(Helper::shared().isShowing());
        // Variants 1 and 2 allow motion, so the helper's picture still flies home even though the
        // arrival was skipped.
        EXPECT_EQ(Flight::liveCount(), variant == 0 ? 0u : 1u) << variant;
        // This gives the home flight time to land, so the next variant starts with no live flight.
        advance(0.4);
    }
    // Home for another permission leaves the helper up.
    platform::AccessibilityDisplay::setReduceMotion(false);
    // Shown without an arrival, the helper is simply up; a `returnHome` for a different id must
    // neither hide it nor fly anything.
    QMDragCompanion::showConfigured(accessibility(), QMDragCompanion::Mode::manualAdd);
    Flight::returnHome(std::nullopt, "other");
    EXPECT_TRUE(Helper::shared().isShowing());
    EXPECT_EQ(Flight::liveCount(), 0u);
}

}  // namespace
}  // namespace murmelo
