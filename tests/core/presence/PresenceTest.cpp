/*
 * Tests the app's presence behaviour: the pure PresenceRules, AppPresence driving the platform
 * layer (defaults store, activation policy, windows, notifications, virtual clock, run loop), its
 * menus and their Qt conversion, and ReopenGate. The fixture resets the shared platform state and
 * routes PersonGate::isActive to a test flag. Each test therefore starts from a regular, inactive
 * app with no main menu and with log lines captured. TearDown restores the real activation query
 * and drains posted work, so nothing leaks into the next test. Several tests use
 * AppPresence::shared(), so a choice they set persists unless it is reset.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/AppPresence.h"
#include "core/PersonGate.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

using namespace murmelo;
using platform::ActivationPolicy;
using platform::AppWindow;
namespace S = platform::WindowStyle;

TEST(PresenceRules, ResolveAndPolicyAndReopen) {
    using R = PresenceRules::Resolved;
    // Compares only the two fields under test: the resolved choice and whether the marker must be
    // written.
    auto same = [](R a, R b) { return a.choice == b.choice && a.writeMarker == b.writeMarker; };
    // A stored 1 with the flag false resolves to menuBar and asks for the marker to be written;
    // with the flag true the same 1 stays dockOnly. Missing or unknown values (nullopt, 5) give
    // menuBar and write nothing.
    EXPECT_TRUE(same(PresenceRules::resolve(1, false), R{PresenceChoice::menuBar, true}));
    EXPECT_TRUE(same(PresenceRules::resolve(1, true), R{PresenceChoice::dockOnly, false}));
    EXPECT_TRUE(same(PresenceRules::resolve(std::nullopt, true), R{PresenceChoice::menuBar, false}));
    EXPECT_TRUE(same(PresenceRules::resolve(5, true), R{PresenceChoice::menuBar, false}));
    // menuBar wants the regular policy only while at least one counted window exists; dockOnly
    // wants it even with zero windows.
    EXPECT_FALSE(PresenceRules::wantsRegular(PresenceChoice::menuBar, 0));
    EXPECT_TRUE(PresenceRules::wantsRegular(PresenceChoice::menuBar, 1));
    EXPECT_TRUE(PresenceRules::wantsRegular(PresenceChoice::dockOnly, 0));
    // Reopen is refused below 30 seconds unless the second argument is true: 29.9 fails and
    // exactly 30 passes.
    EXPECT_FALSE(PresenceRules::acceptsReopen(29.9, false));
    EXPECT_TRUE(PresenceRules::acceptsReopen(30, false));
    EXPECT_TRUE(PresenceRules::acceptsReopen(1, true));
    // Raw 1 decodes to dockOnly and 2 to no value, so unknown stored integers never become a
    // choice.
    EXPECT_EQ(presenceChoiceFromRaw(1), PresenceChoice::dockOnly);
    EXPECT_FALSE(presenceChoiceFromRaw(2));
}

class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::AppWindows::reset();
        platform::Application::shared().setActivationPolicy(ActivationPolicy::regular);
        platform::Application::shared().resignActive();
        platform::MainMenu::set(nullptr);
        platform::Log::startCapture();
        // The gate reads the fixture's flag, so tests decide whether a person is present without
        // changing the application's own active state.
        PersonGate::isActive = [this] { return active; };
    }
    void TearDown() override {
        platform::Log::stopCapture();
        // The gate is a static shared by every test, so it is restored to the application's real
        // active state.
        PersonGate::isActive = [] { return platform::Application::shared().isActive(); };
        platform::RunLoop::main().drainPosted();
    }
    static platform::Defaults& store() { return platform::Defaults::standard(); }
    bool active = false;
};

TEST_F(PresenceTest, FirstCreationForgetsAnOlderDockChoiceOnce) {
    // A stored 1 without the marker is treated as stale. The first AppPresence shows menuBar,
    // resets the value to 0 and sets the marker.
    store().setInteger("appPresence", 1);
    {
        AppPresence p;
        EXPECT_EQ(p.choice(), PresenceChoice::menuBar);
    }
    EXPECT_EQ(store().integer("appPresence"), 0);
    EXPECT_EQ(store().boolean("appPresenceDockDefault20261018"), true);
    // With the marker now set, the same stored 1 is honoured as dockOnly.
    store().setInteger("appPresence", 1);
    EXPECT_EQ(AppPresence().choice(), PresenceChoice::dockOnly);
    // A string where an integer is expected reads as no value, which resolves to menuBar.
    store().setString("appPresence", "1");  // not an integer
    EXPECT_EQ(AppPresence().choice(), PresenceChoice::menuBar);
    EXPECT_EQ(AppPresence().appName, "Murmelo");
}

TEST_F(PresenceTest, PolicyFollowsChoiceAndTitledWindows) {
    AppPresence p;
    auto& app = platform::Application::shared();
    // With menuBar and no windows the app becomes accessory. Each switch into accessory adds one
    // disableSecureEventInput call (1 here, 2 at the end), while repeats and switches to regular
    // add none.
    p.applyPolicy();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(platform::AppWindows::disableSecureEventInputCalls(), 1);

    // Neither a titled window built with the third argument true nor a borderless window counts
    // toward the regular policy.
    AppWindow panel({0, 0, 100, 100}, S::titled, true);
    panel.orderFront();
    AppWindow untitled({0, 0, 100, 100}, S::borderless);
    untitled.orderFront();
    p.applyPolicy();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(platform::AppWindows::disableSecureEventInputCalls(), 1);  // the same policy again calls nothing

    {
        // A titled, closable window counts even while it is miniaturized.
        AppWindow titled({0, 0, 100, 100}, S::titled | S::closable);
        titled.miniaturize();
        p.applyPolicy();
        EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
        EXPECT_EQ(platform::AppWindows::disableSecureEventInputCalls(), 1);
        // While the app is hidden, closing the last counted window leaves the policy alone. After
        // unhiding and the window's scope ending, the next apply returns to accessory.
        platform::AppWindows::setHidden(true);
        titled.close();
        p.applyPolicy();
        EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);  // hidden: unchanged
        platform::AppWindows::setHidden(false);
    }
    p.applyPolicy();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(platform::AppWindows::disableSecureEventInputCalls(), 2);
}

TEST_F(PresenceTest, SetWritesNotifiesOnceAndIgnoresTheSameChoice) {
    AppPresence p;
    // Records every value passed to the status-item hook.
    std::vector<bool> hook;
    p.setStatusItemVisible = [&](bool v) { hook.push_back(v); };
    int posted = 0, observed = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kAppPresenceChanged, [&](const platform::Notification&) { ++posted; });
    p.observe([&] { ++observed; });
    // Setting the current choice again posts nothing and leaves the hook untouched.
    p.set(PresenceChoice::menuBar);
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(hook.empty());
    // Removing the stored value lets the check below show that set writes the new choice back as
    // 1.
    store().remove("appPresence");
    // A real change notifies once through the notification center and once through observe. It
    // also hides the status item, stores 1, and makes the app regular, because dockOnly wants that
    // with zero windows.
    p.set(PresenceChoice::dockOnly);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(hook, std::vector<bool>{false});
    EXPECT_EQ(store().integer("appPresence"), 1);
    EXPECT_EQ(platform::Application::shared().activationPolicy(), ActivationPolicy::regular);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(PresenceTest, ReopenInsideTheLoginRaceOpensNothing) {
    // Ten virtual seconds in, the reopen falls inside the 30 second window, so while the person is
    // inactive it is only logged.
    platform::Clock::useVirtual();
    AppPresence p;
    int opened = 0;
    p.openMainWindow = [&] { ++opened; };
    platform::Clock::advance(10);
    p.reopen();
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"AppPresence: reopen ignored inside the 30s login race"});
    // Once the gate reports active, reopen opens the window even inside that window, as
    // acceptsReopen(1, true) allows.
    active = true;
    p.reopen();
    EXPECT_EQ(opened, 1);
}

TEST_F(PresenceTest, ReopenLaterWaitsForTheActivation) {
    platform::Clock::useVirtual();
    AppPresence p;
    int opened = 0;
    p.openMainWindow = [&] { ++opened; };
    // Past 30 seconds but still inactive, reopen waits. The window opens only when activation
    // arrives and the posted work is drained.
    platform::Clock::advance(40);
    p.reopen();
    platform::Clock::advance(1.0);
    platform::Application::shared().becomeActive();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(opened, 1);
    platform::Clock::advance(1.0);  // the one-shot finds the wait settled
    EXPECT_TRUE(platform::Log::captured().empty());

    // A second reopen gets no activation within 1.5 seconds, so the wait gives up with a log line,
    // and a later activation opens nothing.
    platform::Application::shared().resignActive();
    p.reopen();
    platform::Clock::advance(1.5);
    EXPECT_EQ(platform::Log::captured(), std::vector<std::string>{"AppPresence: background reopen, no window"});
    platform::Clock::advance(0.5);
    platform::Application::shared().becomeActive();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(opened, 1);
}

TEST_F(PresenceTest, FirstLaunchMayKeepTheWindowClosed) {
    platform::Clock::useVirtual();
    AppPresence p;
    // With this off, the first launch only shows the status item. The second launch opens the
    // window because the person is active. A launch while inactive opens nothing, even after time
    // passes.
    p.openWindowOnFirstRun = false;
    int opened = 0;
    std::vector<bool> statusItem;
    p.openMainWindow = [&] { ++opened; };
    p.setStatusItemVisible = [&](bool v) { statusItem.push_back(v); };
    active = true;
    p.didFinishLaunching();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(statusItem, std::vector<bool>{true});
    p.didFinishLaunching();  // the second launch
    EXPECT_EQ(opened, 1);
    active = false;
    p.didFinishLaunching();  // a launch at login: never active
    platform::Clock::advance(2);
    EXPECT_EQ(opened, 1);
}

TEST_F(PresenceTest, StandardMainMenuOnlyWhenThereIsNone) {
    AppPresence& p = AppPresence::shared();
    // A main menu supplied by the app is left untouched by launch.
    auto existing = std::make_shared<platform::Menu>();
    existing->add(platform::MenuItem::make("Mine", "x:"));
    platform::MainMenu::set(existing);
    p.launch();
    EXPECT_EQ(platform::MainMenu::get(), existing);
    // An empty main menu counts as none and is replaced by three standard menus: the app menu, a
    // second menu holding Redo, and a window menu.
    platform::MainMenu::set(std::make_shared<platform::Menu>());
    p.launch();
    auto menu = platform::MainMenu::get();
    ASSERT_EQ(menu->items().size(), 3u);
    auto appMenu = menu->items()[0]->submenu;
    EXPECT_EQ(appMenu->title(), "Murmelo");
    std::vector<std::string> titles;
    for (auto& i : appMenu->items()) titles.push_back(i->separator ? "-" : i->title);
    // Separators are recorded as "-", so the expected order includes them.
    EXPECT_EQ(titles, (std::vector<std::string>{"About Murmelo", "-", "Settings\u2026", "Show In", "-", "Hide Murmelo",
                                                "Hide Others", "Show All", "-", "Quit Murmelo"}));
    auto hideOthers = appMenu->find("Hide Others");
    EXPECT_EQ(hideOthers->keyEquivalentModifierMask, platform::KeyMask::command | platform::KeyMask::option);
    // Settings is routed to the shared menu target, while Quit has no target.
    EXPECT_EQ(appMenu->find("Settings\u2026")->target, PresenceMenuTarget::shared());
    EXPECT_EQ(appMenu->find("Quit Murmelo")->target, nullptr);
    auto window = menu->items()[2]->submenu;
    // The third menu is registered as the windows menu and carries the Close and open-window
    // actions.
    EXPECT_EQ(platform::MainMenu::windowsMenu(), window);
    EXPECT_EQ(window->find("Close")->action, "performClose:");
    EXPECT_EQ(window->find("Open Murmelo")->action, "openWindow:");
    EXPECT_EQ(menu->items()[1]->submenu->find("Redo")->keyEquivalentModifierMask,
              platform::KeyMask::command | platform::KeyMask::shift);
    EXPECT_TRUE(p.watching());
}

TEST_F(PresenceTest, ShowInMarksTheCurrentChoiceEachTimeItOpens) {
    AppPresence& p = AppPresence::shared();
    // The shared instance persists between tests, so the choice is set explicitly first.
    p.set(PresenceChoice::menuBar);
    auto showIn = p.showInMenuItem();
    auto sub = showIn->submenu;
    ASSERT_EQ(sub->items().size(), 2u);
    EXPECT_EQ(sub->items()[0]->title, "Menu bar");
    EXPECT_TRUE(sub->items()[0]->on);
    p.set(PresenceChoice::dockOnly);  // changed elsewhere
    // willOpen refreshes the checkmarks from the current choice, so a change made outside the menu
    // shows the next time it opens.
    sub->willOpen();
    EXPECT_FALSE(sub->items()[0]->on);
    EXPECT_TRUE(sub->items()[1]->on);
    // Sending the item's action applies the choice that item stands for.
    platform::Actions::send(*sub->items()[0]);  // picking from the menu
    EXPECT_EQ(p.choice(), PresenceChoice::menuBar);
    int settings = 0, windows = 0;
    p.openSettings = [&] { ++settings; };
    p.openMainWindow = [&] { ++windows; };
    auto openSettings = platform::MenuItem::make("Settings", "openSettings:");
    // The target dispatches by selector name to the matching hook, and afterwards the app is
    // active.
    PresenceMenuTarget::shared()->perform("openSettings:", *openSettings);
    PresenceMenuTarget::shared()->perform("openWindow:", *openSettings);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(platform::Application::shared().isActive());
    // The hooks capture this test's local counters by reference, so they are cleared before the
    // shared instance outlives them.
    p.openSettings = nullptr;
    p.openMainWindow = nullptr;
    // A pick whose tag, 5, maps to no choice leaves the current choice unchanged.
    auto stray = platform::MenuItem::make("x", "pick:");
    stray->tag = 5;
    PresenceMenuTarget::shared()->perform("pick:", *stray);
    EXPECT_EQ(p.choice(), PresenceChoice::menuBar);
}

TEST_F(PresenceTest, ClosingAWindowMakesTitledWindowsNotRestorableAndPolicyFollowsNextTurn) {
    AppPresence& p = AppPresence::shared();
    p.set(PresenceChoice::menuBar);
    // With menuBar chosen and launch watching, a key titled window makes the app regular once
    // posted work runs, and is made not restorable.
    p.launch();
    auto& app = platform::Application::shared();
    auto w = std::make_unique<AppWindow>(platform::Rect{0, 0, 10, 10}, S::titled | S::closable);
    w->makeKeyAndOrderFront();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);
    EXPECT_FALSE(w->isRestorable());
    // The policy update after a close is posted, so it takes effect only on the next drain.
    w->performClose();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::regular);  // not yet
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
}

TEST_F(PresenceTest, TheMenuBecomesQtMenusThatSendTheActions) {
    AppPresence& p = AppPresence::shared();
    p.set(PresenceChoice::menuBar);
    // Cleared so that launch installs the standard menu, which is then converted.
    platform::MainMenu::set(nullptr);
    p.launch();
    // toQMenuBar hands back a widget that the unique_ptr deletes at the end of the test.
    std::unique_ptr<QMenuBar> bar(platform::toQMenuBar(platform::MainMenu::get()));
    ASSERT_EQ(bar->actions().size(), 3);
    QMenu* appMenu = bar->actions()[0]->menu();
    QMenu* showIn = nullptr;
    for (QAction* a : appMenu->actions())
        if (a->text() == "Show In") showIn = a->menu();
    ASSERT_TRUE(showIn);
    // The second Show In action is Dock only. Triggering it changes the shared choice, which shows
    // the Qt actions reach the menu actions.
    QAction* dock = showIn->actions()[1];
    EXPECT_EQ(dock->text(), "Dock only");
    dock->trigger();
    EXPECT_EQ(p.choice(), PresenceChoice::dockOnly);
    QMenu* window = bar->actions()[2]->menu();
    // The third action of the window menu carries the close shortcut, which Qt renders as Ctrl+W.
    EXPECT_EQ(window->actions()[2]->shortcut().toString(), "Ctrl+W");
    // Returns the shared choice to menuBar for later tests.
    p.set(PresenceChoice::menuBar);
}

TEST(ReopenGateTest, ActiveRunsShowAtOnceElseTheFirstOutcomeWins) {
    platform::Clock::useVirtual();
    bool active = true;
    // ReopenGate has its own static isActive hook; it is pointed at a local flag here and restored
    // at the end.
    ReopenGate::isActive = [&] { return active; };
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer count taken before the call lets the test prove nothing stays registered.
    const size_t observers = center.observerCount(platform::Application::didBecomeActiveNotification);
    int shown = 0, other = 0;
    // While active, the show callback runs synchronously and no activation observer is added.
    ReopenGate::whenPersonOpened([&] { ++shown; }, [&] { ++other; });
    EXPECT_EQ(shown, 1);  // synchronously, registering nothing
    EXPECT_EQ(center.observerCount(platform::Application::didBecomeActiveNotification), observers);

    active = false;
    platform::Application::shared().resignActive();
    // While inactive, the gate waits for activation. At 1.49 seconds nothing has run; at 1.5
    // seconds the fallback runs once and its observer is removed.
    ReopenGate::whenPersonOpened([&] { ++shown; }, [&] { ++other; });
    platform::Clock::advance(1.49);
    EXPECT_EQ(other, 0);
    platform::Clock::advance(0.01);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(center.observerCount(platform::Application::didBecomeActiveNotification), observers);
    platform::Application::shared().becomeActive();  // too late: nothing runs
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(shown, 1);
    // The gate is shared static state, so it is pointed back at the real application state.
    ReopenGate::isActive = [] { return platform::Application::shared().isActive(); };
}
