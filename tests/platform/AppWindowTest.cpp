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
    auto token = NotificationCenter::defaultCenter().addObserver("", [&](const Notification& n) {
        if (n.name.rfind("NSWindow", 0) == 0) notices.push_back(n.name);
    });
    {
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
        a.delegateShouldClose = [](AppWindow&) { return false; };
        a.performClose();
        EXPECT_TRUE(a.isVisible());
        a.delegateShouldClose = nullptr;
        a.performClose();
        EXPECT_FALSE(a.isVisible());
        a.miniaturize();
        EXPECT_TRUE(a.isMiniaturized());
        AppWindow sheet({0, 0, 5, 5}, S::titled);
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
    EXPECT_TRUE(AppWindows::all().empty());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "NSWindowWillCloseNotification"), notices.end());
    EXPECT_NE(std::find(notices.begin(), notices.end(), "NSWindowDidMiniaturizeNotification"), notices.end());
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(AppWindowStandIn, HitTestingAndFirstClicks) {
    AppWindow w({0, 0, 100, 100}, S::titled);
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
    ViewClasses::setAnswer("Inner", true);
    w.resignKey();
    w.sendEvent(down);
    EXPECT_EQ(inner.received.size(), 1u);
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
    auto responder = Actions::addResponder([&](const std::string& a) { return a == "save:" && ++sent; });
    file->add(MenuItem::make("Save", "save:", "s"));
    auto top = MenuItem::make("File", "");
    top->submenu = file;
    menu->add(top);
    MainMenu::set(menu);
    EXPECT_TRUE(LocalEvents::deliverKey({std::string("s"), KeyMask::command, false, 0}));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(LocalEvents::keyLog().back(), "menu Save");
    EXPECT_TRUE(LocalEvents::deliverKey({std::string("s"), KeyMask::command | KeyMask::shift, false, 0}));
    EXPECT_EQ(LocalEvents::keyLog().back(), "window");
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
    LocalEvents::postEvent(e);
    EXPECT_EQ(seen, 0);
    RunLoop::main().drainPosted();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(w.contentView()->received.size(), 1u);
    Actions::removeResponder(responder);
    MainMenu::set(nullptr);
    LocalEvents::reset();
}
