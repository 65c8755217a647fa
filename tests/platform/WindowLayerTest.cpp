// The window facts popups rely on: levels, child windows that move and leave with their parent, key
// changes with their resign notice, "did resize", screens with visible frames, the pointer, and
// where a widget sits in screen space.
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/AccessibilityDisplay.h"
#include "platform/AppWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

using namespace platform;
namespace S = WindowStyle;

namespace {
// While alive, records every key, resign-key, resize and will-close notice from the default
// centre, paired with the window it names. It stops listening when destroyed.
struct Notices {
    std::vector<std::pair<std::string, const Window*>> seen;
    NotificationCenter::Token token;
    Notices() {
        token = NotificationCenter::defaultCenter().addObserver("", [this](const Notification& n) {
            // Key notices carry a Window and resize or close notices an AppWindow. Each is cast by
            // its kind, and all are stored as a window pointer so count can compare them with &a
            // or &parent.
            if (n.name == Window::didResignKeyNotification || n.name == Window::didBecomeKeyNotification)
                seen.push_back({n.name, n.objectAs<Window*>()});
            else if (n.name == AppWindow::didResizeNotification || n.name == AppWindow::willCloseNotification)
                seen.push_back({n.name, n.objectAs<AppWindow*>()});
        });
    }
    ~Notices() { NotificationCenter::defaultCenter().removeObserver(token); }
    // Counts exact name-and-window pairs, so the same notice from another window is not counted.
    size_t count(const std::string& name, const Window* w) const {
        return size_t(std::count(seen.begin(), seen.end(), std::make_pair(name, w)));
    }
};
}  // namespace

TEST(WindowLayer, KeyMovesWithOneResignNoticeFromTheWindowThatWasKey) {
    AppWindow a({0, 0, 100, 100}, S::titled), b({0, 0, 100, 100}, S::titled);
    Notices n;
    // Nothing was key before, so a's first key change has nothing to resign. b's change then posts
    // one resign for a and one become-key for b.
    a.makeKeyWindow();
    EXPECT_EQ(n.count(Window::didResignKeyNotification, &a), 0u) << "nothing was key before";
    b.makeKeyWindow();
    EXPECT_EQ(n.count(Window::didResignKeyNotification, &a), 1u);
    EXPECT_EQ(n.count(Window::didBecomeKeyNotification, &b), 1u);
    EXPECT_FALSE(b.isVisible()) << "making a window key does not order it front";
    b.makeKeyWindow();
    EXPECT_EQ(n.count(Window::didBecomeKeyNotification, &b), 1u) << "already key: no second notice";
    // Ordering out the key window resigns its key status, which posts one notice for b.
    b.orderOut();
    EXPECT_EQ(n.count(Window::didResignKeyNotification, &b), 1u);
    // a resigned when b became key, so this call must leave a's count at the 1 it already has.
    a.resignKey();
    EXPECT_EQ(n.count(Window::didResignKeyNotification, &a), 1u) << "a window that is not key posts nothing";
}

TEST(WindowLayer, ChildrenMoveWithTheParentAndLeaveWhenItCloses) {
    AppWindow parent({100, 100, 400, 300}, S::titled | S::closable);
    AppWindow child({150, 50, 200, 100}, S::borderless, true);
    // Setting the level on the child before adding it must survive the add.
    child.setLevel(101);
    EXPECT_EQ(child.level(), 101);
    parent.addChildWindow(child);
    child.orderFront();
    EXPECT_EQ(child.parentWindow(), &parent);
    ASSERT_EQ(parent.childWindows().size(), 1u);

    Notices n;
    // The origin moves by (+30, −10), so the child moves with it: 150+30=180 and 50−10=40. The
    // size is unchanged, so no resize notice is posted.
    parent.setFrame({130, 90, 400, 300});  // moved, same size
    EXPECT_DOUBLE_EQ(child.frame().x, 180);
    EXPECT_DOUBLE_EQ(child.frame().y, 40);
    EXPECT_EQ(n.count(AppWindow::didResizeNotification, &parent), 0u);
    // Only the width changes, from 400 to 500. That posts one resize notice, and the child stays
    // at x 180 because the origin did not move.
    parent.setFrame({130, 90, 500, 300});
    EXPECT_EQ(n.count(AppWindow::didResizeNotification, &parent), 1u);
    EXPECT_DOUBLE_EQ(child.frame().x, 180) << "a resize that keeps the origin leaves the child";

    // Closing the parent hides the child. The child stays in the parent's list until it is removed
    // explicitly.
    parent.close();
    EXPECT_FALSE(child.isVisible());
    parent.removeChildWindow(child);
    EXPECT_EQ(child.parentWindow(), nullptr);
    EXPECT_TRUE(parent.childWindows().empty());
}

// The child is destroyed inside the block while still attached. The parent's list must then be
// empty, not left holding the gone window.
TEST(WindowLayer, AChildThatGoesAwayLeavesItsParentsList) {
    AppWindow parent({0, 0, 100, 100}, S::titled);
    {
        AppWindow child({0, 0, 10, 10}, S::borderless, true);
        parent.addChildWindow(child);
    }
    EXPECT_TRUE(parent.childWindows().empty());
}

TEST(WindowLayer, ScreensAndPointerAreScripted) {
    // reset restores the scripted default of one main screen, whose visible frame is 874 high.
    Screens::reset();
    ASSERT_TRUE(Screens::mainScreen());
    EXPECT_DOUBLE_EQ(Screens::mainScreen()->visibleFrame.height, 874);
    auto screen = [](platform::Rect frame, platform::Rect visible, double scale) {
        platform::Screen s;
        s.frame = frame;
        s.visibleFrame = visible;
        s.backingScale = scale;
        return s;
    };
    Screens::set({screen({0, 0, 1000, 800}, {0, 70, 1000, 700}, 2), screen({1000, 0, 800, 600}, {1000, 0, 800, 575}, 1)});
    // The rect spans x 1500–1600, wholly on the second screen. The next rect spans 950–1050: 50 on
    // each screen, so the tie goes to the first.
    EXPECT_DOUBLE_EQ(Screens::containing({1500, 100, 100, 100})->frame.x, 1000);
    EXPECT_DOUBLE_EQ(Screens::containing({950, 100, 100, 100})->frame.x, 0) << "a tie goes to the first screen";
    // A rect touching no screen finds none.
    EXPECT_FALSE(Screens::containing({5000, 5000, 10, 10}));
    // With no screens set, there is no main screen either.
    Screens::set({});
    EXPECT_FALSE(Screens::mainScreen());
    Screens::setMouseLocation({12, 34});
    EXPECT_DOUBLE_EQ(Screens::mouseLocation().y, 34);
    // Both resets return the scripted screens and the reduce-motion flag to their defaults for
    // later cases.
    Screens::reset();
    AccessibilityDisplay::setReduceMotion(true);
    EXPECT_TRUE(AccessibilityDisplay::shouldReduceMotion());
    AccessibilityDisplay::reset();
    EXPECT_FALSE(AccessibilityDisplay::shouldReduceMotion());
}

// x is the window's 200 plus the control's 20, giving 220. The window's top edge is at
// 100+400=500; the control's top is 30 below it and its height is 40, so its bottom edge sits at
// 430.
TEST(WindowLayer, AWidgetsScreenRectFlipsQtsTopLeftIntoTheMacsBottomLeft) {
    AppWindow w({200, 100, 600, 400}, S::titled);
    QWidget top;
    top.resize(600, 400);
    auto* control = new QWidget(&top);
    control->setGeometry(20, 30, 200, 40);
    // Until the top widget is attached, no window holds the control and screenRect is empty.
    EXPECT_FALSE(WidgetWindows::screenRect(control)) << "not attached: in no window";
    WidgetWindows::attach(&top, &w);
    EXPECT_EQ(WidgetWindows::windowOf(control), &w);
    const auto r = WidgetWindows::screenRect(control);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 220);
    EXPECT_DOUBLE_EQ(r->y, 100 + 400 - 30 - 40);
    EXPECT_DOUBLE_EQ(r->width, 200);
    // A widget with no attached ancestor maps to no window.
    auto* orphan = new QWidget;
    EXPECT_EQ(WidgetWindows::windowOf(orphan), nullptr);
    delete orphan;
    // Detaching the top widget also unmaps its descendants.
    WidgetWindows::detach(&top);
    EXPECT_EQ(WidgetWindows::windowOf(control), nullptr);
}

#include <QImage>
#include <QPainter>

#include "platform/Symbols.h"

TEST(SymbolSet, KnownSymbolsDrawAndUnknownOnesAreBoxedAndRecorded) {
    Symbols::resetLog();
    EXPECT_TRUE(Symbols::has("chevron.right"));
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    // Renders one symbol into a clear 48×48 image and counts every pixel with any alpha. More than
    // 20 inked pixels counts as drawn.
    auto inked = [](const std::string& name) {
        QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        Symbols::draw(p, name, QRectF(0, 0, 48, 48), QColor(Qt::black), 3.0);
        p.end();
        int n = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) n += img.pixelColor(x, y).alpha() > 0;
        return n;
    };
    EXPECT_GT(inked("chevron.right"), 20);
    EXPECT_GT(inked("no.such.symbol"), 20) << "drawn as a box";
    inked("no.such.symbol");
    inked("other.gap");
    // no.such.symbol was drawn three times yet is listed once. Names appear in the order they were
    // first met.
    EXPECT_EQ(Symbols::unknownNames(), (std::vector<std::string>{"no.such.symbol", "other.gap"}));
}
