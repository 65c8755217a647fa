// The exceptions card over a test store: its rows (order, icons, lines, what is left out), row
// writes and removal, the Add an app menu's sections, and adding apps and typed web sites. Every write
// is followed by a save and one "polish.level.changed".
#include "tests/polishsettings/CardsFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "polish/PolishPlanRules.h"
#include "polishsettings/PolishAppsCard.h"
#include "polishsettings/PolishSegments.h"

using namespace murmelo;
using namespace murmelo::test;
using L = PolishLevel;

namespace {

// The Slack identifier in lower case; where a test stores it in mixed case, the card is expected
// to write it back in this form once the row changes.
const std::string slack = "com.tinyspeck.slackmacgap";

class PolishAppsCardTest : public CardsTest {
protected:
    // A reference into the test store's exceptions, so assigning it seeds what the card reads when
    // it is built, and reading it after an action shows what the card wrote.
    std::map<std::string, std::string>& apps() { return store.config.polishApps; }
    // Action titles in menu order, so a whole section can be compared against one expected list.
    static std::vector<std::string> titles(const QMMenuSection& s) {
        std::vector<std::string> out;
        for (const auto& a : s.actions) out.push_back(a.title);
        return out;
    }
    // One entry per menu section, with nullopt for an untitled one, such as the single section
    // that holds the disabled "already here" row.
    static std::vector<std::optional<std::string>> sectionTitles(const PolishAppsCard& card) {
        std::vector<std::optional<std::string>> out;
        for (const auto& s : card.menuSections()) out.push_back(s.title);
        return out;
    }
    // Choosing a menu row runs its action, as the menu does once its popup has closed.
    static void choose(PolishAppsCard& card, const std::string& id) {
        for (const auto& s : card.menuSections())
            for (const auto& a : s.actions)
                if (a.id == id) {
                    // Choosing a disabled row fails the test instead of running its action.
                    ASSERT_FALSE(a.disabled);
                    // The action is copied before it runs, so the call does not depend on the
                    // section list staying alive if the write it causes rebuilds the menu.
                    const auto run = a.action;
                    run();
                    return;
                }
        // Reached only when no section holds an action with this id.
        FAIL() << "not offered: " << id;
    }
    // Sets the field's text directly, the way typing would leave it, without sending key events.
    static void type(PolishAppsCard& card, const std::string& text) { card.siteField()->setText(QString::fromStdString(text)); }
    static void pressReturn(PolishAppsCard& card) {
        // Sends a real Return key press to the field, so the field's own Return handling runs
        // instead of a direct call on the card.
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(card.siteField(), &e);
    }
    // Launches a pretend running app and returns its pid, which a test can use to change the app
    // afterwards (for example, to clear its identifier). The policy defaults to a regular app; the
    // accessory policy marks a helper.
    static pid_t open(const std::string& id, const std::string& name,
                      platform::ActivationPolicy policy = platform::ActivationPolicy::regular) {
        platform::RunningApps::Launch how;
        how.bundleIdentifier = id;
        how.localizedName = name;
        how.activationPolicy = policy;
        return platform::RunningApps::launch(how);
    }
};

}  // namespace

// A store with no exceptions shows the note, has no rows, shows no site note, and keeps the add
// button off until there is text.
TEST_F(PolishAppsCardTest, NoExceptionsShowsTheNoteAndNoRows) {
    PolishAppsCard card(store.hooks());
    EXPECT_TRUE(card.showsNoExceptions());
    EXPECT_TRUE(card.rows().empty());
    EXPECT_TRUE(card.siteNote().empty());
    EXPECT_FALSE(card.addSiteButton()->isEnabled());
    EXPECT_EQ(card.siteField()->placeholderText().toStdString(), std::string("Web site, such as ") + PolishAppsCard::exampleDomain);
    EXPECT_EQ(card.siteField()->width(), 210);
    EXPECT_EQ(card.menu()->accessibilityLabel(), "Add an app");
}

TEST_F(PolishAppsCardTest, RowsSortByNameIgnoringCaseWithTheirIconsAndLines) {
    platform::InstalledApps::install(slack, "Slack");
    // Six entries but five rows: "extreme" is not a level. Sorting ignores case, so the order
    // comes out b, G, M, S, w. Web hosts use their key as the name and a globe icon. The
    // uninstalled app is named from the last part of its identifier.
    apps() = {{"wikipedia.org", "full"}, {slack, "light"}, {"com.gone.ghostwriter", "everyWord"},
              {"com.apple.mail", "full"}, {"bbc.co.uk", "light"}, {"com.bogus.app", "extreme"}};
    PolishAppsCard card(store.hooks());
    EXPECT_FALSE(card.showsNoExceptions());
    // One expected row per surviving entry, in the order the card must list them.
    const struct {
        std::string key, name, icon;
        bool host, missing;
        L level;
    } want[] = {
        {"bbc.co.uk", "bbc.co.uk", "globe", true, false, L::light},
        {"com.gone.ghostwriter", "Ghostwriter", "questionmark.app.dashed", false, true, L::everyWord},
        {"com.apple.mail", "Mail", "app", false, false, L::full},
        {slack, "Slack", "app", false, false, L::light},
        {"wikipedia.org", "wikipedia.org", "globe", true, false, L::full},
    };
    ASSERT_EQ(card.rows().size(), std::size(want));  // the entry that names no level draws no row
    for (size_t i = 0; i < std::size(want); ++i) {
        const auto& r = card.rows()[i];
        EXPECT_EQ(r.key, want[i].key);
        EXPECT_EQ(r.name, want[i].name);
        EXPECT_EQ(r.icon, want[i].icon) << r.key;
        EXPECT_EQ(r.host, want[i].host);
        EXPECT_EQ(r.missing, want[i].missing) << r.key;
        EXPECT_EQ(r.level, want[i].level);
        // The row's segment control carries the row's name as its label.
        EXPECT_EQ(r.segments->label(), want[i].name);
        EXPECT_EQ(r.segments->level(), want[i].level);
        EXPECT_EQ(r.remove->toolTip().toStdString(), "Remove this exception");
        EXPECT_EQ(r.remove->accessibleName().toStdString(), "Remove " + want[i].name);
        EXPECT_EQ(r.remove->symbol(), "minus.circle");
        EXPECT_EQ(r.remove->width(), 32);
    }
    // The line under an uninstalled app, and only there.
    const auto labels = card.content()->findChildren<QLabel*>();
    // Counts the "not installed" labels across the whole card, so a second one under an installed
    // app would fail the test.
    const auto count = std::count_if(labels.begin(), labels.end(),
                                     [](QLabel* l) { return l->text() == PolishAppsCard::notInstalled; });
    EXPECT_EQ(count, 1);
}

TEST_F(PolishAppsCardTest, ChangingAndRemovingARowWriteSaveAndCount) {
    // Sorted by name, Mail is row 0 and wikipedia.org is row 1, whatever the map's key order.
    apps() = {{"wikipedia.org", "full"}, {"com.apple.mail", "light"}};
    PolishAppsCard card(store.hooks());
    // The segments run Every word, Light, Full, so index 2 is Full. The write shows in the store's
    // log as a change followed by a save.
    card.rows()[0].segments->click(2);  // Mail: Light -> Full
    EXPECT_EQ(apps().at("com.apple.mail"), "full");
    EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
    EXPECT_EQ(events("polish.level.changed"), 1);
    EXPECT_EQ(card.rows()[0].level, L::full);

    // The log is cleared so the remove's own change-and-save can be checked on its own; the event
    // count keeps running and reaches 2.
    store.log.clear();
    card.rows()[1].remove->click();  // wikipedia.org
    EXPECT_EQ(apps(), (std::map<std::string, std::string>{{"com.apple.mail", "full"}}));
    EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
    EXPECT_EQ(events("polish.level.changed"), 2);
    ASSERT_EQ(card.rows().size(), 1u);
    // Back to its kind of place: everywhere else's level.
    EXPECT_EQ(PolishPlanRules::level(store.config.polishPlan(), std::nullopt, std::string("wikipedia.org")), L::light);
}

TEST_F(PolishAppsCardTest, AKeyStoredInMixedCaseIsChangedAndRemovedWithoutALeftover) {
    // The stored key and the running app's identifier differ in case from each other and from the
    // lower-case form.
    apps() = {{"com.TinySpeck.SlackMacGap", "full"}};
    open("com.tinyspeck.SlackMacGap", "Slack");
    PolishAppsCard card(store.hooks());
    ASSERT_EQ(card.rows().size(), 1u);
    // Taken in any letter case: the open app is not offered.
    EXPECT_EQ(card.menuSections().size(), 1u);
    EXPECT_FALSE(card.menuSections()[0].title.has_value());
    // Segment 0 is Every word. The mixed-case key is replaced by the lower-case one rather than
    // kept beside it, and the remove then leaves the map empty.
    card.rows()[0].segments->click(0);
    EXPECT_EQ(apps(), (std::map<std::string, std::string>{{slack, "everyWord"}}));
    card.rows()[0].remove->click();
    EXPECT_TRUE(apps().empty());
    EXPECT_TRUE(card.showsNoExceptions());
}

TEST_F(PolishAppsCardTest, TheMenuOffersRecentAppsAlphabeticallyThenOtherOpenApps) {
    platform::InstalledApps::install("com.acme.zebra", "Zebra");
    platform::InstalledApps::install("com.acme.alpha", "alpha");
    platform::InstalledApps::install(slack, "Slack");
    // Newest first: Zebra, then alpha, Slack; a row without an app; Mail twice in different case.
    store.dictatedInto("com.apple.mail");
    store.dictatedInto("com.Apple.Mail");
    store.dictatedInto(slack);
    // An entry with no app is skipped.
    store.dictatedInto(std::nullopt);
    store.dictatedInto("com.acme.alpha");
    store.dictatedInto("com.acme.zebra");
    store.dictatedInto("com.gone.ghostwriter");                // no longer installed
    store.dictatedInto(platform::Bundle::bundleIdentifier());  // this app itself
    // Of the open apps, Slack is already recent, Helper is an accessory, and Nameless loses its
    // identifier below, which leaves Figma and TextEdit for "Open now".
    open("com.figma.Desktop", "Figma");
    open(slack, "Slack");                                      // recent already
    open("com.apple.TextEdit", "TextEdit");
    open("com.acme.helper", "Helper", platform::ActivationPolicy::accessory);
    const pid_t nameless = open("com.acme.nameless", "Nameless");
    // Clears the running app's identifier, which leaves nothing to key an exception by.
    platform::RunningApps::setBundleIdentifier(nameless, std::nullopt);
    PolishAppsCard card(store.hooks());
    ASSERT_EQ(sectionTitles(card), (std::vector<std::optional<std::string>>{"Where you dictate", "Open now"}));
    EXPECT_EQ(titles(card.menuSections()[0]), (std::vector<std::string>{"alpha", "Mail", "Slack", "Zebra"}));
    // Figma is not installed: open apps are offered all the same, under the identifier's last part.
    EXPECT_EQ(titles(card.menuSections()[1]), (std::vector<std::string>{"Desktop", "TextEdit"}));
    // The first spelling seen is the one offered; ids are the identifiers.
    EXPECT_EQ(card.menuSections()[0].actions[1].id, "com.Apple.Mail");
    // Every offered item is a plain, enabled row with no image.
    for (const auto& s : card.menuSections())
        for (const auto& a : s.actions) {
            EXPECT_FALSE(a.disabled);
            EXPECT_FALSE(a.destructive);
            EXPECT_FALSE(a.systemImage.has_value());
        }
}

TEST_F(PolishAppsCardTest, OnlyTheTwelveMostRecentAreOfferedAndTheRestAreNotOpenNow) {
    // Fourteen installed apps, app0 to app13, named App A to App N by adding i to 'A'.
    for (int i = 0; i < 14; ++i) {
        const std::string id = "com.acme.app" + std::to_string(i);
        platform::InstalledApps::install(id, "App " + std::string(1, static_cast<char>('A' + i)));
        // Entries are pushed straight into the store's history; the first one pushed, app0, counts
        // as the newest.
        store.entries.push_back({});
        store.entries.back().app = id;  // app0 is the newest
    }
    // app13 is recent but past the twelfth, and it still does not appear under "Open now": the
    // menu keeps a single section.
    open("com.acme.app13", "App N");  // recent, past the twelfth
    open("com.acme.app0", "App A");   // recent, among the twelve
    PolishAppsCard card(store.hooks());
    ASSERT_EQ(card.menuSections().size(), 1u);
    const auto offered = titles(card.menuSections()[0]);
    ASSERT_EQ(offered.size(), 12u);
    // The twelve newest, app0 to app11, sorted by name, run from App A to App L.
    EXPECT_EQ(offered.front(), "App A");
    EXPECT_EQ(offered.back(), "App L");
}

TEST_F(PolishAppsCardTest, WithNothingToOfferTheMenuHoldsOneDisabledRow) {
    // The only candidate is an exception, a recent app, and an open app (in another letter case)
    // all at once, so nothing is left to offer.
    apps() = {{"com.acme.only", "full"}};
    platform::InstalledApps::install("com.acme.only", "Only");
    store.dictatedInto("com.acme.only");
    open("com.ACME.only", "Only");
    PolishAppsCard card(store.hooks());
    ASSERT_EQ(card.menuSections().size(), 1u);
    const auto& s = card.menuSections()[0];
    EXPECT_FALSE(s.title.has_value());
    ASSERT_EQ(s.actions.size(), 1u);
    EXPECT_EQ(s.actions[0].title, "Every open app is already here");
    EXPECT_TRUE(s.actions[0].disabled);
    // Running the placeholder's action writes nothing, so the store's log stays empty.
    s.actions[0].action();
    EXPECT_TRUE(store.log.empty());
}

TEST_F(PolishAppsCardTest, AnEntryThatNamesNoLevelIsNotListedButStillTaken) {
    // "loud" is not a level, so no row is drawn. The key still counts as taken: the open Figma,
    // whose identifier differs only in case, is not offered.
    apps() = {{"com.figma.desktop", "loud"}};
    open("com.figma.Desktop", "Figma");
    PolishAppsCard card(store.hooks());
    EXPECT_TRUE(card.showsNoExceptions());
    EXPECT_EQ(card.menuSections()[0].actions[0].title, "Every open app is already here");
}

TEST_F(PolishAppsCardTest, AnAddedAppStartsAtItsPlacesLevelThenTakesAPickedOne) {
    platform::InstalledApps::install(slack, "Slack");
    // Slack belongs to the work place, so setting work to Full makes a newly added Slack exception
    // start at "full".
    store.config.polishPlaces["work"] = "full";
    store.dictatedInto(slack);
    PolishAppsCard card(store.hooks());
    choose(card, slack);
    EXPECT_EQ(apps(), (std::map<std::string, std::string>{{slack, "full"}}));
    EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
    EXPECT_EQ(events("polish.level.changed"), 1);
    ASSERT_EQ(card.rows().size(), 1u);
    EXPECT_EQ(card.rows()[0].level, L::full);
    // Segment 1 is Light. It changes only the app's exception; the work place stays at Full.
    card.rows()[0].segments->click(1);
    EXPECT_EQ(apps().at(slack), "light");
    EXPECT_EQ(store.config.polishPlaces.at("work"), "full");
    // Now taken: the menu no longer offers it.
    EXPECT_EQ(card.menuSections()[0].actions[0].title, "Every open app is already here");
}

TEST_F(PolishAppsCardTest, TypedSitesBecomeTheBareHostAtTheLevelTheyAlreadyHad) {
    const struct {
        std::string typed;
        std::map<std::string, std::string> before;
        std::string key;
        std::string level;
    } rows[] = {
        {"  HTTPS://www.Wikipedia.org:443/wiki/Main_Page?x=1#top \n", {}, "wikipedia.org", "light"},
        {"docs.example.com", {{"example.com", "full"}}, "docs.example.com", "full"},  // its site's level
        {"wikipedia.org", {{"wikipedia.org", "everyWord"}}, "wikipedia.org", "everyWord"},  // again: kept
        {"mail.google.com", {}, "mail.google.com", "light"},  // the place of a known web app
    };
    for (const auto& row : rows) {
        // The log, the exceptions and the card are all reset for each case; the event count is
        // not, so it is compared against its value before the add.
        store.log.clear();
        apps() = row.before;
        PolishAppsCard card(store.hooks());
        const int64_t before = events("polish.level.changed");
        type(card, row.typed);
        EXPECT_TRUE(card.addSiteButton()->isEnabled());
        card.addSiteButton()->click();
        EXPECT_EQ(apps().at(row.key), row.level) << row.typed;
        EXPECT_EQ(store.log, (std::vector<std::string>{"change", "save"}));
        EXPECT_EQ(events("polish.level.changed"), before + 1);
        // After a successful add, the typed text, the field and the note are all cleared, and the
        // button turns off again.
        EXPECT_TRUE(card.site().empty());
        EXPECT_TRUE(card.siteField()->text().isEmpty());
        EXPECT_TRUE(card.siteNote().empty());
        EXPECT_FALSE(card.addSiteButton()->isEnabled());
    }
}

TEST_F(PolishAppsCardTest, ReturnRunsTheSameAddAndARefusedSiteKeepsTheTextAndWritesNothing) {
    // The one note every refused site gets.
    const std::string note = std::string("Type a site address, such as ") + PolishAppsCard::exampleDomain;
    PolishAppsCard card(store.hooks());
    // White space only leaves the button off, but Return still runs the add and is refused with
    // the note.
    type(card, " \t ");
    EXPECT_FALSE(card.addSiteButton()->isEnabled());  // only spaces and tabs
    pressReturn(card);  // Return runs the add in any case
    EXPECT_EQ(card.siteNote(), note);
    EXPECT_EQ(card.siteField()->text().toStdString(), " \t ");
    // The refused inputs are: empty, containing spaces, a single label, a scheme with no host, and
    // a label that starts and ends with a hyphen. Each keeps its text in both the card and the
    // field.
    for (const std::string bad : {"", "not a host", "localhost", "https://", "-bad-.com"}) {
        type(card, bad);
        pressReturn(card);
        EXPECT_EQ(card.siteNote(), note) << bad;
        EXPECT_EQ(card.site(), bad);
        EXPECT_EQ(card.siteField()->text().toStdString(), bad);
    }
    // No refused attempt wrote, saved or counted anything.
    EXPECT_TRUE(store.log.empty());
    EXPECT_TRUE(apps().empty());
    EXPECT_EQ(events("polish.level.changed"), 0);
    // The note shows under the controls and stays until a site is added.
    const auto labels = card.content()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text().toStdString() == note; }));
    type(card, "www.github.com");
    pressReturn(card);
    EXPECT_EQ(apps().at("github.com"), "light");
    EXPECT_TRUE(card.siteNote().empty());
}
