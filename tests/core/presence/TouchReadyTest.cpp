/*
 * Tests TouchReady, a mouse monitor that gives touch-subtype left-button events special handling.
 * A tap is held back and replayed as one click, a 0.5 second hold becomes a right-click, and a
 * drag past 8 points scrolls the enclosing scroll view or a web view instead of clicking. The
 * fixture builds a window with a flipped scroll view, holding a list and a slider, beside a web
 * view. It installs TouchReady::handle as the monitor on a virtual clock and delivers events
 * through touch(), which drains the run loop because replays are posted. Each outcome also writes
 * one line to a log file that the helpers read back.
 */
#include <gtest/gtest.h>

#include "core/TouchReady.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

using namespace murmelo;
using platform::AppEventType;
using platform::MouseEvent;
using platform::View;
namespace S = platform::WindowStyle;

namespace {

// Flushes buffered lines, reads the log file and splits it on newlines, dropping the first 21
// characters of each line (the time stamp and the space after it). A missing file gives an empty
// list.
std::vector<std::string> logLines() {
    TouchReady::flushLog();
    auto text = platform::Files::read(TouchReady::logPath());
    std::vector<std::string> out;
    if (!text) return out;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        std::string line = text->substr(start, end - start);
        out.push_back(line.size() > 21 ? line.substr(21) : line);  // without the time stamp
        start = end + 1;
    }
    return out;
}

// The names of the event types a view received, in arrival order.
std::vector<std::string> types(const View& v) {
    std::vector<std::string> out;
    for (const auto& e : v.received) out.push_back(platform::LocalEvents::typeName(e.type));
    return out;
}

}  // namespace

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::LocalEvents::reset();
        platform::ViewClasses::reset();
        // The gesture state is static, so it is reset both before and after each test.
        TouchReady::resetGestureForTesting();
        TouchReady::appName = "Murmelo";
        TouchReady::longPressMenus = TouchReady::dragScroll = true;
        // Only these four mouse types reach TouchReady, and the handler's result decides whether
        // the original event is delivered.
        platform::LocalEvents::addMouseMonitor(
            {AppEventType::leftMouseDown, AppEventType::leftMouseUp, AppEventType::leftMouseDragged, AppEventType::scrollWheel},
            [](const MouseEvent& e) { return TouchReady::handle(e); });

        window = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, 400, 300}, S::titled | S::closable);
        View* content = window->contentView();
        // The document is 1000 tall in a 300-tall frame, so clip Y ranges from 0 to 700.
        scrollView = &content->addSubview(
            std::make_unique<View>("NSScrollView", View::Kind::scrollView, platform::Rect{0, 0, 200, 300}));
        scrollView->documentHeight = 1000;
        scrollView->documentWidth = 200;
        scrollView->flippedDocument = true;
        // The list covers y 40 to 300 and the slider y 0 to 40, so touches at y 100 land in the
        // list and at y 20 on the slider; the web view covers x 200 to 400.
        list = &scrollView->addSubview(
            std::make_unique<View>("Murmelo.MurmeloList", View::Kind::plain, platform::Rect{0, 40, 200, 260}));
        slider = &scrollView->addSubview(
            std::make_unique<View>("NSSlider", View::Kind::control, platform::Rect{0, 0, 200, 40}));
        web = &content->addSubview(
            std::make_unique<View>("WKWebView", View::Kind::webView, platform::Rect{200, 0, 200, 300}));
        // The app is made active and the window key before any touch is sent.
        platform::Application::shared().setActivationPolicy(platform::ActivationPolicy::regular);
        platform::Application::shared().becomeActive();
        window->makeKeyAndOrderFront();
    }
    void TearDown() override {
        TouchReady::resetGestureForTesting();
        platform::LocalEvents::reset();
        window.reset();
    }

    // Sends one event with a fresh event number and, by default, the touch subtype. The result is
    // false when TouchReady swallowed the original event.
    bool touch(AppEventType t, double x, double y, int subtype = platform::EventSubtype::touch) {
        MouseEvent e;
        e.type = t;
        e.locationInWindow = {x, y};
        e.windowNumber = window->windowNumber();
        e.eventNumber = ++number;
        e.subtype = subtype;
        const bool delivered = platform::LocalEvents::deliverMouse(e);
        platform::RunLoop::main().drainPosted();  // replays come back on the next turn
        return delivered;
    }

    std::unique_ptr<platform::AppWindow> window;
    View *scrollView = nullptr, *list = nullptr, *slider = nullptr, *web = nullptr;
    int64_t number = 0;
};

TEST_F(TouchTest, TapIsOneNormalClick) {
    // The press is swallowed and nothing arrives yet. On lift the held press and the release are
    // replayed, and the press keeps event number 1.
    EXPECT_FALSE(touch(AppEventType::leftMouseDown, 50, 100));
    EXPECT_TRUE(list->received.empty());  // held back
    EXPECT_FALSE(touch(AppEventType::leftMouseUp, 52, 101));
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseUp"}));
    EXPECT_EQ(list->received[0].eventNumber, 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.tap view=MurmeloList window=key clicks=1"});
    platform::Clock::advance(1);
    EXPECT_EQ(types(*list).size(), 2u);  // no long press after the lift
}

TEST_F(TouchTest, SlopIsExactlyEightPoints) {
    touch(AppEventType::leftMouseDown, 50, 100);
    EXPECT_FALSE(touch(AppEventType::leftMouseDragged, 50, 108));  // exactly 8: still a tap
    touch(AppEventType::leftMouseUp, 50, 108);
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseUp"}));

    list->received.clear();
    TouchReady::dragScroll = false;  // so moving on becomes an ordinary drag
    touch(AppEventType::leftMouseDown, 50, 100);
    // 0.01 past the 8 point slop the touch becomes a drag, so the held press is replayed, followed
    // by the drag.
    touch(AppEventType::leftMouseDragged, 50, 108.01);
    platform::Clock::advance(1);  // the long-press timer stopped when the touch moved
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseDragged"}));
}

TEST_F(TouchTest, LongPressOpensTheContextMenuAndSwallowsTheRest) {
    touch(AppEventType::leftMouseDown, 50, 100);
    // The hold fires at exactly 0.5 seconds as a synthetic right press and release with click
    // count 1, numbered from 100001.
    platform::Clock::advance(0.49);
    EXPECT_TRUE(list->received.empty());
    platform::Clock::advance(0.01);
    ASSERT_EQ(types(*list), (std::vector<std::string>{"rightMouseDown", "rightMouseUp"}));
    EXPECT_EQ(list->received[0].eventNumber, 100001);
    EXPECT_EQ(list->received[1].clickCount, 1);
    // Once the menu has opened, the rest of the touch is swallowed.
    EXPECT_FALSE(touch(AppEventType::leftMouseDragged, 90, 160));
    EXPECT_FALSE(touch(AppEventType::leftMouseUp, 90, 160));
    EXPECT_EQ(list->received.size(), 2u);
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.longpress view=MurmeloList -> rightMouseDown"});
}

TEST_F(TouchTest, DragOnAListScrollsItWithinTheDocument) {
    touch(AppEventType::leftMouseDown, 50, 100);
    touch(AppEventType::leftMouseDragged, 50, 130);  // finger up 30 points
    EXPECT_DOUBLE_EQ(scrollView->clipY, 30);   // a flipped document follows the finger
    // Dragging to 1500 would push clip Y far past 1000 - 300 = 700, so it clamps there; the far
    // upward drag clamps at 0.
    touch(AppEventType::leftMouseDragged, 50, 1500);
    EXPECT_DOUBLE_EQ(scrollView->clipY, 700);  // stops at the document's edge
    touch(AppEventType::leftMouseDragged, 50, -2000);
    EXPECT_DOUBLE_EQ(scrollView->clipY, 0);
    EXPECT_FALSE(touch(AppEventType::leftMouseUp, 50, -2000));
    EXPECT_TRUE(list->received.empty());  // no click arrives in the list
    // The scroll view is told of its moved clip at least once per drag step.
    EXPECT_GE(scrollView->reflectScrolledCount, 3);
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.scroll view=MurmeloList"});
}

TEST_F(TouchTest, DragRightAfterARealWheelIsAnOrdinaryDrag) {
    // A real wheel event without the touch subtype passes through and marks recent wheel use.
    MouseEvent wheel;
    wheel.type = AppEventType::scrollWheel;
    wheel.windowNumber = window->windowNumber();
    wheel.eventNumber = 500;
    EXPECT_TRUE(platform::LocalEvents::deliverMouse(wheel));
    platform::Clock::advance(0.1);
    // Within 0.15 seconds of that wheel the drag is not scrolled. It is handed over as an ordinary
    // drag, with the held press replayed first.
    touch(AppEventType::leftMouseDown, 50, 100);
    touch(AppEventType::leftMouseDragged, 50, 130);
    EXPECT_DOUBLE_EQ(scrollView->clipY, 0);
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseDragged"}));
    EXPECT_TRUE(touch(AppEventType::leftMouseDragged, 50, 140));  // handed over: delivered unchanged
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.drag view=MurmeloList window=key"});

    // Past 0.15 s a drag scrolls again.
    platform::Clock::advance(0.2);
    // The lift ends the handed-over drag; the next touch comes more than 0.15 seconds after the
    // wheel and scrolls 30 again.
    touch(AppEventType::leftMouseUp, 50, 140);
    touch(AppEventType::leftMouseDown, 50, 100);
    touch(AppEventType::leftMouseDragged, 50, 130);
    EXPECT_DOUBLE_EQ(scrollView->clipY, 30);
}

TEST_F(TouchTest, DragOnAControlGoesToTheControl) {
    // The press lands on the slider, a control, so press and drag are replayed to it and the
    // scroll view stays still.
    touch(AppEventType::leftMouseDown, 50, 20);
    touch(AppEventType::leftMouseDragged, 80, 20);
    EXPECT_EQ(types(*slider), (std::vector<std::string>{"leftMouseDown", "leftMouseDragged"}));
    EXPECT_DOUBLE_EQ(scrollView->clipY, 0);
}

TEST_F(TouchTest, WebViewsScrollByWheelEventsWithPhases) {
    // The press on a web view runs one script in it.
    touch(AppEventType::leftMouseDown, 250, 100);
    EXPECT_EQ(web->evaluatedScripts.size(), 1u);
    // Each drag step becomes a synthetic wheel event: 20 down gives -20 with phase 1, and the next
    // step, 30.5 down and 0.5 left, gives -31 and -1 with phase 2. The lift adds a third event
    // with phase 4.
    touch(AppEventType::leftMouseDragged, 250, 120);
    touch(AppEventType::leftMouseDragged, 249.5, 150.5);
    touch(AppEventType::leftMouseUp, 249.5, 150.5);
    ASSERT_EQ(web->wheelEvents.size(), 3u);
    EXPECT_EQ(web->wheelEvents[0].scrollPhase, 1);
    EXPECT_EQ(web->wheelEvents[0].wheelDeltaY, -20);
    EXPECT_EQ(web->wheelEvents[1].scrollPhase, 2);
    EXPECT_EQ(web->wheelEvents[1].wheelDeltaY, -31);  // 30.5 rounds away from zero
    EXPECT_EQ(web->wheelEvents[1].wheelDeltaX, -1);
    EXPECT_EQ(web->wheelEvents[2].scrollPhase, 4);
    EXPECT_TRUE(web->wheelEvents[0].continuous);
    // No mouse events reach the web view itself.
    EXPECT_TRUE(web->received.empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.scroll view=WKWebView"});
}

TEST_F(TouchTest, MouseEventsPassAndOtherSubtypesAreLogged) {
    // Mouse-subtype events pass untouched and unlogged; another non-touch subtype passes too, but
    // its number is logged.
    EXPECT_TRUE(touch(AppEventType::leftMouseDown, 50, 100, platform::EventSubtype::mouse));
    EXPECT_TRUE(touch(AppEventType::leftMouseDown, 50, 100, platform::EventSubtype::tabletProximity));
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseDown"}));
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.other subtype=2"});
    MouseEvent rightDrag;
    rightDrag.type = AppEventType::rightMouseDragged;
    rightDrag.subtype = platform::EventSubtype::touch;
    // isTouch rejects a right-button drag even with the touch subtype. It accepts an other-button
    // release, and also the tablet point subtype; null is not a touch.
    EXPECT_FALSE(TouchReady::isTouch(&rightDrag));
    rightDrag.type = AppEventType::otherMouseUp;
    EXPECT_TRUE(TouchReady::isTouch(&rightDrag));
    rightDrag.subtype = platform::EventSubtype::tabletPoint;
    EXPECT_TRUE(TouchReady::isTouch(&rightDrag));
    EXPECT_FALSE(TouchReady::isTouch(nullptr));
}

TEST_F(TouchTest, WithBothFeaturesOffTouchesPassAndAreLogged) {
    // With both features off, touches are delivered as they are, but the press is still logged.
    TouchReady::longPressMenus = TouchReady::dragScroll = false;
    EXPECT_TRUE(touch(AppEventType::leftMouseDown, 50, 100));
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.down view=MurmeloList window=key"});
}

TEST_F(TouchTest, FirstTouchOnAWindowBehindIsAccepted) {
    // A small titled window in front takes key, leaving the test window behind it.
    platform::AppWindow front({0, 0, 50, 50}, S::titled);
    front.makeKeyAndOrderFront();  // our window is now behind
    MouseEvent click;
    click.type = AppEventType::leftMouseDown;
    click.locationInWindow = {50, 100};
    click.windowNumber = window->windowNumber();
    click.eventNumber = 900;
    platform::LocalEvents::deliverMouse(click);  // a mouse: the first click only brings the window forward
    EXPECT_TRUE(list->received.empty());
    // The front window is brought forward again, so the touch below also meets a window behind.
    front.makeKeyAndOrderFront();
    touch(AppEventType::leftMouseDown, 50, 100);
    touch(AppEventType::leftMouseUp, 50, 100);
    // The list's view class is replaced, and a touch on the window behind reaches the list as a
    // complete click.
    EXPECT_TRUE(platform::ViewClasses::isReplaced("Murmelo.MurmeloList"));
    EXPECT_EQ(types(*list), (std::vector<std::string>{"leftMouseDown", "leftMouseUp"}));
}

TEST_F(TouchTest, LogRateLimitAndRollover) {
    // A second drag line in the same second is dropped, while both tap lines are kept; after one
    // more second a drag line is written again.
    TouchReady::log("touch.drag view=A window=key");
    TouchReady::log("touch.drag view=B window=key");
    TouchReady::log("touch.tap view=A window=key clicks=1");
    TouchReady::log("touch.tap view=A window=key clicks=2");
    platform::Clock::advance(1.0);
    TouchReady::log("touch.drag view=C window=key");
    EXPECT_EQ(logLines(), (std::vector<std::string>{"touch.drag view=A window=key", "touch.tap view=A window=key clicks=1",
                                                    "touch.tap view=A window=key clicks=2",
                                                    "touch.drag view=C window=key"}));
    auto text = platform::Files::read(TouchReady::logPath());
    ASSERT_TRUE(text);
    // Each line starts with a 20-character UTC time stamp from the virtual clock, and the log sits
    // under Library/Logs in home.
    EXPECT_EQ(text->substr(0, 20), "2027-01-15T08:00:00Z");
    EXPECT_EQ(TouchReady::logPath(), platform::Paths::home() + "/Library/Logs/Murmelo/touch.log");

    // A file of 512001 bytes is rolled over on the next write, leaving only the new line.
    ASSERT_TRUE(platform::Files::atomicWrite(TouchReady::logPath(), std::string(512001, 'x')));
    TouchReady::log("touch.tap view=Z window=key clicks=1");
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.tap view=Z window=key clicks=1"});
}

TEST(TouchReadySanitize, KeepsLettersMarksNumbersUnderscoreAndHyphen) {
    // sanitize keeps letters, marks, digits, underscore and hyphen and drops spaces, punctuation
    // and symbols. Non-ASCII letters survive as their UTF-8 bytes, and a 60-character name is cut
    // to 48.
    EXPECT_EQ(TouchReady::sanitize("Murmelo"), "Murmelo");
    EXPECT_EQ(TouchReady::sanitize("My App: 2.0/beta_1-x!"), "MyApp20beta_1-x");
    EXPECT_EQ(TouchReady::sanitize("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), "Caf\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(TouchReady::sanitize(std::string(60, 'a')), std::string(48, 'a'));
}

TEST(TouchReadyInstall, OnceWithOneLine) {
    platform::Clock::useVirtual();
    platform::LocalEvents::reset();
    // Only the first install takes effect: one monitor, the first name and flags, and one install
    // line whose app name has the space removed.
    TouchReady::install("Mur melo", true, false);
    TouchReady::install("Other", false, true);
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 1u);
    EXPECT_EQ(TouchReady::appName, "Mur melo");
    EXPECT_FALSE(TouchReady::dragScroll);
    EXPECT_EQ(logLines(), std::vector<std::string>{"touch.install app=Murmelo longPress=true dragScroll=false"});
    // Removes the monitor so that later tests start without it.
    platform::LocalEvents::reset();
}
