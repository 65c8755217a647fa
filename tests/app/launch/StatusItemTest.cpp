// The status item (its place, symbol and menu), the readiness notice, the main menu, the latch notice,
// Tighten's still-current check and the credit notice.
#include "tests/app/launch/LaunchFixture.h"

#include "core/AppPresence.h"
#include "platform/Menu.h"
#include "platform/Workspace.h"

namespace murmelo::test {
namespace {

// Each case removes both keys before launching, so no value leaks from the case before, and endApp
// closes the app so the next launch starts over. Traced: with neither key the position becomes
// 300; with only the earlier key at 812, that 812 is copied in; with both set, the current 455
// stays and the earlier 812 is ignored.
TEST_F(Launch, ThePositionIsCopiedOnceFromTheEarlierKeyOr300) {
    struct Case {
        std::optional<int64_t> earlier, current;
        int64_t expected;
    };
    for (const Case& c : {Case{std::nullopt, std::nullopt, 300}, Case{812, std::nullopt, 812}, Case{812, 455, 455}}) {
        auto& d = platform::Defaults::standard();
        d.remove(AppDelegate::positionKey);
        d.remove(AppDelegate::earlierPositionKey);
        if (c.earlier) d.setInteger(AppDelegate::earlierPositionKey, *c.earlier);
        if (c.current) d.setInteger(AppDelegate::positionKey, *c.current);
        launch();
        EXPECT_EQ(d.integer(AppDelegate::positionKey), std::optional<int64_t>(c.expected));
        EXPECT_EQ(app->statusItem()->autosaveName(), "amblet.menubar");
        endApp();
    }
}

// The item's image is checked in four states. Idle, it is the template waveform with no tint.
// Dictating during meeting notes, it is the accent-filled circle, so dictation takes priority. Not
// dictating while a meeting runs, it is the red record circle with the meeting text. Once the
// meeting ends, it goes back to the idle image.
TEST_F(Launch, TheIconFollowsDictationAndMeetingNotes) {
    bool meeting = false;
    launch();
    // Set after the launch, which points this hook at the app's own meeting controller.
    LaunchNeighbours::meetingRunning = [&] { return meeting; };
    using I = platform::StatusItemImage;
    EXPECT_EQ(app->statusItem()->image(), std::optional<I>(I{"waveform", true, std::nullopt, "Murmelo"}));
    meeting = true;
    app->setIcon(true);  // a dictation during meeting notes wins
    EXPECT_EQ(app->statusItem()->image(), std::optional<I>(I{"waveform.circle.fill", false, "controlAccentColor", "Murmelo"}));
    app->setIcon(false);
    EXPECT_EQ(app->statusItem()->image(),
              std::optional<I>(I{"record.circle", false, "systemRed", "Murmelo, meeting in progress"}));
    meeting = false;
    app->setIcon(false);
    EXPECT_EQ(app->statusItem()->image(), std::optional<I>(I{"waveform", true, std::nullopt, "Murmelo"}));
    LaunchNeighbours::meetingRunning = nullptr;
}

// The bar hands out an item without a button. The launch still makes the item, but no image is
// ever set, not even by setIcon, and all 43 launch steps still run.
TEST_F(Launch, AnItemWithoutAButtonKeepsNoSymbolAndTheLaunchGoesOn) {
    platform::StatusBarScript::nextItemWithoutButton();
    launch();
    ASSERT_TRUE(app->statusItem());
    EXPECT_FALSE(app->statusItem()->image());
    app->setIcon(true);
    EXPECT_FALSE(app->statusItem()->image());
    EXPECT_EQ(steps.size(), 43u);
}

// The first launch builds an item and the test then builds two more. Observers of the presence
// change stay at their count after launch, and the updater hook that was set before the launch
// fires once for one call. So the earlier hook is wrapped a single time, not once per build.
TEST_F(Launch, ARebuiltStatusItemChainsTheUpdaterAndObservesPresenceOnlyOnce) {
    int earlierHook = 0;
    LaunchNeighbours::onPendingUpdate = [&](const std::string&) { ++earlierHook; };
    launch();
    auto& centre = platform::NotificationCenter::defaultCenter();
    const size_t observers = centre.observerCount(kAppPresenceChanged);
    app->buildStatusItem();  // after a sign-in attempt
    app->buildStatusItem();
    EXPECT_EQ(centre.observerCount(kAppPresenceChanged), observers);
    LaunchNeighbours::onPendingUpdate("2.0");
    EXPECT_EQ(earlierHook, 1);  // chained once, not three times over
    // All three built items remain on the bar; only the newest one is checked for a menu.
    EXPECT_EQ(platform::StatusBar::items().size(), 3u);
    EXPECT_TRUE(app->statusItem()->menu());  // the newest item has the menu
    LaunchNeighbours::onPendingUpdate = nullptr;
}

// No launch() here, so the delegate has no status item when the menu is rebuilt. The menu must be
// kept and attached once buildStatusItem makes the item.
TEST_F(Launch, AMenuRebuiltBeforeTheItemExistsReachesIt) {
    app = std::make_shared<AppDelegate>();
    app->rebuildMenu();  // no item yet: kept, not lost
    app->buildStatusItem();
    EXPECT_TRUE(app->statusItem()->menu());
}

// The display hooks are installed after launch() so they replace what the launch wires in. They
// count shows and hides and record each caption; the level hook is emptied so level updates go
// nowhere.
class Readiness : public Launch {
protected:
    std::vector<std::string> hud;
    int shows = 0, hides = 0;
    void launchWatched() {
        launch();
        SessionDisplayHooks::show = [this] { ++shows; };
        SessionDisplayHooks::hide = [this] { ++hides; };
        SessionHooks::hudUpdate = [this](const std::string& t) { hud.push_back(t); };
        SessionDisplayHooks::level = [](float) {};
    }
};

// The notice shows one second after the wait begins: nothing at 0.9 s, shown by 1.1 s. It hides
// five seconds after that: none at 5.9 s, hidden by 6.2 s. Showing records the shown-ready default
// and counts the stat once.
TEST_F(Readiness, AppearsOneSecondAfterTheWaitAndHidesFiveSecondsLater) {
    grantAll();
    launchWatched();
    platform::Clock::advance(0.9);
    EXPECT_EQ(shows, 0);
    platform::Clock::advance(0.2);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(hud, std::vector<std::string>{"Ready. Hold Right Option (⌥) and speak."});
    EXPECT_EQ(platform::Defaults::standard().boolean(AppDelegate::hasShownReadyKey), std::optional<bool>(true));
    platform::Clock::advance(4.8);
    EXPECT_EQ(hides, 0);
    platform::Clock::advance(0.3);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(statCount("ready.shown"), 1);
}

// The session turns busy after the notice has appeared at 1.1 s, and 5 s more passes the hide time
// with no hide. The flag is cleared before the test ends.
TEST_F(Readiness, ADictationBegunMeanwhileKeepsTheDisplay) {
    grantAll();
    launchWatched();
    platform::Clock::advance(1.1);
    app->session()->busy = true;
    platform::Clock::advance(5);
    EXPECT_EQ(hides, 0);
    app->session()->busy = false;
}

// With no grants, 30 s pass with no notice. Granting and restarting the hotkey tap then shows it
// within 2 s, since the wait is still inside its two minutes.
TEST_F(Readiness, GrantsThatComeLaterAreSeenWithinTwoSecondsButNotAfterTwoMinutes) {
    launchWatched();  // nothing granted: the tap is refused too
    platform::Clock::advance(30);
    EXPECT_EQ(shows, 0);
    grantAll();
    app->hotkey()->start();
    platform::Clock::advance(2.0);
    EXPECT_EQ(shows, 1);
}

// After 121 s the wait is over. Later grants and a restarted tap bring no notice, and the
// shown-ready default stays unset, so a later launch can still show it.
TEST_F(Readiness, TheWaitEndsWithoutANoticeAfterTwoMinutes) {
    launchWatched();
    platform::Clock::advance(121);
    EXPECT_FALSE(app->readinessWaiting());
    grantAll();
    app->hotkey()->start();
    platform::Clock::advance(10);
    EXPECT_EQ(shows, 0);
    EXPECT_FALSE(platform::Defaults::standard().boolean(AppDelegate::hasShownReadyKey).has_value());
}

// With the shown-ready default already true, the launch never starts the wait.
TEST_F(Readiness, OnceShownNeverAgain) {
    grantAll();
    platform::Defaults::standard().setBool(AppDelegate::hasShownReadyKey, true);
    launchWatched();
    EXPECT_FALSE(app->readinessWaiting());
    platform::Clock::advance(10);
    EXPECT_EQ(shows, 0);
}

// The first and last menus have empty titles. In Go, Settings is enabled either way, while Next
// Section (tag 1) is enabled only when the key-window hook returns true. Each update() checks the
// items again against the hook's current answer.
TEST_F(Launch, TheMainMenuHasItsSixMenusAndValidatesTheSectionSteps) {
    launch();
    const auto& bar = app->mainMenu();
    std::vector<std::string> titles;
    for (auto& i : bar->items()) titles.push_back(i->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"", "Edit", "Window", "Go", "Essentials", ""}));
    EXPECT_EQ(platform::MainMenu::get(), bar);
    EXPECT_EQ(platform::MainMenu::windowsMenu(), bar->find("Window")->submenu);
    const auto go = bar->find("Go")->submenu;
    auto settings = go->find("Settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->keyEquivalent, "7");
    EXPECT_EQ(std::any_cast<std::string>(settings->representedObject), "settings");
    auto next = go->find("Next Section");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->tag, 1);
    bool keyAndNotEditing = false;
    LaunchNeighbours::mainWindowKeyAndNotEditing = [&] { return keyAndNotEditing; };
    go->update();
    EXPECT_FALSE(next->enabled);
    EXPECT_TRUE(settings->enabled);
    keyAndNotEditing = true;
    go->update();
    EXPECT_TRUE(next->enabled);
    LaunchNeighbours::mainWindowKeyAndNotEditing = nullptr;
    // Reopen is handled whether or not windows are visible, and closing the last window does not
    // quit the app.
    EXPECT_TRUE(app->applicationShouldHandleReopen(false));
    EXPECT_TRUE(app->applicationShouldHandleReopen(true));
    EXPECT_FALSE(app->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, EssentialsOpenTheirSections) {
    std::vector<std::string> shown, sections;
    bool polishTab = false;
    // The observer is added before the launch so it hears every section notice the app posts.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        "murmelo.settingsSection", [&](const platform::Notification& n) { sections.push_back(n.userInfo["section"]); });
    launch();
    // In place of the launched window's hooks: what the items hand over, without a window.
    LaunchNeighbours::mainWindowShow = [&](const std::string& pane) { shown.push_back(pane); };
    LaunchNeighbours::styleCleanupTab = [&](bool on) { polishTab = on; };
    const auto essentials = app->mainMenu()->find("Essentials")->submenu;
    // Polish opens the style pane with the polish tab on and posts no section. Speech model opens
    // settings and posts the section "Accuracy".
    platform::Actions::send(*essentials->find("Polish"));
    EXPECT_EQ(shown, std::vector<std::string>{"style"});
    EXPECT_TRUE(polishTab);
    EXPECT_TRUE(sections.empty());
    platform::Actions::send(*essentials->find("Speech model"));
    EXPECT_EQ(shown, (std::vector<std::string>{"style", "settings"}));
    EXPECT_EQ(sections, std::vector<std::string>{"Accuracy"});
    auto odd = platform::MenuItem::make("Odd", "showSetting:");
    // showSetting reads representedObject only as a string. An int is ignored, so shown keeps its
    // two panes.
    odd->representedObject = 7;  // not text: nothing happens
    app->showSetting(*odd);
    EXPECT_EQ(shown.size(), 2u);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    LaunchNeighbours::mainWindowShow = nullptr;
    LaunchNeighbours::styleCleanupTab = nullptr;
}

TEST_F(Launch, ALatchShowsItsNoticeInTheCaptionButNotInThePill) {
    launch();
    std::vector<std::string> hud;
    bool pill = false;
    SessionHooks::hudUpdate = [&](const std::string& t) { hud.push_back(t); };
    SessionDisplayHooks::compact = [&] { return pill; };
    // A latch ending adds no caption. In the default mode the latch caption is the short one; in
    // toggle mode it names the key. In the compact pill no caption is added, so the count stays at
    // 2.
    app->latchChanged(false);
    EXPECT_TRUE(hud.empty());
    app->latchChanged(true);
    EXPECT_EQ(hud, std::vector<std::string>{"Latched. Press again to finish"});
    Prefs::setTriggerMode(TriggerMode::toggle);
    app->latchChanged(true);
    EXPECT_EQ(hud.back(), "Listening. Press Right Option (⌥) again to finish");
    pill = true;
    app->latchChanged(true);
    EXPECT_EQ(hud.size(), 2u);
}

// Tighten is still current only when the polish chip generation equals the one given. A bundle id
// given must also match the front app; with no bundle id, only the generation counts. Once the
// front app is cleared, a given bundle id never matches.
TEST_F(Launch, TightenIsStillCurrentOnlyForTheSameChipAndFrontApp) {
    launch();
    int generation = 4;
    SessionHooks::polishChipGeneration = [&] { return generation; };
    platform::Workspace::Script::setFront(platform::Workspace::FrontApplication{4242, "com.apple.TextEdit", std::nullopt, std::nullopt});
    EXPECT_TRUE(app->tightenStillCurrent(4, std::nullopt));
    EXPECT_TRUE(app->tightenStillCurrent(4, std::string("com.apple.TextEdit")));
    EXPECT_FALSE(app->tightenStillCurrent(4, std::string("com.apple.mail")));
    generation = 5;
    EXPECT_FALSE(app->tightenStillCurrent(4, std::string("com.apple.TextEdit")));
    generation = 4;
    platform::Workspace::Script::clearFront();
    EXPECT_FALSE(app->tightenStillCurrent(4, std::string("com.apple.TextEdit")));
    platform::Workspace::Script::reset();
}

TEST_F(Launch, TheCreditNoticeReadsPercentAndDollarsLeft) {
    std::vector<std::string> shown;
    // The notice hook is set before launch() so the app's credit observer hands its notices to it.
    LaunchNeighbours::orbNotice = [&](const std::string& t, const std::string& d, const std::string& a, auto) {
        shown.push_back(t + " | " + d + " | " + a);
    };
    launch();
    struct Case {
        nlohmann::json info;
        std::string expected;
    };
    const std::string out = "Cloud speech is out of credit | OpenAI turned Murmelo away for lack of credit, so your words "
                            "are read on this Mac until credit is added. | Add credits";
    // Only a numeric percent brings the credit-left notice; its dollars and talking time come from
    // "left", and a non-numeric left reads as $0.00 and 0 minutes. A percent given as a string, no
    // percent, or null info all bring the out-of-credit notice.
    for (const Case& c :
         {Case{{{"percent", 20}, {"left", 1.80}},
               "Cloud speech credit is 20% left | About $1.80 left, roughly 5 hours of talking. Add credit to keep the "
               "fast cloud reading. | Add credits"},
          Case{{{"percent", 20}, {"left", 0.12}},
               "Cloud speech credit is 20% left | About $0.12 left, roughly 20 minutes of talking. Add credit to keep "
               "the fast cloud reading. | Add credits"},
          Case{{{"percent", 20}, {"left", "lots"}},
               "Cloud speech credit is 20% left | About $0.00 left, roughly 0 minutes of talking. Add credit to keep "
               "the fast cloud reading. | Add credits"},
          Case{{{"percent", "20"}, {"left", 1.0}}, out}, Case{{{"left", 1.0}}, out}, Case{nullptr, out}}) {
        shown.clear();
        platform::NotificationCenter::defaultCenter().post("MurmeloCloudCreditsAlert", {}, c.info);
        // The notice reaches the hook only once the main run loop's posted work runs, so shown is
        // checked after the drain.
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(shown, std::vector<std::string>{c.expected}) << c.info.dump();
    }
    LaunchNeighbours::orbNotice = nullptr;
}

TEST_F(Launch, UndeliveredTextGoesToTheRecoveryCardOnlyWhenItIsText) {
    launch();
    std::vector<std::string> shown;
    SessionDisplayHooks::recoveryShow = [&](const std::string& t) { shown.push_back(t); };
    // Only a string payload goes to the recovery card; the int 42 is dropped.
    platform::NotificationCenter::defaultCenter().post("MurmeloInjectorUndelivered", 42);
    platform::NotificationCenter::defaultCenter().post("MurmeloInjectorUndelivered", std::string("kept words"));
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(shown, std::vector<std::string>{"kept words"});
}

}  // namespace
}  // namespace murmelo::test
