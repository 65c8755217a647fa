// The flow canvas and its on-screen probe on the virtual clock: at most 30 frames a second while the
// window shows, none while it is covered, miniaturised, ordered out or reduce motion is on; the
// present time after uncovering; the pinned time; reports written once per change and dropped for a
// destroyed probe; the same t giving the same picture.
#include "permscreens/FlowCanvas.h"
#include "permscreens/QMFlowClock.h"
#include "permscreens/QMOnScreenProbe.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace murmelo;
using platform::Clock;

namespace {

// This is the virtual start time in seconds. Expected frame times are measured from
// FlowCanvas::referenceDate; for example, two seconds in the expected time is kStart + 2 -
// referenceDate.
constexpr double kStart = 1'800'000'000.0;

// Fixture: a titled 600x300 window record with a top-level widget attached, and a FlowCanvas child
// whose paint callback records each size and t into `drawn`. The window is not ordered front, so
// the canvas starts off screen.
class Canvas : public testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual(kStart);
        platform::AccessibilityDisplay::reset();
        // The pinned time is cleared so that currentTime follows the clock unless a test pins it.
        QMFlowClock::pinned().reset();
        window = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, 600, 300}, platform::WindowStyle::titled);
        top = std::make_unique<QWidget>();
        top->resize(600, 300);
        platform::WidgetWindows::attach(top.get(), window.get());
        // The canvas is parented to `top`, so `top.reset()` in TearDown deletes it along with its
        // probe.
        canvas = new FlowCanvas([this](QPainter&, QSizeF size, double t) { drawn.push_back({size, t}); }, top.get());
        canvas->resize(600, FlowCanvas::canvasHeight);
    }
    void TearDown() override {
        // Widgets, including the canvas and probe, are torn down before the window record. Posted
        // work is drained only afterwards, before the clock goes back to real time.
        platform::WidgetWindows::detach(top.get());
        top.reset();
        window.reset();
        settle();
        platform::AccessibilityDisplay::reset();
        QMFlowClock::pinned().reset();
        Clock::useReal();
    }
    // Probe reports and frame ticks are posted, so the test sees their effects only after the main
    // run loop drains.
    static void settle() { platform::RunLoop::main().drainPosted(); }
    // Runs the clock forward in frame-sized steps; the frames drawn meanwhile.
    int framesOver(double seconds) {
        const int before = canvas->framesDrawn();
        // The clock advances in 0.01 s steps, draining after each. The 1e-9 stops floating-point
        // drift from adding an extra step, so two seconds is 200 steps.
        for (double t = 0; t < seconds - 1e-9; t += 0.01) {
            Clock::advance(0.01);
            settle();
        }
        return canvas->framesDrawn() - before;
    }
    // The probe is told explicitly that it moved into the window, so it begins observing it. Its
    // visibility report lands only after settle.
    void showWindow() {
        window->orderFront();
        canvas->probe()->viewDidMoveToWindow();
        settle();
    }
    std::unique_ptr<platform::AppWindow> window;
    std::unique_ptr<QWidget> top;
    FlowCanvas* canvas = nullptr;
    std::vector<std::pair<QSizeF, double>> drawn;
};

TEST_F(Canvas, StartsPausedAndNeverTicksOutsideAWindow) {
    EXPECT_FALSE(canvas->onScreen());
    EXPECT_FALSE(canvas->isTicking());
    EXPECT_EQ(framesOver(1), 0);
    // Never put in a window: reported not visible, which changes nothing.
    platform::WidgetWindows::detach(top.get());
    // Reporting not-visible when the flag is already false writes nothing, so the write count
    // stays 0.
    canvas->probe()->viewDidMoveToWindow();
    settle();
    EXPECT_FALSE(canvas->onScreen());
    EXPECT_EQ(canvas->onScreenWrites(), 0);
    // The canvas height is fixed at canvasHeight, 132.
    EXPECT_EQ(canvas->height(), 132);
}

TEST_F(Canvas, AtMostThirtyFramesASecondWhileVisible) {
    showWindow();
    ASSERT_TRUE(canvas->onScreen());
    EXPECT_TRUE(canvas->isTicking());
    const int frames = framesOver(2);
    // Two seconds at no more than 30 frames a second allows at most 60 frames. The lower bound of
    // 50 only shows that frames keep coming.
    EXPECT_LE(frames, 60);
    EXPECT_GE(frames, 50);  // it does run
    EXPECT_EQ(canvas->lastFrameTime(), FlowCanvas::currentTime());
    EXPECT_NEAR(*canvas->lastFrameTime(), kStart + 2 - FlowCanvas::referenceDate, 0.05);
}

// Each case hides the window and then restores it. After the restore the last frame time must
// equal the present exactly, not the time at which drawing stopped.
TEST_F(Canvas, NoFrameWhileTheWindowCannotBeSeen) {
    struct Case {
        const char* name;
        std::function<void(platform::AppWindow&)> hide, show;
    };
    const std::vector<Case> cases = {
        {"occluded", [](platform::AppWindow& w) { w.setOccluded(true); }, [](platform::AppWindow& w) { w.setOccluded(false); }},
        {"miniaturised", [](platform::AppWindow& w) { w.miniaturize(); }, [](platform::AppWindow& w) { w.deminiaturize(); }},
        {"ordered out", [](platform::AppWindow& w) { w.orderOut(); }, [](platform::AppWindow& w) { w.orderFront(); }},
    };
    showWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.hide(*window);
        settle();
        EXPECT_FALSE(canvas->onScreen());
        EXPECT_FALSE(canvas->isTicking());
        EXPECT_EQ(framesOver(1), 0);
        // Uncovered: the next frame shows the present, not where the picture stopped.
        c.show(*window);
        settle();
        EXPECT_TRUE(canvas->isTicking());
        EXPECT_EQ(canvas->lastFrameTime(), Clock::now() - FlowCanvas::referenceDate);
    }
}

// Reduce motion stops ticking and draws once at t = 0. A pinned time then overrides both motion
// and the clock: every later frame is drawn at 42.5.
TEST_F(Canvas, ReduceMotionStandsStillAtZeroAndThePinnedTimeWinsOverIt) {
    showWindow();
    framesOver(0.5);
    platform::AccessibilityDisplay::setReduceMotion(true);
    settle();
    EXPECT_FALSE(canvas->isTicking());
    EXPECT_EQ(canvas->lastFrameTime(), 0.0);
    EXPECT_EQ(framesOver(1), 0);
    QMFlowClock::pinned() = 42.5;
    EXPECT_EQ(FlowCanvas::currentTime(), 42.5);
    platform::AccessibilityDisplay::setReduceMotion(false);
    settle();
    EXPECT_TRUE(canvas->isTicking());
    EXPECT_EQ(canvas->lastFrameTime(), 42.5);
    framesOver(0.2);
    EXPECT_EQ(canvas->lastFrameTime(), 42.5);
}

// showWindow makes the first write. Repeating an unchanged occlusion state adds no write, and two
// identical occluded notices add exactly one.
TEST_F(Canvas, TheSameVisibilityIsWrittenOnce) {
    showWindow();
    EXPECT_EQ(canvas->onScreenWrites(), 1);
    for (int i = 0; i < 3; ++i) window->setOccluded(false);
    settle();
    EXPECT_EQ(canvas->onScreenWrites(), 1);
    window->setOccluded(true);
    window->setOccluded(true);
    settle();
    EXPECT_EQ(canvas->onScreenWrites(), 2);
    // Another window's notices are not this canvas's.
    platform::AppWindow other({0, 0, 10, 10}, platform::WindowStyle::titled);
    other.orderFront();
    settle();
    // The canvas stays not visible because its own window was last occluded, so another window
    // coming forward does not flip it.
    EXPECT_FALSE(canvas->onScreen());
}

// A probe made directly queues a report with publish(true). Deleting it before the run loop drains
// must drop that report.
TEST_F(Canvas, AReportForADestroyedProbeIsDropped) {
    int reports = 0;
    auto* probe = new ProbeView(top.get());
    probe->report = [&](bool) { ++reports; };
    probe->publish(true);
    delete probe;
    settle();
    EXPECT_EQ(reports, 0);
    // Moving to a window and back out replaces the observation and reports false.
    showWindow();
    ASSERT_TRUE(canvas->onScreen());
    // Detaching and notifying the probe reports false and clears its stored observer.
    platform::WidgetWindows::detach(top.get());
    canvas->probe()->viewDidMoveToWindow();
    settle();
    EXPECT_FALSE(canvas->onScreen());
    EXPECT_FALSE(canvas->probe()->observer.has_value());
}

TEST_F(Canvas, TheSameTimeDrawsTheSamePicture) {
    const auto paint = [](QPainter& p, QSizeF size, double t) {
        p.setPen(QPen(Qt::red, 2));
        const double x = std::fmod(t * 13, size.width());
        p.drawLine(QPointF(x, 0), QPointF(size.width() - x, size.height()));
    };
    FlowCanvas a(paint), b(paint);
    a.resize(300, FlowCanvas::canvasHeight);
    b.resize(300, FlowCanvas::canvasHeight);
    const auto render = [](const FlowCanvas& c, double t) {
        // 600x264 pixels at ratio 2 is 300x132 points, the same size as the two canvases.
        QImage image(600, 264, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter p(&image);
        c.drawFrame(p, t);
        return image;
    };
    // drawFrame depends only on t and size: equal t gives identical images, and a different t
    // gives a different one.
    EXPECT_EQ(render(a, 7.25), render(b, 7.25));
    EXPECT_NE(render(a, 7.25), render(b, 9.5));
    // The drawing gets the canvas's own size.
    canvas->resize(517, FlowCanvas::canvasHeight);
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter p(&image);
    // The callback receives the canvas's own size, 517x132, not the 10x10 image the painter draws
    // on, along with the t passed in.
    canvas->drawFrame(p, 3);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().first, QSizeF(517, 132));
    EXPECT_EQ(drawn.back().second, 3);
}

}  // namespace
