#include <gtest/gtest.h>

#include "platform/AppWindow.h"
#include "platform/LocalEvents.h"
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

using namespace platform;
namespace S = WindowStyle;

TEST(AppWindowStandIn, ListKeyCloseSheetsAndNotices) {
    std::vector<std::string> notices;
    // The observer is registered with an empty name, and all the notices it collects here are kept
    // only when they start with NSWindow.
    auto token = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
        if (n.name.rfind("NSWindow", 0) == 0) notices.push_back(n.name);
    });
    {
        // Only a has a close button; b lacks closable, so performClose on b beeps and leaves it
        // open.
        AppWindow a({0, 0, 10, 10}, S::titled | S::closable);
        AppWindow b({0, 0, 10, 10}, S::titled);
        EXPECT_EQ(AppWindows::all().size(), 2u);
        a.makeKeyAndOrderFront();
        b.makeKeyAndOrderFront();
        EXPECT_EQ(AppWindows::keyWindow(), &b);
        EXPECT_FALSE(a.isKey());
        b.performClose();  // no close button: a beep, still open
        EXPECT_TRUE(b.isVisible());
        EXPECT_EQ(b.effects.back(), "beep");
        // A delegate that answers false vetoes the close; once it is cleared, the close goes
        // through.
        a.delegateShouldClose = [](AppWindow&) { return false; };
        a.performClose();
        EXPECT_TRUE(a.isVisible());
        a.delegateShouldClose = nullptr;
        a.performClose();
        EXPECT_FALSE(a.isVisible());
        a.miniaturize();
        EXPECT_TRUE(a.isMiniaturized());
        AppWindow sheet({0, 0, 5, 5}, S::titled);
        // A sheet records its parent and takes key status; ending it hides it and leaves the
        // return code on the parent.
        b.beginSheet(sheet);
        EXPECT_EQ(sheet.sheetParent(), &b);
        EXPECT_EQ(AppWindows::keyWindow(), &sheet);
        b.endSheet(sheet, 0);
        EXPECT_EQ(b.sheetReturnCode(), 0);
        EXPECT_FALSE(sheet.isVisible());
        AppWindows::runModal(b);
        EXPECT_EQ(AppWindows::modalWindow(), &b);
        AppWindows::stopModal();
    }
    // The windows were destroyed at the end of the block, and destruction removes each from
    // AppWindows.
    EXPECT_TRUE(AppWindows::all().empty());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "NSWindowWillCloseNotification"), notices.end());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "NSWindowDidMiniaturizeNotification"), notices.end());
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(AppWindowStandIn, HitTestingAndFirstClicks) {
    AppWindow w({0, 0, 100, 100}, S::titled);
    // Frames are relative to the parent: Inner at 5,5 inside Box at 10,10 covers window points 15
    // to 25, so 20,20 hits Inner, 40,40 only Box, and 200,40 nothing.
    View& box = w.contentView()->addSubview(std::make_unique<View>("Box", View::Kind::plain, Rect{10, 10, 50, 50}));
    View& inner = box.addSubview(std::make_unique<View>("Inner", View::Kind::control, Rect{5, 5, 10, 10}));
    EXPECT_EQ(w.contentView()->hitTest({20, 20}), &inner);
    EXPECT_EQ(w.contentView()->hitTest({40, 40}), &box);
    EXPECT_EQ(w.contentView()->hitTest({200, 40}), nullptr);
    MouseEvent down;
    down.windowNumber = w.windowNumber();
    down.locationInWindow = {20, 20};
    w.sendEvent(down);  // not key: the first click is taken by the window
    EXPECT_TRUE(inner.received.empty());
    ViewClasses::reset();
    // Once the answer for Inner is true, a click on the non-key window reaches Inner; resignKey
    // makes the next click a first click again.
    ViewClasses::setAnswer("Inner", true);
    w.resignKey();
    w.sendEvent(down);
    EXPECT_EQ(inner.received.size(), 1u);
    // A replacement that always answers false puts the first click back with the window, so
    // Inner's count stays 1.
    ViewClasses::replace("Inner", [](const MouseEvent&, const ViewClasses::Answer&) { return false; });
    w.resignKey();
    w.sendEvent(down);
    EXPECT_EQ(inner.received.size(), 1u);
    ViewClasses::reset();
}

TEST(LocalEventsStandIn, MonitorsMenusAndPostedEvents) {
    LocalEvents::reset();
    auto menu = std::make_shared<Menu>();
    auto file = std::make_shared<Menu>("File");
    int sent = 0;
    // The responder handles only "save:" and counts each time it does.
    auto responder = Actions::addResponder([&](const std::string& a) { return a == "save:" && ++sent; });
    file->add(MenuItem::make("Save", "save:", "s"));
    auto top = MenuItem::make("File", "");
    top->submenu = file;
    menu->add(top);
    MainMenu::set(menu);
    // Command-S matches Save's key equivalent, so the menu sends its action; with shift added
    // nothing in the menu matches and the key goes to the window.
    EXPECT_TRUE(LocalEvents::deliverKey({std::string("s"), KeyMask::command, false, 0}));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(LocalEvents::keyLog().back(), "menu Save");
    EXPECT_TRUE(LocalEvents::deliverKey({std::string("s"), KeyMask::command | KeyMask::shift, false, 0}));
    EXPECT_EQ(LocalEvents::keyLog().back(), "window");
    // A monitor that returns nullopt swallows the key: deliverKey answers false and the menu
    // action is not sent again.
    LocalEvents::addKeyDownMonitor([](const AppKeyEvent&) { return std::nullopt; });
    EXPECT_FALSE(LocalEvents::deliverKey({std::string("s"), KeyMask::command, false, 0}));
    EXPECT_EQ(sent, 1);

    AppWindow w({0, 0, 100, 100}, S::titled);
    w.makeKeyAndOrderFront();
    MouseEvent e;
    e.windowNumber = w.windowNumber();
    e.type = AppEventType::leftMouseUp;
    int seen = 0;
    LocalEvents::addMouseMonitor({AppEventType::leftMouseUp}, [&](const MouseEvent& m) {
        ++seen;
        return std::optional<MouseEvent>(m);
    });
    // A posted event waits on the main run loop; monitors and the window see it only when the
    // queue is drained.
    LocalEvents::postEvent(e);
    EXPECT_EQ(seen, 0);
    RunLoop::main().drainPosted();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(w.contentView()->received.size(), 1u);
    Actions::removeResponder(responder);
    MainMenu::set(nullptr);
    LocalEvents::reset();
}

TEST(LocalEventsStandIn, TheCurrentEventIsTheOneBeingHandedOnAndNoneBetween) {
    LocalEvents::reset();
    AppWindow w({0, 0, 100, 100}, S::titled);
    // No event is current outside a delivery, before or after it.
    EXPECT_FALSE(LocalEvents::currentEvent());
    std::vector<std::optional<LocalEvents::CurrentEvent>> seen;
    LocalEvents::addKeyDownMonitor([&](const AppKeyEvent& e) {
        seen.push_back(LocalEvents::currentEvent());
        // A nested delivery stands in front and gives the outer event back when it ends.
        MouseEvent inner;
        inner.type = AppEventType::rightMouseDown;
        LocalEvents::deliverMouse(inner);
        seen.push_back(LocalEvents::currentEvent());
        return std::optional<AppKeyEvent>(e);
    });
    LocalEvents::addMouseMonitor({AppEventType::rightMouseDown}, [&](const MouseEvent& e) {
        seen.push_back(LocalEvents::currentEvent());
        return std::optional<MouseEvent>(e);
    });
    AppKeyEvent key;
    key.windowNumber = w.windowNumber();
    // The outer key shows first, the nested right-click with the default window number 0 shows
    // inside, and the key comes back once the nested delivery ends.
    LocalEvents::deliverKey(key);
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_TRUE(seen[0] && seen[1] && seen[2]);
    EXPECT_EQ(seen[0]->type, AppEventType::keyDown);
    EXPECT_EQ(seen[0]->windowNumber, w.windowNumber());
    EXPECT_EQ(seen[1]->type, AppEventType::rightMouseDown);
    EXPECT_EQ(seen[1]->windowNumber, 0);
    EXPECT_EQ(seen[2]->type, AppEventType::keyDown);
    EXPECT_FALSE(LocalEvents::currentEvent());
    LocalEvents::reset();
}

namespace {
// A window class that refuses key status, as a panel class may.
class Refusing : public AppWindow {
public:
    using AppWindow::AppWindow;
    // Key status follows takes, which starts false; canBecomeMain is always false.
    bool canBecomeKey() const override { return takes; }
    bool canBecomeMain() const override { return false; }
    bool takes = false;
};
}  // namespace

TEST(AppWindowStandIn, AWindowThatRefusesKeyLeavesTheKeyWindowAlone) {
    AppWindow main({0, 0, 100, 100}, S::titled);
    main.makeKeyAndOrderFront();
    Refusing panel({0, 0, 50, 50}, S::nonactivatingPanel, true);
    int becameMain = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        AppWindow::didBecomeMainNotification, [&](const Notification&) { ++becameMain; });
    // Each way of asking for key status is refused alike, and the main window stays key
    // throughout.
    for (auto ask : {+[](Refusing& p) { p.makeKeyAndOrderFront(); }, +[](Refusing& p) { p.makeKeyWindow(); },
                     +[](Refusing& p) { p.makeKey(); }}) {
        ask(panel);
        EXPECT_FALSE(panel.isKey());
        EXPECT_TRUE(main.isKey());
        EXPECT_EQ(AppWindows::keyWindow(), &main);
    }
    EXPECT_TRUE(panel.isVisible()) << "ordered front all the same";
    panel.takes = true;
    // Once takes is true, the panel becomes key and the main window loses it, yet no
    // did-become-main notice is posted.
    panel.makeKeyAndOrderFront();
    EXPECT_TRUE(panel.isKey());
    EXPECT_FALSE(main.isKey());
    EXPECT_EQ(becameMain, 0) << "a window that cannot become main never says it did";
    NotificationCenter::defaultCenter().removeObserver(token);
}
