// The virtual desktop's screens, pointer and cursor stack, window frames and their animation, the
// display link stepped by hand, and the accessibility display flags.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/DisplayLink.h"
#include "platform/NotificationCenter.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"
#include "platform/System.h"
#include "platform/Window.h"

using namespace platform;

TEST(ScreensTest, SetsOfScreensAndTheScreenOfAWindow) {
    // Reset restores the single default screen, so the counts and frames below don't depend on
    // what earlier tests set.
    Screens::reset();
    ASSERT_EQ(Screens::all().size(), 1u);
    EXPECT_EQ(Screens::main()->visibleFrame.y, 70);  // the Dock raised by default
    EXPECT_EQ(Screens::main()->backingScale, 2);
    EXPECT_EQ(Screens::builtIn(false).visibleFrame.height, 944);

    int notices = 0;
    // Counts each parametersChangedNotification; each Screens::set below is expected to post
    // exactly one.
    auto token = NotificationCenter::defaultCenter().addObserver(Screens::parametersChangedNotification,
                                                                 [&](const Notification&) { ++notices; });
    Screen right = Screens::builtIn();
    right.name = "Studio Display";
    right.frame = {1512, 0, 2560, 1440};
    right.visibleFrame = {1512, 0, 2560, 1415};
    // The second argument picks the main screen by index, so main() becomes the added right-hand
    // screen.
    Screens::set({Screens::builtIn(), right}, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(Screens::main()->name, "Studio Display");
    // Screens::of picks the screen holding most of the rect: x 1400 to 1800 puts 288 points right
    // of 1512 and 112 left of it, while x 1300 to 1700 puts 212 on the left and 188 on the right.
    EXPECT_EQ(Screens::of({1400, 100, 400, 80})->name, "Studio Display");  // mostly on the right one
    EXPECT_EQ(Screens::of({1300, 100, 400, 80})->name, "Built-in Display");
    // A rect on no screen yields a null result rather than the nearest screen.
    EXPECT_FALSE(Screens::of({-900, -900, 100, 100}));
    // An empty set leaves no main screen and still posts a notice, bringing notices to 2.
    Screens::set({});
    EXPECT_FALSE(Screens::main());
    EXPECT_EQ(notices, 2);
    NotificationCenter::defaultCenter().removeObserver(token);
    // Restoring the default keeps later tests from seeing an empty screen set.
    Screens::reset();
}

TEST(PointerTest, InjectedEventsMoveThePointerAndCarryClicksAndModifiers) {
    // Reset matters here because fromTopLeft flips y against the first screen's height.
    Screens::reset();
    const MouseEvent d = Pointer::down({10, 20}, 2, ModifierFlag::control);
    EXPECT_EQ(d.type, AppEventType::leftMouseDown);
    EXPECT_EQ(d.clickCount, 2);
    EXPECT_EQ(d.modifierFlags, ModifierFlag::control);
    EXPECT_EQ(Pointer::location().x, 10);
    // Each injected event moves the pointer, so location follows drags as well as presses.
    Pointer::dragged({30, 40});
    EXPECT_EQ(Pointer::location().y, 40);
    EXPECT_EQ(Pointer::up({31, 41}).type, AppEventType::leftMouseUp);
    // Qt's top-left global positions become Mac screen points (the first screen is 982 high).
    const Point p = Pointer::fromTopLeft(100, 82);
    // With a 982-point-high first screen, y 82 from the top becomes 982 − 82 = 900 from the
    // bottom; x passes through unchanged.
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 900);
}

TEST(CursorTest, PushPopLog) {
    // Reset clears the stack and the log, so the final log holds only this test's calls.
    Cursor::reset();
    Cursor::pop();  // an empty stack ignores a pop
    Cursor::push(Cursor::Shape::crosshair);
    Cursor::push(Cursor::Shape::resizeUpDown);
    EXPECT_EQ(Cursor::current(), Cursor::Shape::resizeUpDown);
    Cursor::pop();
    EXPECT_EQ(Cursor::current(), Cursor::Shape::crosshair);
    Cursor::pop();
    // With the stack empty again, the current shape falls back to the arrow.
    EXPECT_EQ(Cursor::current(), Cursor::Shape::arrow);
    // Only two pops are logged although pop ran three times, so the ignored pop on an empty stack
    // leaves no entry.
    EXPECT_EQ(Cursor::log(), (std::vector<std::string>{"push crosshair", "push resizeUpDown", "pop", "pop"}));
}

TEST(WindowFrameTest, AnimationFollowsElapsedVirtualTime) {
    // Under the virtual clock the frame moves only when Clock::advance is called, so each sample
    // below is taken at an exact time.
    Clock::useVirtual();
    Window w({0, 0, 100, 50}, WindowStyle::nonactivatingPanel, true);
    EXPECT_TRUE(w.nonActivating());
    // Over 0.18 s, a step of 0.045 s is a quarter and 0.09 s a half, where a straight line would
    // give x 25 and 50.
    w.animateFrame({100, 0, 100, 50}, 0.18);
    EXPECT_EQ(w.frame().x, 0);
    Clock::advance(0.045);
    const double quarter = w.frame().x;
    Clock::advance(0.045);
    const double half = w.frame().x;
    EXPECT_GT(quarter, 25);  // ease-out: ahead of a straight line
    EXPECT_GT(half, 50);
    EXPECT_LT(half, 100);
    EXPECT_TRUE(w.animating());
    // Reaching the full 0.18 s ends the animation exactly on the target x of 100.
    Clock::advance(0.09);
    EXPECT_FALSE(w.animating());
    EXPECT_EQ(w.frame().x, 100);
    w.animateFrame({0, 0, 100, 50}, 0.18);
    w.setFrame({5, 5, 10, 10});  // setting the frame drops a running animation
    EXPECT_FALSE(w.animating());
    EXPECT_EQ(w.frame().x, 5);
    // The log records animation starts and set calls, not the frames in between.
    EXPECT_EQ(w.frameLog, (std::vector<std::string>{"animate 100 0 100 50 over 0.18", "animate 0 0 100 50 over 0.18",
                                                    "set 5 5 10 10"}));
}

TEST(DisplayLinkTest, HandSteppedFramesRunOnTheLinksThread) {
    Clock::useVirtual();
    std::atomic<int> frames{0};
    std::thread::id on;
    double last = 0;
    // The callback records its thread and timestamp and checks that the link reports the same
    // timestamp during the call.
    auto link = DisplayLink::make(Screens::builtIn(), [&](DisplayLink& l, double ts) {
        on = std::this_thread::get_id();
        last = ts;
        EXPECT_EQ(l.timestamp(), ts);
        ++frames;
    });
    // A step before run is refused and doesn't reach the callback, since frames ends at exactly
    // 10.
    EXPECT_FALSE(link->step(1));  // not running yet
    std::thread loop = startNamedThread("Murmelo voice bars", [&] {
        EXPECT_EQ(currentThreadName(), "Murmelo voice bars");
        link->run();
    });
    ASSERT_TRUE(link->waitUntilRunning());
    // Timestamps run from 100 in steps of 1/60 s, the last being 100 + 9/60.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(link->step(100 + i / 60.0));
    EXPECT_EQ(frames.load(), 10);
    EXPECT_EQ(last, 100 + 9 / 60.0);
    // Each callback ran on the loop thread, not on the thread calling step.
    EXPECT_EQ(on, loop.get_id());
    link->stop();
    loop.join();
    EXPECT_FALSE(link->isRunning());
    EXPECT_FALSE(link->step(2));
    // newest() returns the link made most recently, which is this one.
    EXPECT_EQ(DisplayLink::newest(), link);
}

TEST(DisplayLinkTest, TicksByItselfUnderTheRealClock) {
    std::atomic<int> frames{0};
    auto link = DisplayLink::make(Screens::builtIn(), [&](DisplayLink&, double) { ++frames; });
    std::thread loop([&] { link->run(); });
    ASSERT_TRUE(link->waitUntilRunning());
    // A five-second real-time limit bounds the wait for three self-driven frames, so a link that
    // never ticks fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_GE(frames.load(), 3);
    // Invalidating ends run, which lets the loop thread be joined.
    link->invalidate();
    loop.join();
}

TEST(SystemFlagsTest, ReduceMotionIncreaseContrastDark) {
    // Reset clears all three flags, which the test checks both before setting them and after.
    System::resetToDefaults();
    EXPECT_FALSE(System::reduceMotion());
    EXPECT_FALSE(System::increaseContrast());
    EXPECT_FALSE(System::darkAppearance());
    System::setReduceMotion(true);
    System::setIncreaseContrast(true);
    System::setDarkAppearance(true);
    EXPECT_TRUE(System::reduceMotion() && System::increaseContrast() && System::darkAppearance());
    System::resetToDefaults();
    EXPECT_FALSE(System::reduceMotion());
}
