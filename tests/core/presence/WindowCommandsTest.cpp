/*
 * Tests the Command-W and Command-Q rules, first as pure functions and then through a key-down
 * monitor acting on simulated windows, menus and modal sessions. The pure tests check three
 * things: how characters and modifier flags map to a key, when a menu item counts, and which
 * action follows from the key, the menu, the front window kind and the modal state. The fixture
 * resets the simulated event, window and action state. It then installs a delegate that refuses
 * termination and counts requests, rebuilds the main menu, and adds a monitor that passes each
 * delivered key to QMWindowCommands::handle. Each fixture test delivers keys with cmd and reads
 * the key log to see whether the menu, the monitor or the window took the event.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/AppPresence.h"
#include "core/QMWindowCommands.h"
#include "platform/Application.h"
#include "platform/LocalEvents.h"

using namespace murmelo;
using namespace murmelo::QMWindowCommandRule;
using platform::AppWindow;
namespace S = platform::WindowStyle;

// Only one exact character with Command counts, and Caps Lock, Function and numeric-pad bits are
// ignored. Adding Shift or Control, using Option without Command, or giving no string, two
// characters or another letter all give Key::other.
TEST(WindowCommandRule, KeysFromCharactersAndModifiers) {
    struct Case {
        std::optional<std::string> chars;
        uint64_t flags;
        Key key;
    } cases[] = {
        {"w", kCommand, Key::closeWindow},
        {"W", kCommand | (1ull << 16), Key::closeWindow},  // Caps Lock does not matter
        {"q", kCommand | (1ull << 23) | (1ull << 21), Key::quit},  // nor Function and the numeric pad
        {"w", kCommand | kShift, Key::other},
        {"w", kCommand | kControl, Key::other},
        {"w", kOption, Key::other},
        {std::nullopt, kCommand, Key::other},
        {"ww", kCommand, Key::other},
        {"e", kCommand, Key::other},
    };
    // Streaming the characters and flags names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(key(c.chars, c.flags), c.key) << c.chars.value_or("(none)") << " " << c.flags;
}

// In these cases a menu item is ignored only when the first argument is true and the second is
// false. An unknown second value (nullopt) still counts.
TEST(WindowCommandRule, MenuItemsCount) {
    EXPECT_FALSE(itemCounts(true, false));
    EXPECT_TRUE(itemCounts(true, true));
    EXPECT_TRUE(itemCounts(true, std::nullopt));
    EXPECT_TRUE(itemCounts(false, false));
}

// In these rows a non-command key, or a menu that handles the key, passes through. Otherwise a
// modal session dismisses the modal on close and swallows quit, quit outside one quits, and close
// acts by the front window's kind, with nothing in front swallowed.
TEST(WindowCommandRule, DecisionTable) {
    struct Row {
        Key key;
        bool menu, modal;
        Front front;
        Action action;
    } rows[] = {
        {Key::other, false, true, Front::sheet, Action::passThrough},
        {Key::closeWindow, true, true, Front::window, Action::passThrough},
        {Key::quit, true, false, Front::none, Action::passThrough},
        {Key::closeWindow, false, true, Front::popover, Action::dismissModal},
        {Key::quit, false, true, Front::window, Action::swallow},
        {Key::quit, false, false, Front::sheet, Action::quit},
        {Key::closeWindow, false, false, Front::none, Action::swallow},
        {Key::closeWindow, false, false, Front::popover, Action::dismissPopover},
        {Key::closeWindow, false, false, Front::sheet, Action::dismissSheet},
        {Key::closeWindow, false, false, Front::window, Action::closeWindow},
    };
    // Comparing name() results makes a mismatch print readable action names rather than raw enum
    // values.
    for (const auto& r : rows)
        EXPECT_EQ(name(action(r.key, r.menu, r.front, r.modal)), name(r.action))
            << int(r.key) << r.menu << r.modal << int(r.front);
}

namespace {
// Counts termination requests and refuses each one, so a Command-Q that reaches the application
// shows up in asked without the application terminating.
class RefusingDelegate : public platform::ApplicationDelegate {
public:
    int asked = 0;
    bool applicationShouldTerminate() override {
        ++asked;
        return false;
    }
};
}  // namespace

class WindowCommands : public ::testing::Test {
protected:
    // MainMenu is cleared before installMainMenu so each test starts from the freshly installed
    // menu, which dropMenuItem may then edit. The monitor is added last, after all resets.
    void SetUp() override {
        platform::LocalEvents::reset();
        platform::AppWindows::reset();
        platform::Actions::reset();
        delegate = std::make_shared<RefusingDelegate>();
        platform::Application::shared().setDelegate(delegate);
        platform::MainMenu::set(nullptr);
        AppPresence::shared().installMainMenu();
        // The monitor state lives for the process; tests reinstall after the reset above.
        monitor = platform::LocalEvents::addKeyDownMonitor(
            [](const platform::AppKeyEvent& e) { return QMWindowCommands::handle(e); });
    }
    // Detaching the delegate stops this test's RefusingDelegate from answering later, and the
    // reset removes this test's monitor.
    void TearDown() override {
        platform::Application::shared().setDelegate(nullptr);
        platform::LocalEvents::reset();
    }
    // Delivers the characters with Command held and returns the delivery result. In these tests it
    // is false when the monitor consumed the key and true when the key went on to the menu.
    static bool cmd(const char* c, bool repeat = false) {
        return platform::LocalEvents::deliverKey({std::string(c), kCommand, repeat, 0});
    }
    // The last log entry names who took the most recent key, such as "menu Close", "consumed" or
    // "window". It needs at least one delivered key.
    static std::string lastKey() { return platform::LocalEvents::keyLog().back(); }
    // Removes every item titled item from each top-level submenu titled menuTitle, so the key is
    // no longer claimed by the menu. A main menu must be set.
    static void dropMenuItem(const std::string& menuTitle, const std::string& item) {
        for (auto& top : platform::MainMenu::get()->items())
            if (top->submenu && top->submenu->title() == menuTitle) {
                auto& items = top->submenu->items();
                items.erase(std::remove_if(items.begin(), items.end(), [&](auto& i) { return i->title == item; }),
                            items.end());
            }
    }
    std::shared_ptr<RefusingDelegate> delegate;
    uint64_t monitor = 0;
};

// With a closable window, the menu's Close item takes Command-W: the key passes through, the log
// names the menu item, and the window records a close.
TEST_F(WindowCommands, ClosableWindowIsLeftToTheMenu) {
    AppWindow w({0, 0, 100, 100}, S::titled | S::closable);
    w.makeKeyAndOrderFront();
    EXPECT_TRUE(cmd("w"));
    EXPECT_EQ(lastKey(), "menu Close");
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.effects.back(), "close");
}

// A window without a close button gets no menu Close, so the monitor handles it and asks
// delegateShouldClose on every press. The window stays open while the delegate refuses or the
// first responder will not resign. It is then closed directly, never through performClose, with
// isReleasedWhenClosed false.
TEST_F(WindowCommands, WindowWithoutCloseButtonIsClosedByTheMonitorAfterAskingItsDelegate) {
    AppWindow w({0, 0, 100, 100}, S::titled);
    bool allow = false;
    int asked = 0;
    w.delegateShouldClose = [&](AppWindow&) { return ++asked, allow; };
    w.makeKeyAndOrderFront();
    EXPECT_FALSE(cmd("w"));
    EXPECT_EQ(lastKey(), "consumed");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.isVisible());
    allow = true;
    w.firstResponderResigns = false;  // editing that will not end keeps it open too
    cmd("w");
    EXPECT_TRUE(w.isVisible());
    w.firstResponderResigns = true;
    cmd("w");
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isReleasedWhenClosed());
    EXPECT_EQ(std::count(w.effects.begin(), w.effects.end(), "performClose"), 0);
}

// A sheet in front is first offered a cancel through its responder chain. Only when no responder
// takes it is the sheet ended, with return code 0 and the parent still visible.
TEST_F(WindowCommands, SheetsAskTheResponderChainFirst) {
    AppWindow parent({0, 0, 300, 300}, S::titled | S::closable);
    AppWindow sheet({0, 0, 200, 100}, S::titled);
    parent.makeKeyAndOrderFront();
    parent.beginSheet(sheet);
    bool taken = true;
    sheet.cancelOperation = [&] { return taken; };
    cmd("w");
    EXPECT_TRUE(sheet.isVisible());  // a responder took the cancel
    taken = false;
    cmd("w");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(parent.sheetReturnCode(), 0);
    EXPECT_TRUE(parent.isVisible());
}

// A borderless window with the popover class name is classed as a popover and ordered out. Giving
// it a performClose override makes the kind check treat it as an ordinary window.
TEST_F(WindowCommands, PopoverIsOrderedOut) {
    AppWindow pop({0, 0, 200, 100}, S::borderless, true, "_NSPopoverWindow");
    pop.makeKeyAndOrderFront();
    EXPECT_EQ(QMWindowCommands::kind(&pop), Front::popover);
    cmd("w");
    EXPECT_FALSE(pop.isVisible());
    EXPECT_EQ(pop.effects.back(), "orderOut");
    pop.performCloseOverride = [](AppWindow& w) { w.orderOut(); };
    EXPECT_EQ(QMWindowCommands::kind(&pop), Front::window);  // its own close behaviour wins
}

// In a modal session Command-W clicks an enabled button whose key equivalent is Escape, skipping
// the disabled one. Command-Q, with the quit item removed, is swallowed during the session and
// reaches the refusing delegate only after stopModal.
TEST_F(WindowCommands, ModalDialogsAreDismissedByTheirEscapeButtonAndNeverQuit) {
    AppWindow dialog({0, 0, 200, 100}, S::titled);
    auto& box = dialog.contentView()->addSubview(
        std::make_unique<platform::View>("NSView", platform::View::Kind::plain, platform::Rect{0, 0, 200, 100}));
    auto& disabled = box.addSubview(
        std::make_unique<platform::View>("NSButton", platform::View::Kind::control, platform::Rect{0, 0, 50, 20}));
    disabled.isButton = true;
    disabled.keyEquivalent = "\x1b";
    disabled.enabled = false;
    auto& cancel = box.addSubview(
        std::make_unique<platform::View>("NSButton", platform::View::Kind::control, platform::Rect{60, 0, 50, 20}));
    cancel.isButton = true;
    cancel.keyEquivalent = "\x1b";
    platform::AppWindows::runModal(dialog);
    cmd("w");
    EXPECT_EQ(cancel.clicks, 1);
    EXPECT_EQ(disabled.clicks, 0);
    cancel.enabled = false;
    EXPECT_FALSE(cmd("w"));  // nothing to press: consumed, nothing happens
    EXPECT_TRUE(dialog.isVisible());

    // Removing the quit item sends Command-Q past the menu check to the monitor's own rule.
    dropMenuItem("Murmelo", "Quit Murmelo");
    EXPECT_FALSE(cmd("q"));
    EXPECT_EQ(delegate->asked, 0);
    platform::AppWindows::stopModal();
    EXPECT_FALSE(cmd("q"));
    EXPECT_EQ(delegate->asked, 1);
}

// With the Close item removed and no window open, Command-W is consumed rather than passed on.
// With two windows, the first press closes the front window b and the repeated presses are
// ignored, so a stays visible.
TEST_F(WindowCommands, NoWindowNoMenuItemIsSwallowedAndRepeatsActOnce) {
    dropMenuItem("Window", "Close");
    EXPECT_FALSE(cmd("w"));
    EXPECT_EQ(lastKey(), "consumed");

    AppWindow a({0, 0, 10, 10}, S::titled), b({0, 0, 10, 10}, S::titled);
    a.makeKeyAndOrderFront();
    b.makeKeyAndOrderFront();
    cmd("w");
    cmd("w", true);
    cmd("w", true);
    EXPECT_FALSE(b.isVisible());
    EXPECT_TRUE(a.isVisible());
}

// The submenu starts empty and is filled only in menuNeedsUpdate, so menuHandles must run that
// update before searching, because the Close Tab item with key equivalent w exists only
// afterwards. A quit search finds nothing, and a null menu never handles.
TEST_F(WindowCommands, MenuBuiltOnDemandIsFilledBeforeTheSearch) {
    struct Filler : platform::MenuTarget {
        bool perform(const std::string&, platform::MenuItem&) override { return false; }
        bool respondsToMenuNeedsUpdate() const override { return true; }
        void menuNeedsUpdate(platform::Menu& m) override {
            // Fills only an empty menu, so repeated updates add no duplicate items.
            if (m.items().empty()) m.add(platform::MenuItem::make("Close Tab", "closeTab:", "w"));
        }
    };
    auto main = std::make_shared<platform::Menu>();
    auto lazy = std::make_shared<platform::Menu>("File");
    lazy->setDelegate(std::make_shared<Filler>());
    auto top = platform::MenuItem::make("File", "");
    top->submenu = lazy;
    main->add(top);
    AppWindow w({0, 0, 10, 10}, S::titled);
    EXPECT_TRUE(QMWindowCommands::menuHandles(Key::closeWindow, main, &w));
    EXPECT_FALSE(QMWindowCommands::menuHandles(Key::quit, main, &w));
    EXPECT_FALSE(QMWindowCommands::menuHandles(Key::closeWindow, nullptr, &w));
}

// After the reset, install's monitor is the only one, and a second install adds none. With no main
// menu, a key delivered from another thread is left to the window and the window stays, while the
// same key on the main thread closes it.
TEST_F(WindowCommands, InstallOnceAndOffMainThreadEventsPassUntouched) {
    platform::LocalEvents::reset();  // only this test installs the process's monitor
    QMWindowCommands::install();
    QMWindowCommands::install();
    EXPECT_TRUE(QMWindowCommands::installed());
    EXPECT_EQ(platform::LocalEvents::monitorCount(), 1u);
    platform::MainMenu::set(nullptr);
    AppWindow w({0, 0, 10, 10}, S::titled);
    w.makeKeyAndOrderFront();
    // The thread is joined before the checks so the delivery has finished.
    std::thread t([] { platform::LocalEvents::deliverKey({std::string("w"), kCommand, false, 0}); });
    t.join();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(lastKey(), "window");
    cmd("w");
    EXPECT_FALSE(w.isVisible());
}
