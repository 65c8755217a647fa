// The orb's picture, its drag view and its controller: the waiting dot changes only the top
// trailing corner, in the accent colour, on the Brand ground in light and dark; presses of 3.9 and 4
// points, a drag that comes back to its start, a right press, a view with no panel; the click order,
// the first show, the remote-desktop rule and "orbShown" followed whoever writes it.
#include "typing/OrbDragView.h"
#include "typing/OrbView.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>

#include "core/Brand.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "platform/Pointer.h"
#include "polishview/PolishPanel.h"
#include "typing/MurmeloOrb.h"

using namespace murmelo;
using platform::Point;

namespace {

// Renders the widget at device pixel ratio 2 into a transparent premultiplied image. Each logical
// point covers 2x2 pixels, so a 34-point orb gives the 68x68 image checked below, and any pixel
// still at alpha 0 was never painted.
QImage render(QWidget& w) {
    QImage img(w.width() * 2, w.height() * 2, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    w.render(&img);
    return img;
}

int distance(QRgb a, const BrandColor& c) {
    return std::max({std::abs(qRed(a) - int(std::lround(c.r * 255))), std::abs(qGreen(a) - int(std::lround(c.g * 255))),
                     std::abs(qBlue(a) - int(std::lround(c.b * 255)))});
}

}  // namespace

// Runs every check once on the light ground and once on the dark ground; OrbState{true} is the
// waiting state, as its accessible name shows.
TEST(OrbViewRender, TheWaitingDotChangesOnlyTheTopTrailingCornerInTheAccent) {
    for (bool dark : {false, true}) {
        OrbView idle(OrbState{false}, dark), waiting(OrbState{true}, dark);
        EXPECT_EQ(idle.accessibleName().toStdString(), "Murmelo");
        EXPECT_EQ(waiting.accessibleName().toStdString(), "Murmelo, a suggestion is waiting");
        const QImage a = render(idle), b = render(waiting);
        ASSERT_EQ(a.size(), QSize(68, 68));
        // The circle's ground below the mark is the Brand ground.
        EXPECT_LE(distance(a.pixel(34, 58), Brand::ground(dark)), 2) << dark;
        EXPECT_EQ(qAlpha(a.pixel(1, 1)), 0) << "clear outside the circle";

        // The dot rectangle is in points, and 1.5 points of slack on each side lets antialiased
        // edge pixels fall just outside it without failing.
        const QRectF near = waiting.dotRect().adjusted(-1.5, -1.5, 1.5, 1.5);
        int changed = 0, accent = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                // The comparison is exact, so any pixel that differs at all between the idle and
                // waiting pictures counts as changed.
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                ++changed;
                // Pixel coordinates are halved back to points because of the ratio-2 render, then
                // tested against the widened dot rectangle.
                EXPECT_TRUE(near.contains(QPointF(x / 2.0, y / 2.0))) << dark << " " << x << "," << y;
                if (distance(b.pixel(x, y), Brand::accent(dark)) <= 3) ++accent;
            }
        // Without at least one changed pixel the containment check above would pass vacuously even
        // if no dot were drawn.
        EXPECT_GT(changed, 0) << dark;
        EXPECT_GT(accent, 20) << dark;  // the dot's filled middle
        // The dot sits at the top trailing corner.
        EXPECT_EQ(waiting.dotRect(), QRectF(24, 0, 10, 10));
    }
}

// Each case presses at pointer (200, 200) with the panel at (100, 100), applies the path as drag
// events, then releases. The cases bracket a 4-point threshold: 3.9 points stays a click, and so
// does the diagonal (2.8, 2.8), about 3.96 points away, while exactly 4 points becomes a move.
// Once the threshold is crossed the press stays a drag even if it returns home, and the panel
// follows the pointer with no clamping: a delta of (-700, 2800) puts it at (-600, 2900).
TEST(OrbDrag, ClicksAndDragsAreToldApartByThePointer) {
    PanelSettings s;
    PolishPanel panel(34, 34, s);
    panel.setFrameOrigin(100, 100);
    struct Case {
        const char* what;
        std::vector<Point> path;  // after the press at (200, 200)
        bool click;
        Point origin;
    } cases[] = {
        {"still", {}, true, {100, 100}},
        {"3.9 points", {{203.9, 200}}, true, {100, 100}},
        {"under 4 diagonally", {{202.8, 202.8}}, true, {100, 100}},
        {"4 points", {{204, 200}}, false, {104, 100}},
        {"away and back", {{230, 220}, {200, 200}}, false, {100, 100}},
        {"far, off screen", {{-500, 3000}}, false, {-600, 2900}},
    };
    for (const Case& c : cases) {
        // A drag case moves the shared panel, so it goes back to (100, 100) before each case.
        panel.setFrameOrigin(100, 100);
        OrbDragView view;
        view.panel = &panel;
        int clicks = 0;
        std::optional<Point> dropped;
        view.onClick = [&] { ++clicks; };
        view.onMoved = [&](Point p) { dropped = p; };
        // The press reads the global test pointer, so the pointer must be placed before down() is
        // called.
        platform::Pointer::moveTo({200, 200});
        view.down();
        for (const Point& p : c.path) {
            platform::Pointer::moveTo(p);
            view.dragged();
        }
        view.up();
        EXPECT_EQ(clicks, c.click ? 1 : 0) << c.what;
        // On each release exactly one of the two callbacks fires: onClick for a click, or onMoved
        // with the panel's new origin for a drag.
        EXPECT_EQ(dropped.has_value(), !c.click) << c.what;
        EXPECT_EQ(panel.frame().x, c.origin.x) << c.what;
        EXPECT_EQ(panel.frame().y, c.origin.y) << c.what;
        if (dropped) {
            EXPECT_EQ(dropped->x, c.origin.x) << c.what;
            EXPECT_EQ(dropped->y, c.origin.y) << c.what;
        }
    }
    // Pointer state is global, and resetting it keeps this test from leaking into later ones.
    platform::Pointer::reset();
}

TEST(OrbDrag, ARightPressAsksForTheMenuAndNeverDrags) {
    OrbDragView view;
    int menus = 0, clicks = 0;
    view.onMenu = [&] { ++menus; };
    view.onClick = [&] { ++clicks; };
    // A right press calls onMenu straight away, with no release, and does not mark the view as
    // moved.
    view.rightDown();
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(view.moved());
    // Without a panel a wandering press is still a click, and missing callbacks are skipped.
    platform::Pointer::moveTo({0, 0});
    // This view has no panel, so moving 50 points is not turned into a drag and the release still
    // counts as a click.
    view.down();
    platform::Pointer::moveTo({50, 0});
    view.dragged();
    view.up();
    EXPECT_EQ(clicks, 1);
    // A view with no callbacks set only has to get through press, release and right press without
    // calling anything.
    OrbDragView bare;
    bare.down();
    bare.up();
    bare.rightDown();
    platform::Pointer::reset();
}

// ---- the orb controller ----


namespace {

// Gives every orb test a virtual clock, a scripted workspace and a single 1440x900 screen, so the
// placements the tests expect are known.
class OrbControllerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Workspace::Script::reset();
        platform::Screen s;
        s.frame = s.visibleFrame = {0, 0, 1440, 900};
        platform::Screens::set({s});
    }
    void TearDown() override {
        // Posted work is drained before resetting, so no queued handler runs against the next
        // test's screens or workspace.
        platform::RunLoop::main().drainPosted();
        platform::Workspace::Script::reset();
        platform::Screens::reset();
        platform::ViewClasses::reset();
    }
    // Makes the scripted front application the given bundle, under a fixed pid.
    static void front(const std::string& bundle) {
        platform::Workspace::FrontApplication app;
        app.pid = 4242;
        app.bundleIdentifier = bundle;
        platform::Workspace::Script::setFront(app);
    }
};

}  // namespace

// A click calls improveSelection, then recall, then openHistory, and stops at the first that
// returns true. A callback that is not set is skipped. openHistory returns nothing, so it ends the
// chain, and with no callbacks set the click does nothing.
TEST_F(OrbControllerTest, ClickTriesImproveThenRecallThenOpensTheWindow) {
    struct Case {
        std::optional<bool> improve, recall;
        bool history;
        std::vector<std::string> calls;
    } cases[] = {
        {true, true, true, {"improve"}},
        {false, true, true, {"improve", "recall"}},
        {false, false, true, {"improve", "recall", "history"}},
        {std::nullopt, false, true, {"recall", "history"}},
        {std::nullopt, std::nullopt, true, {"history"}},
        {std::nullopt, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        MurmeloOrb orb;
        std::vector<std::string> calls;
        // Each lambda captures its case's result by value as a, so it returns that result whenever
        // it is called.
        if (c.improve) orb.improveSelection = [&, a = *c.improve] { calls.push_back("improve"); return a; };
        if (c.recall) orb.recall = [&, a = *c.recall] { calls.push_back("recall"); return a; };
        if (c.history) orb.openHistory = [&] { calls.push_back("history"); };
        orb.click();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(OrbControllerTest, ShownFirstTimeLowerRightAsAFloatingPanelThatNeverTakesTheKeys) {
    MurmeloOrb orb;
    EXPECT_FALSE(orb.frame());
    orb.start();
    ASSERT_TRUE(orb.frame());
    // With a 34-wide orb on the 1440-wide screen, x 1386 puts its right edge at 1420, 20 points in
    // from the screen's edge.
    EXPECT_EQ(orb.frame()->x, 1386);
    EXPECT_EQ(orb.frame()->y, 120);
    EXPECT_EQ(orb.frame()->width, 34);
    const PolishPanel* p = orb.panel();
    // The collection behaviour and level are checked as the raw values start() gives the panel;
    // refusing key and main status keeps the orb from taking keystrokes.
    EXPECT_EQ(p->settings().collectionBehavior, 0x151u);
    EXPECT_EQ(p->record()->level(), 3);
    EXPECT_FALSE(p->canBecomeKey());
    EXPECT_FALSE(p->canBecomeMain());
    // The host view class accepts the first mouse event, so a click acts on the orb even when the
    // app is not active.
    EXPECT_TRUE(platform::ViewClasses::acceptsFirstMouse(p->settings().hostClass, platform::MouseEvent{}));
    EXPECT_EQ(orb.dragView()->toolTip().toStdString(),
              "Murmelo: click for the last suggestion or your history. Drag to move.");
    EXPECT_FALSE(platform::Defaults::standard().object(OrbPrefs::shownKey)) << "showing writes nothing";

    // The waiting dot reaches the picture.
    orb.setWaiting(true);
    EXPECT_TRUE(orb.view()->waiting());
    EXPECT_EQ(orb.view()->accessibleName().toStdString(), "Murmelo, a suggestion is waiting");

    // A dropped orb comes back where it was left, pulled onto a screen when its screen goes.
    OrbPrefs::setOrigin(platform::Point{2500, 500});
    platform::Screen s;
    s.frame = s.visibleFrame = {0, 0, 1440, 900};
    platform::Screen second;
    second.frame = second.visibleFrame = {1440, 0, 1920, 1080};
    platform::Screens::set({s, second});
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(orb.frame()->x, 2500);
    platform::Screens::set({s});
    platform::RunLoop::main().drainPosted();
    // Once the second screen is gone the orb is pulled onto the remaining one: 1402 + 34 = 1436,
    // leaving 4 points to the right edge.
    EXPECT_EQ(orb.frame()->x, 1402);
    EXPECT_EQ(OrbPrefs::origin()->x, 2500) << "the clamp is not written back";
}

// Both bundle ids tried here put the panel at level 0 and order it back, while the orb keeps a
// frame. Any other app, or no front app at all, restores level 3 and orders it front. The loop
// runs twice, so the second round starts from the raised state.
TEST_F(OrbControllerTest, StepsBehindOnlyTheRemoteDesktopApps) {
    MurmeloOrb orb;
    front("com.norvane.ternwickdesktop");
    orb.start();
    EXPECT_EQ(orb.panel()->record()->level(), 0);
    EXPECT_EQ(orb.panel()->record()->effects.back(), "orderBack");
    EXPECT_TRUE(orb.frame());
    for (const std::optional<std::string>& other : {std::optional<std::string>("com.apple.Safari"), std::optional<std::string>()}) {
        orb.applyFront(std::string("com.norvane.ternwick"));
        EXPECT_EQ(orb.panel()->record()->level(), 0);
        orb.applyFront(other);
        EXPECT_EQ(orb.panel()->record()->level(), 3);
        EXPECT_EQ(orb.panel()->record()->effects.back(), "orderFront");
    }
}

TEST_F(OrbControllerTest, FollowsOrbShownWhoeverWritesIt) {
    MurmeloOrb orb;
    orb.start();
    ASSERT_TRUE(orb.frame());
    // Another writer, going around OrbPrefs and its notice.
    platform::Defaults::standard().setBool(OrbPrefs::shownKey, false);
    platform::RunLoop::main().drainPosted();
    // The Defaults key is watched directly, so a plain write by anyone hides the orb once posted
    // work runs, with no OrbPrefs notice needed.
    EXPECT_FALSE(orb.frame());
    EXPECT_TRUE(orb.panel()) << "hiding keeps the panel";
    // Screen changes and app switches leave a hidden orb hidden.
    platform::Screens::reset();
    platform::RunLoop::main().drainPosted();
    orb.applyFront(std::string("com.apple.Safari"));
    EXPECT_FALSE(orb.frame());
    OrbPrefs::setShown(true);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(orb.frame());
    // Not a flag: shown.
    platform::Defaults::standard().setInteger(OrbPrefs::shownKey, 0);
    platform::RunLoop::main().drainPosted();
    EXPECT_TRUE(orb.frame());
}
