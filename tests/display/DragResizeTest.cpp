// Moving the panel (threshold, snap to a spot with its ease-out, the free panel pulled inside the
// screen), resize proposals for every edge and corner at the minimum, the resizer's pointer path, the
// grips' cursors and double clicks, and the caption view's routing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "core/Prefs.h"
#include "display/CaptionView.h"
#include "display/HUDDragger.h"
#include "display/HUDResizeGrip.h"
#include "display/HUDResizer.h"
#include "display/LevelMeter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "tests/display/CaptureOut.h"

using namespace murmelo;
using platform::Pointer::down;
using platform::Pointer::dragged;
using platform::Pointer::up;

namespace {
// Every drag test starts from the same state: a virtual clock, so eases run only when the test
// advances time, and one built-in screen whose visible frame is 1512 by 944. The pointer and
// cursor are reset, a 520 by 78 window sits at (600, 300), and the dragger counts drag starts and
// records the spot it snaps to.
class DragTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::Screens::set({platform::Screens::builtIn(false)});  // visible (0, 0, 1512, 944)
        platform::Pointer::reset();
        platform::Cursor::reset();
        // Rect is x, y, width, height, and y grows upward: a top-left snap lands at y = 944 - 78 -
        // 24 = 842, not near zero.
        window = std::make_shared<platform::Window>(Rect{600, 300, 520, 78}, 0, true);
        dragger.window = window;
        dragger.onBegan = [this] { ++began; };
        dragger.onSnapped = [this](HUDAnchor a) { snapped = a; };
    }
    // The screens are reset after each test so the single-screen setup does not leak into other
    // tests.
    void TearDown() override { platform::Screens::reset(); }
    std::shared_ptr<platform::Window> window;
    HUDDragger dragger;
    int began = 0;
    std::optional<HUDAnchor> snapped;
};
}  // namespace

// The window follows the pointer by the press-to-pointer offset. For example, a press at (700,
// 330) dragged to (650, 340) gives x = 600 - 50 = 550 and y = 300 + 10 = 310.
TEST_F(DragTest, UnderThreePointsIsAClickAndThreeIsADrag) {
    dragger.down(down({700, 330}));
    dragger.dragged(dragged({702.9, 330}));
    EXPECT_EQ(began, 0);
    EXPECT_EQ(window->frame().x, 600);
    // up() returns whether the press was a drag. A 2.9-point move stays a click, so nothing snaps
    // and no anchor is written to the defaults.
    EXPECT_FALSE(dragger.up(up({702.9, 330})));
    EXPECT_FALSE(snapped);
    EXPECT_FALSE(platform::Defaults::standard().object(Prefs::Key::hudAnchor).has_value());

    dragger.down(down({700, 330}));
    dragger.dragged(dragged({700, 333}));
    EXPECT_EQ(began, 1);
    EXPECT_TRUE(dragger.dragging());
    EXPECT_EQ(window->frame().y, 303);
    dragger.dragged(dragged({650, 340}));
    dragger.dragged(dragged({651, 340}));
    EXPECT_EQ(began, 1);  // once per press
    EXPECT_EQ(window->frame().x, 551);
    EXPECT_EQ(window->frame().y, 310);
}

// dragged() takes the position from Pointer rather than the event. Moving the pointer to 720
// shifts x by 20 to 620 even though the event is empty.
TEST_F(DragTest, DraggingReadsThePointerNotTheEvent) {
    dragger.down(down({700, 330}));
    platform::Pointer::moveTo({720, 330});
    dragger.dragged(platform::MouseEvent{});  // an event that says nothing useful
    EXPECT_EQ(window->frame().x, 620);
}

TEST_F(DragTest, ReleaseSnapsToTheNearestSpotWithAnEaseOut) {
    dragger.down(down({700, 330}));
    // The window moves by (-760, +561) to (-160, 861), so its centre is at (-160 + 260, 861 + 39)
    // = (100, 900), close to the top-left of 1512 by 944.
    dragger.dragged(dragged({100 - 260 + 100, 900 - 39 - 300 + 330}));  // centre near the top-left corner
    const Rect dropped = window->frame();
    // The release point does not matter. Releasing a real drag picks the nearest spot, reports it
    // through onSnapped and saves it as the hudAnchor preference.
    EXPECT_TRUE(dragger.up(up({0, 0})));
    EXPECT_EQ(snapped, HUDAnchor::topLeft);
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::topLeft);
    EXPECT_TRUE(window->animating());
    EXPECT_EQ(window->frame().x, dropped.x);  // the move starts where it was dropped
    // Two steps of 0.09 s finish the ease, so it lasts more than 0.09 s and no more than 0.18 s.
    // It ends 24 points in from the left and top edges.
    platform::Clock::advance(0.09);
    const Rect half = window->frame();
    // Ease-out: past half way at half the time.
    EXPECT_GT((half.x - dropped.x) / (24 - dropped.x), 0.5);
    platform::Clock::advance(0.09);
    EXPECT_FALSE(window->animating());
    EXPECT_EQ(window->frame().x, 24);
    EXPECT_EQ(window->frame().y, 944 - 78 - 24);
    EXPECT_FALSE(dragger.startMouse);
    EXPECT_TRUE(dragger.moved);  // kept until the next press
}

// When free() returns true, the release does not snap. It only moves the frame back inside the
// visible area, and it does so without animation. A frame wider than the screen keeps its right
// side on the right edge: 1512 - 2000 = -488. A frame that is too tall keeps its top on the top
// edge: 944 - 1200 = -256.
TEST_F(DragTest, AFreePanelIsOnlyPulledInside) {
    dragger.free = [] { return true; };
    struct Row {
        Rect dropAt;
        Point want;
    };
    const Row rows[] = {
        {{300, -39, 520, 78}, {300, 0}},        // half below the bottom comes up
        {{300, 200, 520, 78}, {300, 200}},      // inside: stays exactly
        {{-100, 200, 2000, 78}, {-488, 200}},   // wider than the frame: right side on the right edge
        {{10, -100, 520, 1200}, {10, -256}},    // taller: top on the top edge
    };
    for (const Row& r : rows) {
        window->setFrame(r.dropAt);
        window->frameLog.clear();
        // The pointer goes out 5 points to pass the threshold and then comes back, so the drop
        // frame is exactly dropAt.
        dragger.down(down({0, 0}));
        dragger.dragged(dragged({5, 0}));
        dragger.dragged(dragged({0, 0}));
        EXPECT_TRUE(dragger.up(up({0, 0})));
        EXPECT_EQ(window->frame().x, r.want.x);
        EXPECT_EQ(window->frame().y, r.want.y);
        EXPECT_FALSE(window->animating());
    }
    EXPECT_FALSE(snapped);
    EXPECT_FALSE(platform::Defaults::standard().object(Prefs::Key::hudAnchor).has_value());
}

// With no screen, the drag still moves the window (700 = 600 + 100), but nothing snaps.
TEST_F(DragTest, NoScreenOrNoWindow) {
    platform::Screens::set({});
    dragger.down(down({700, 330}));
    dragger.dragged(dragged({800, 330}));
    EXPECT_TRUE(dragger.up(up({800, 330})));  // it was a drag, but nothing snaps
    EXPECT_FALSE(snapped);
    EXPECT_EQ(window->frame().x, 700);

    // Without a window, a press and drag neither start a drag nor count as one when released.
    window.reset();
    dragger.down(down({0, 0}));
    dragger.dragged(dragged({50, 50}));
    EXPECT_EQ(began, 1);  // only the first press's drag began
    EXPECT_FALSE(dragger.up(up({50, 50})));
}

// propose() is a pure function of the frame, the pulled edges, the pointer delta and the minimum.
// Each edge moves only its own side, and dx is ignored for top and bottom. An edge pulled past the
// minimum stops at it: left +400 would leave width 100, so the width is held at 280 and x = 600 -
// 280 = 320, which keeps the right side at 600. Bottom -150 gives y = -50 and height 230, so the
// top stays at 180. When both horizontal sides are set, only the left one moves (130, 470).
TEST(HUDResizerTest, ProposalsForEveryEdgeAndCornerAtTheMinimum) {
    const Rect R{100, 100, 500, 80};
    const Size min{280, 80};
    using E = HUDEdges;
    struct Row {
        const char* name;
        HUDEdges edges;
        double dx, dy;
        Rect want;
    };
    const Row rows[] = {
        {"left out", E::left(), -100, 0, {0, 100, 600, 80}},
        {"left past min", E::left(), 400, 0, {320, 100, 280, 80}},
        {"right in past min", E::right(), -400, 0, {100, 100, 280, 80}},
        {"right out", E::right(), 30, 5, {100, 100, 530, 80}},
        {"top up", E::top(), 9, 40, {100, 100, 500, 120}},
        {"top down past min", E::top(), 0, -10, {100, 100, 500, 80}},
        {"bottom down", E::bottom(), 0, -150, {100, -50, 500, 230}},
        {"bottom up past min", E::bottom(), 0, 30, {100, 100, 500, 80}},
        {"top-left", E::top() | E::left(), -20, 20, {80, 100, 520, 100}},
        {"top-right", E::top() | E::right(), 50, 200, {100, 100, 550, 280}},
        {"bottom-left past min", E::bottom() | E::left(), 300, 300, {320, 100, 280, 80}},
        {"bottom-right", E::bottom() | E::right(), 10, -10, {100, 90, 510, 90}},
        {"left and right", E::left() | E::right(), 30, 0, {130, 100, 470, 80}},
        {"top and bottom", E::top() | E::bottom(), 0, -20, {100, 80, 500, 100}},  // the bottom pull wins
        {"nothing", HUDEdges{}, 99, 99, {100, 100, 500, 80}},
    };
    for (const Row& r : rows) {
        const Rect got = HUDResizer::propose(R, r.edges, r.dx, r.dy, min);
        EXPECT_TRUE(sameRect(got, r.want)) << r.name << ": " << got.x << " " << got.y << " " << got.width << " "
                                           << got.height;
    }
}

// corner() takes a point in the rectangle's own y-up coordinates and returns the two nearest
// sides. A point on a middle line resolves to right and top.
TEST(HUDResizerTest, CornerNearestToAPoint) {
    const Rect r{0, 0, 500, 80};
    EXPECT_EQ(HUDEdges::corner({5, 75}, r), HUDEdges::left() | HUDEdges::top());
    EXPECT_EQ(HUDEdges::corner({5, 5}, r), HUDEdges::left() | HUDEdges::bottom());
    EXPECT_EQ(HUDEdges::corner({250, 40}, r), HUDEdges::right() | HUDEdges::top());  // middle lines: right, top
    // This pins the raw bit value of a combined mask.
    EXPECT_EQ((HUDEdges::right() | HUDEdges::bottom()).rawValue, 10u);
}

// The resizer measures the drag from the pointer position at begin(), and it asks minSize on every
// drag. With a begin at x 600 and the pointer at 650, the first proposal is 500 + 50 = 550. Once
// the minimum becomes 700, the same delta is proposed as 700. A drag before begin, without
// onResize or after end produces nothing.
TEST(HUDResizerTest, PointerPathAndAMinimumAskedEveryStep) {
    auto window = std::make_shared<platform::Window>(Rect{100, 100, 500, 80}, 0, true);
    HUDResizer r;
    r.window = window;
    std::vector<Rect> proposals;
    double minWidth = 280;
    r.minSize = [&] { return Size{minWidth, 80}; };
    r.drag();  // not active: nothing
    platform::Pointer::moveTo({600, 100});
    r.begin(HUDEdges::right());
    r.drag();  // no callback: nothing
    r.onResize = [&](const Rect& f) { proposals.push_back(f); };
    platform::Pointer::moveTo({650, 120});
    r.drag();
    minWidth = 700;
    r.drag();
    r.end();
    EXPECT_FALSE(r.active());
    r.drag();
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[0].width, 550);
    EXPECT_EQ(proposals[1].width, 700);
    EXPECT_EQ(window->frame().width, 500);  // the resizer never sets the frame itself

    // The orphan's begin happens with the pointer at (650, 120), so a move to y 220 pulls the top
    // edge 100 up from a zero rectangle. No minSize is set, so the width stays 0.
    HUDResizer orphan;  // without a window it grows from the zero rectangle
    orphan.onResize = [&](const Rect& f) { proposals.push_back(f); };
    orphan.begin(HUDEdges::top());
    platform::Pointer::moveTo({650, 220});
    orphan.drag();
    EXPECT_TRUE(sameRect(proposals.back(), {0, 0, 0, 100}));
}

// selftest() prints one PASS or FAIL line per rule and returns false on any failure. Each
// ResizeRules flag that is turned off must be caught by its own message.
TEST(HUDResizerTest, SelftestCatchesTheOldRules) {
    std::string out = test::captureOut([] { EXPECT_TRUE(HUDResizer::selftest()); });
    EXPECT_EQ(out, "PASS hud-resize: every edge moves only its own side, the minimum holds, Control-drag finds its corner\n");
    ResizeRules drifting, floorless;
    drifting.keepOppositeSide = false;
    floorless.holdMinimum = false;
    bool ok = true;
    out = test::captureOut([&] { ok = HUDResizer::selftest(drifting); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL hud-resize: pulling the left edge moved the right edge\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FAIL hud-resize: pulling the bottom edge down did not grow it downward\n"), std::string::npos);
    out = test::captureOut([&] { ok = HUDResizer::selftest(floorless); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL hud-resize: a left edge pulled past the minimum moved the right edge or went below the minimum\n");
}

namespace {
// The grips share one resizer that is tied to a 500 by 80 window, and every proposal it makes is
// collected.
class GripTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Cursor::reset();
        resizer = std::make_shared<HUDResizer>();
        window = std::make_shared<platform::Window>(Rect{100, 100, 500, 80}, 0, true);
        resizer->window = window;
        resizer->onResize = [this](const Rect& f) { proposals.push_back(f); };
    }
    std::shared_ptr<HUDResizer> resizer;
    std::shared_ptr<platform::Window> window;
    std::vector<Rect> proposals;
};
}  // namespace

// Left and right grips show the left-right cursor, top and bottom grips the up-down cursor, and
// corners a crosshair. Leaving the grip pops the cursor stack back to empty.
TEST_F(GripTest, CursorsPerGrip) {
    using S = platform::Cursor::Shape;
    struct Row {
        HUDEdges edges;
        S shape;
    };
    const Row rows[] = {{HUDEdges::left(), S::resizeLeftRight}, {HUDEdges::right(), S::resizeLeftRight},
                        {HUDEdges::top(), S::resizeUpDown},     {HUDEdges::bottom(), S::resizeUpDown},
                        {HUDEdges::top() | HUDEdges::left(), S::crosshair},
                        {HUDEdges::bottom() | HUDEdges::right(), S::crosshair}};
    for (const Row& r : rows) {
        HUDResizeGrip g(r.edges, resizer);
        g.pointerEntered();
        EXPECT_EQ(platform::Cursor::current(), r.shape);
        g.pointerExited();
        EXPECT_EQ(platform::Cursor::depth(), 0u);
    }
}

// While a resize is running, leaving the grip does not pop the cursor. The release pops it once,
// so the log holds exactly one push and one pop. The drag 600 to 640 proposes a width of 540.
TEST_F(GripTest, LeavingDuringAResizeKeepsTheCursorUntilTheRelease) {
    HUDResizeGrip g(HUDEdges::right(), resizer);
    g.pointerEntered();
    g.mouseDown(down({600, 140}));
    platform::Pointer::moveTo({640, 140});
    g.mouseDragged();
    g.pointerExited();
    EXPECT_EQ(platform::Cursor::depth(), 1u);
    g.mouseUp(false);
    EXPECT_EQ(platform::Cursor::log(), (std::vector<std::string>{"push resizeLeftRight", "pop"}));
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].width, 540);
}

// A double click on a corner toggles fill and does not start a resize. The grip is an
// accessibility element only while it draws its grip, and pressing it through accessibility
// toggles fill as well.
TEST_F(GripTest, DoubleClickOnACornerTogglesFill) {
    int toggles = 0;
    HUDResizeGrip corner(HUDEdges::bottom() | HUDEdges::right(), resizer), edge(HUDEdges::left(), resizer);
    corner.onToggleFill = edge.onToggleFill = [&] { ++toggles; };
    corner.mouseDown(down({0, 0}, 2));
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(resizer->active());
    edge.mouseDown(down({0, 0}, 2));
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(resizer->active());  // an edge's double click simply begins a resize again
    edge.mouseUp(true);
    EXPECT_FALSE(corner.isAccessibilityElement());
    corner.drawsGrip = true;
    EXPECT_TRUE(corner.isAccessibilityElement());
    EXPECT_EQ(corner.accessibilityLabel(), "Make the panel fill the screen, or back");
    EXPECT_TRUE(corner.accessibilityPress());
    EXPECT_EQ(toggles, 2);
}

// hitTarget sends presses on plain content, such as the label and the level meter, to the view
// itself, so they move or resize the panel. Buttons and the text editor, including its viewport,
// keep their own presses, and a null target stays null. The screen is set and reset here because
// this test does not use the fixture.
TEST(CaptionViewTest, RoutesPressesToMoveOrResize) {
    platform::Screens::set({platform::Screens::builtIn(false)});
    CaptionView view;
    view.resize(500, 80);
    auto* words = new QLabel("Hello", &view);
    auto* meter = new LevelMeter(&view);
    auto* button = new QPushButton("x", &view);
    auto* text = new QTextEdit(&view);
    EXPECT_EQ(view.hitTarget(words), &view);
    EXPECT_EQ(view.hitTarget(meter), &view);
    EXPECT_EQ(view.hitTarget(button), button);
    EXPECT_EQ(view.hitTarget(text), text);
    EXPECT_EQ(view.hitTarget(text->viewport()), text->viewport());
    EXPECT_EQ(view.hitTarget(nullptr), nullptr);
    EXPECT_TRUE(view.acceptsFirstMouse());

    auto window = std::make_shared<platform::Window>(Rect{100, 100, 500, 80}, 0, true);
    view.dragger = std::make_shared<HUDDragger>();
    view.resizer = std::make_shared<HUDResizer>();
    view.dragger->window = window;
    view.resizer->window = window;
    HUDEdges began;
    // A Control-press at (5, 75) in the view pulls the top-left corner.
    view.mouseDown(down({105, 175}, 1, platform::ModifierFlag::control), {5, 75});
    EXPECT_TRUE(view.resizer->active());
    EXPECT_EQ(view.resizer->edges, HUDEdges::left() | HUDEdges::top());
    EXPECT_FALSE(view.dragger->startMouse);
    view.mouseUp(up({105, 175}));
    EXPECT_FALSE(view.resizer->active());
    // A plain press moves.
    view.mouseDown(down({105, 175}), {5, 75});
    EXPECT_TRUE(view.dragger->startMouse);
    // The plain press arms the dragger, and a 20-point drag moves x from 100 to 120.
    view.mouseDragged(dragged({125, 175}));
    EXPECT_EQ(window->frame().x, 120);
    platform::Screens::reset();
}
