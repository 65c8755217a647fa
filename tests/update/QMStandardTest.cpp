/*
 * Tests the help menu and update items built by QMStandard, the status line and switches of
 * QMMenuController, and the way QMUpdateExperience inserts update items into the application menu.
 * Items are driven through platform::Actions::send as a click would. Their effects are read from
 * URLOpener's recorded opens, QMUpdate's settings and the main run loop, which tests drain by
 * hand. UpdateMenus clears the update settings, the help book name and the shared controller's
 * links and name before each test, while EnsureMenu saves the main menu and puts it back
 * afterwards.
 */
#include "update/QMStandard.h"

#include <gtest/gtest.h>

#include <thread>

#include "update/QMMenuController.h"
#include "update/QMUpdateExperience.h"
#include "update/QMUpdate.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

using namespace murmelo;

namespace {

using platform::Menu;
using platform::MenuItem;

// The titles of a menu, a separator as "--".
std::vector<std::string> titles(const Menu& menu) {
    std::vector<std::string> out;
    // Separators show as "--" so an expected list can state exactly where the grouping falls.
    for (const auto& i : menu.items()) out.push_back(i->separator ? "--" : i->title);
    return out;
}

// The controller is a shared instance, so the links and name it keeps are cleared here so each
// test starts without them.
class UpdateMenus : public ::testing::Test {
protected:
    void SetUp() override {
        QMUpdate::resetForTesting();
        for (const char* k : {QMUpdate::kAutoCheck, QMUpdate::kAutoDownload, QMUpdate::kAutoInstall,
                              QMUpdate::kSilentWhenActive})
            QMUpdate::defaults().remove(k);
        platform::Bundle::setInfo("CFBundleHelpBookName", std::nullopt);
        platform::URLOpener::reset();
        auto c = QMMenuController::shared();
        c->websiteURL.reset();
        c->releaseNotesURL.reset();
        c->supportEmail.reset();
        c->appName.clear();
        // Draining first runs any work posted before the test began, so it cannot fire in the
        // middle of the test.
        platform::RunLoop::main().drainPosted();
    }
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        platform::URLOpener::reset();
        platform::Bundle::resetToDefaults();
        QMUpdate::resetForTesting();
    }
    // ASSERT inside this void helper ends only the helper, not the calling test. Actions::send
    // must report that the item's action was delivered.
    static void choose(const Menu& menu, const std::string& title) {
        auto item = menu.find(title);
        ASSERT_TRUE(item) << title;
        ASSERT_TRUE(platform::Actions::send(*item)) << title;
    }
};

// Groups, read from the table: the first has Help (shown with a website or a help book) and What's
// New (shown with release notes); the second has the website and Contact Support; the last has the
// check item and the status line. A separator goes only between groups that are both non-empty, so
// the menu never starts with one or shows two in a row.
TEST_F(UpdateMenus, HelpMenuItemsFollowWhatIsGivenAndNeverStartOrDoubleASeparator) {
    const std::optional<std::string> none;
    const std::string site = "https://probe.example", notes = "https://probe.example/notes", mail = "help@probe.example";
    struct Case {
        std::optional<std::string> website, support, releaseNotes;
        bool helpBook;
        std::vector<std::string> expected;
    };
    const std::string status = "Updates: automatic";
    const Case cases[] = {
        {site, none, none, false,
         {"Probe Help", "--", "Probe Website", "--", "Check for Updates…", status}},
        {none, none, notes, false, {"What's New", "--", "Check for Updates…", status}},
        {none, none, none, false, {"Check for Updates…", status}},
        {none, none, none, true, {"Probe Help", "--", "Check for Updates…", status}},
        {none, mail, none, false, {"Contact Support…", "--", "Check for Updates…", status}},
        {site, mail, notes, false,
         {"Probe Help", "What's New", "--", "Probe Website", "Contact Support…", "--", "Check for Updates…", status}},
    };
    for (const auto& c : cases) {
        // The help book name is bundle info shared by the whole process, so each case sets or
        // clears it.
        platform::Bundle::setInfo("CFBundleHelpBookName", c.helpBook ? std::optional<std::string>("Probe.help")
                                                                     : std::nullopt);
        auto menu = QMStandard::helpMenu("Probe", c.website, c.support, c.releaseNotes);
        EXPECT_EQ(menu->title(), "Help");
        EXPECT_EQ(titles(*menu), c.expected);
        auto last = menu->items().back();
        // The last item, the status line, is disabled and has no action, so it only shows text.
        EXPECT_FALSE(last->enabled);
        EXPECT_TRUE(last->action.empty());
        for (const auto& i : menu->items()) {
            EXPECT_EQ(i->keyEquivalent, "");
            if (!i->separator && !i->action.empty()) {
                EXPECT_EQ(i->target, QMMenuController::shared()) << i->title;
            }
        }
    }
}

TEST_F(UpdateMenus, LinksOpenOnlyAddressesThatParse) {
    // "not a url" given as release notes makes What's New open nothing, and with no help book,
    // Help opens the website, which is why that address is recorded twice.
    auto menu = QMStandard::helpMenu("Probe", "https://probe.example/", std::nullopt, "not a url");
    choose(*menu, "Probe Website");
    choose(*menu, "Probe Help");
    choose(*menu, "What's New");
    EXPECT_EQ(platform::URLOpener::opened(),
              (std::vector<std::string>{"https://probe.example/", "https://probe.example/"}));

    // A website that does not parse opens nothing either.
    auto broken = QMStandard::helpMenu("Probe", "::no scheme::", std::nullopt, std::nullopt);
    platform::URLOpener::reset();
    choose(*broken, "Probe Website");
    choose(*broken, "Probe Help");
    EXPECT_TRUE(platform::URLOpener::opened().empty());
}

// The version is "v<short version> (<build>)", giving "v2.3 (41)" here. The subject "<app> support
// (<version>)" is percent-encoded, so "A&B %=+" becomes A%26B%20%25%3D%2B. In the address, the
// space and "?" become %20 and %3F, and "@" is kept.
TEST_F(UpdateMenus, ContactSupportOpensAMailWithTheEncodedSubject) {
    platform::Bundle::setInfo("CFBundleShortVersionString", "2.3");
    platform::Bundle::setInfo("CFBundleVersion", "41");
    ASSERT_EQ(QMUpdate::currentVersionString(), "v2.3 (41)");

    struct Case {
        std::string app, address, expected;
    };
    // The subject's spaces, "&", "%", "=" and "+" are encoded, so an app name cannot end the subject
    // or add a header; a space or "?" in the address cannot cut the address short.
    const std::string version = "v2.3%20(41)";
    const Case cases[] = {
        {"Probe", "help@probe.example", "mailto:help@probe.example?subject=Probe%20support%20(" + version + ")"},
        {"A&B %=+", "help@probe.example",
         "mailto:help@probe.example?subject=A%26B%20%25%3D%2B%20support%20(" + version + ")"},
        {"Probe", "help me?@probe.example",
         "mailto:help%20me%3F@probe.example?subject=Probe%20support%20(" + version + ")"},
    };
    for (const auto& c : cases) {
        platform::URLOpener::reset();
        auto menu = QMStandard::helpMenu(c.app, std::nullopt, c.address, std::nullopt);
        choose(*menu, "Contact Support…");
        EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{c.expected});
    }
}

TEST_F(UpdateMenus, StatusLineSaysStagedAutomaticOrManualThenFollowsReports) {
    // With all the settings at their defaults, the line reads automatic; with auto-check off it
    // reads manual.
    EXPECT_EQ(QMMenuController::statusLine(), "Updates: automatic");
    QMUpdate::setAutoCheck(false);
    EXPECT_EQ(QMMenuController::statusLine(), "Updates: manual (auto-check off)");
    // Once an update is staged, the status item tells how to install it, even with auto-check off.
    QMUpdate::_devStagePreview("2.0", std::nullopt, std::nullopt, false);
    auto menu = std::make_shared<Menu>("Probe");
    QMStandard::appendUpdateItems(*menu);
    EXPECT_EQ(titles(*menu),
              (std::vector<std::string>{"Check for Updates…", "Update v2.0 ready: choose Check for Updates to install"}));

    // A report from the updater's queue reaches the line on the main loop, after the earlier hook.
    std::vector<std::string> earlier;
    // The hook is set before the controller is recreated, so the new controller chains onto it and
    // the earlier hook still receives each report.
    QMUpdate::onStatus.set([&](const std::string& r) { earlier.push_back(r); });
    QMMenuController::resetForTesting();
    QMMenuController::shared();
    std::thread worker([] { QMUpdate::status("checked 9:05am · up to date"); });
    worker.join();
    // The updater posts the report to the main loop; the line's own hop posts once more.
    platform::RunLoop::main().drainPosted();
    // Two drains: the first runs the updater's post to the main loop, and the second runs the
    // status line's own post.
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(earlier, std::vector<std::string>{"checked 9:05am · up to date"});
    // A report replaces the automatic/manual wording with "Updates: on · " followed by the report
    // text.
    EXPECT_EQ(menu->items().back()->title, "Updates: on · checked 9:05am · up to date");

    // A discarded menu leaves nothing to update: the report passes on and touches nothing.
    std::weak_ptr<MenuItem> status = menu->items().back();
    menu.reset();
    EXPECT_TRUE(status.expired());
    std::thread late([] { QMUpdate::status("later"); });
    late.join();
    platform::RunLoop::main().drainPosted();
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(earlier.back(), "later");
}

// The master switch sits above a separator and the four settings. Marks are only refreshed by
// willOpen. The master shows on only while check, download and install are all on, and it sets
// those three together but leaves the silent setting alone.
TEST_F(UpdateMenus, SoftwareUpdateSwitchesToggleTheirSettingsAndTheMasterLeavesSilentAlone) {
    auto top = QMStandard::updateSubmenu("Probe");
    ASSERT_TRUE(top->submenu);
    EXPECT_EQ(top->title, "Software Update");
    EXPECT_TRUE(top->action.empty());
    auto& sub = *top->submenu;
    EXPECT_EQ(sub.title(), "Software Update");
    EXPECT_EQ(titles(sub), (std::vector<std::string>{"Automatically keep Probe up to date", "--",
                                                     "Automatically check for updates",
                                                     "Automatically download updates", "Automatically install updates",
                                                     "Install updates silently, even while I'm using Probe"}));
    auto on = [&] {
        std::vector<bool> marks;
        for (const auto& i : sub.items())
            if (!i->separator) marks.push_back(i->on);
        return marks;
    };
    // Defaults: master, check, download and install on; silent install off.
    EXPECT_EQ(on(), (std::vector<bool>{true, true, true, true, false}));

    choose(sub, "Automatically keep Probe up to date");
    EXPECT_FALSE(QMUpdate::autoCheck() || QMUpdate::autoDownload() || QMUpdate::autoInstall());
    sub.willOpen();
    EXPECT_EQ(on(), (std::vector<bool>{false, false, false, false, false}));

    choose(sub, "Install updates silently, even while I'm using Probe");
    choose(sub, "Automatically keep Probe up to date");
    EXPECT_TRUE(QMUpdate::autoCheck() && QMUpdate::autoDownload() && QMUpdate::autoInstall());
    EXPECT_TRUE(QMUpdate::silentWhenActive());

    choose(sub, "Automatically download updates");
    sub.willOpen();
    // With download off, the master shows off even though check and install stay on.
    EXPECT_EQ(on(), (std::vector<bool>{false, true, false, true, true}));
}

// Only a menu titled exactly "Software Update" is refreshed, so a different case, a trailing space
// or another menu leaves the item's mark untouched.
TEST_F(UpdateMenus, MenuNeedsUpdateActsOnlyOnTheExactTitle) {
    for (const std::string title : {"software update", "Software Update ", "Help"}) {
        Menu other(title);
        auto item = MenuItem::make("x", "updToggleCheck");
        item->on = false;
        other.add(item);
        QMMenuController::shared()->menuNeedsUpdate(other);
        EXPECT_FALSE(item->on) << title;
    }
    Menu exact("Software Update");
    auto item = MenuItem::make("x", "updToggleCheck");
    exact.add(item);
    QMMenuController::shared()->menuNeedsUpdate(exact);
    // The refresh sets the updToggleCheck item from autoCheck, which is on by default.
    EXPECT_TRUE(item->on);
}

TEST_F(UpdateMenus, CheckForUpdatesAsksForAnInteractiveCheck) {
    // A copy outside Applications refuses a check; only an interactive one tells the person so.
    QMUpdate::setAppKey("probe");
    // A bundle on the Desktop makes the check refuse; the notice is posted to the main loop, so it
    // appears only after the drain.
    QMUpdate::setTargetBundlePath("/Users/probe/Desktop/Probe.app");
    std::vector<std::string> notices;
    QMUpdate::presentNotice.set([&](const std::string& title, const std::string&) { notices.push_back(title); });
    auto menu = std::make_shared<Menu>("Probe");
    QMStandard::appendUpdateItems(*menu);
    choose(*menu, "Check for Updates…");
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(notices, std::vector<std::string>{"Updates install into Applications"});
}

}  // namespace

namespace {

using platform::Menu;
using platform::MenuItem;

// Builds a main menu whose first item holds the application submenu, with "--" standing for a
// separator.
std::shared_ptr<Menu> mainMenuWith(std::vector<std::string> appItems) {
    auto bar = std::make_shared<Menu>("main");
    auto app = std::make_shared<Menu>("App");
    for (const auto& t : appItems) app->add(t == "--" ? MenuItem::separatorItem() : MenuItem::make(t, ""));
    auto top = MenuItem::make("", "");
    top->submenu = app;
    bar->add(top);
    return bar;
}

// Reads the current main menu, so a main menu with a submenu on its first item must be set.
std::vector<std::string> appTitles() {
    std::vector<std::string> out;
    for (const auto& i : platform::MainMenu::get()->items().front()->submenu->items())
        out.push_back(i->separator ? "--" : i->title);
    return out;
}

class EnsureMenu : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared application is created before the main menu is read and saved.
        platform::Application::shared();
        saved = platform::MainMenu::get();
        QMUpdateExperience::addMenu = true;
        QMUpdateExperience::menuAppName = "Probe";
    }
    void TearDown() override {
        platform::MainMenu::set(saved);
        QMUpdateExperience::addMenu = true;
        QMUpdateExperience::menuAppName.clear();
    }
    std::shared_ptr<Menu> saved;
};

// Placement, read from the table: the new items go after an existing check item, otherwise after
// About, otherwise at the top. An existing "Software Update" item stops any insertion, even of the
// check item. Calling ensureMenu twice shows that a second call adds nothing.
TEST_F(EnsureMenu, PlacesTheItemsOnceAfterAboutOrAnExistingCheckItem) {
    const std::string check = "Check for Updates…", sw = "Software Update";
    struct Case {
        std::vector<std::string> before, after;
    };
    const Case cases[] = {
        {{"About Probe"}, {"About Probe", check, sw}},
        {{"About Probe", check, "Quit"}, {"About Probe", check, sw, "Quit"}},
        {{"Settings…", "Quit"}, {check, sw, "Settings…", "Quit"}},
        {{"Settings…", "About Probe", "Quit"}, {"Settings…", "About Probe", check, sw, "Quit"}},
        {{}, {check, sw}},
        {{"--", "--"}, {check, sw, "--", "--"}},
        {{"About Probe", sw}, {"About Probe", sw}},
    };
    for (const auto& c : cases) {
        platform::MainMenu::set(mainMenuWith(c.before));
        QMUpdateExperience::ensureMenu();
        QMUpdateExperience::ensureMenu();
        EXPECT_EQ(appTitles(), c.after);
    }
    // The inserted items belong to the menu and send their actions to the controller.
    platform::MainMenu::set(mainMenuWith({"About Probe"}));
    QMUpdateExperience::ensureMenu();
    const auto& items = platform::MainMenu::get()->items().front()->submenu->items();
    // Indices 1 and 2 are the inserted check item and submenu, right after About.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(items[i]->menu, platform::MainMenu::get()->items().front()->submenu.get());
    }
    EXPECT_EQ(items[1]->target, QMMenuController::shared());
    EXPECT_EQ(items[1]->action, "checkNow");
    ASSERT_TRUE(items[2]->submenu);
    EXPECT_EQ(items[2]->submenu->items().front()->title, "Automatically keep Probe up to date");
}

// ensureMenu changes nothing when it finds no application submenu, an empty main menu, no main
// menu at all, or addMenu off.
TEST_F(EnsureMenu, LeavesMenusItCannotUseAlone) {
    // A main menu whose first item has no submenu.
    auto bare = std::make_shared<Menu>("main");
    bare->add(MenuItem::make("About Probe", ""));
    platform::MainMenu::set(bare);
    QMUpdateExperience::ensureMenu();
    EXPECT_EQ(bare->items().size(), 1u);
    // An empty main menu, and no main menu at all.
    platform::MainMenu::set(std::make_shared<Menu>("main"));
    QMUpdateExperience::ensureMenu();
    EXPECT_TRUE(platform::MainMenu::get()->items().empty());
    platform::MainMenu::set(nullptr);
    QMUpdateExperience::ensureMenu();
    EXPECT_FALSE(platform::MainMenu::get());
    // The switch off.
    QMUpdateExperience::addMenu = false;
    platform::MainMenu::set(mainMenuWith({"About Probe"}));
    QMUpdateExperience::ensureMenu();
    EXPECT_EQ(appTitles(), std::vector<std::string>{"About Probe"});
}

TEST_F(EnsureMenu, MenuCheckPassesAndPutsTheRealMenuBack) {
    auto real = mainMenuWith({"About Probe"});
    platform::MainMenu::set(real);
    QMUpdateExperience::addMenu = false;
    // An empty result means the check found no failures. It runs against another menu and restores
    // the real menu and the addMenu value afterwards.
    EXPECT_TRUE(QMUpdateExperience::menuCheck().empty());
    EXPECT_EQ(platform::MainMenu::get(), real);
    EXPECT_FALSE(QMUpdateExperience::addMenu);
    EXPECT_EQ(appTitles(), std::vector<std::string>{"About Probe"});
}

// The name is chosen in order from the argument, then menuAppName, then the bundle's display name.
// The menu items come back as the check item followed by the Software Update submenu.
TEST_F(EnsureMenu, MenuItemsNameTheGivenOrAdoptedOrBundleName) {
    EXPECT_EQ(QMUpdateExperience::menuItems("Given")[1]->submenu->items().front()->title,
              "Automatically keep Given up to date");
    EXPECT_EQ(QMUpdateExperience::menuItems()[1]->submenu->items().front()->title,
              "Automatically keep Probe up to date");
    QMUpdateExperience::menuAppName.clear();
    platform::Bundle::setInfo("CFBundleDisplayName", "Shown");
    EXPECT_EQ(QMUpdateExperience::menuItems()[1]->submenu->items().front()->title,
              "Automatically keep Shown up to date");
    platform::Bundle::resetToDefaults();
    EXPECT_EQ(QMUpdateExperience::menuItems()[0]->title, "Check for Updates…");
}

}  // namespace
