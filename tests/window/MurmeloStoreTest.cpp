// The main window's store: its starting values, its three observers and what each post does, saves
// that do not reload it, day labels at the edges of days, filtering in its order, grouping by label
// text, counting by app, the dictionary's two lists, the fixture rows, and the polish cards' view of it.
#include "tests/window/WindowFixture.h"

#include "dictionary/AccountDictionarySync.h"
#include "format/Formatter.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"
#include "polishsettings/PolishCard.h"
#include "polishsettings/PolishSegments.h"
#include "polishsettings/PolishStore.h"
#include "speech/Rehear.h"
#include "tests/support/StatCount.h"
#include "transforms/TransformStore.h"
#include "window/MurmeloStore.h"

#include <set>

namespace murmelo::test {
namespace {

using Store = std::shared_ptr<MurmeloStore>;

// Reduces rows to their text so filter and group results compare in order.
std::vector<std::string> texts(const std::vector<TranscriptEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

FormatterConfig withWord(const std::string& word) {
    FormatterConfig c;
    c.vocabulary = {word};
    return c;
}

class StoreTest : public WindowTest {};

TEST_F(StoreTest, ANewStoreHoldsTheFilesConfigurationAndNothingElseYet) {
    FormatterConfig onDisk = withWord("Murmelo");
    onDisk.substitutions = {Substitution("norvane", "Norvane")};
    Formatter::save(onDisk);
    writeHistory({row("2027-01-15T07:00:00Z", "kept but not read yet")});
    const Store s = MurmeloStore::make();
    // Creating the store reads the configuration at once, but the history only on reload. So
    // entries are empty here though the file holds a row.
    EXPECT_TRUE(s->entries().empty()) << "the history is read on the first reload, not at creation";
    EXPECT_EQ(s->config().vocabulary, onDisk.vocabulary);
    EXPECT_EQ(s->config().substitutions, onDisk.substitutions);
    EXPECT_EQ(s->transforms(), TransformStore::load());
    EXPECT_EQ(s->syncTick(), 0);
    EXPECT_EQ(s->query(), "");
    EXPECT_EQ(s->pane(), Pane::dictations);
    EXPECT_EQ(s->focusSearch(), 0);
    EXPECT_EQ(s->styleSurface(), StyleSurface::personal);
    EXPECT_FALSE(s->styleCleanup());
    EXPECT_FALSE(s->dictionaryLearning());
    EXPECT_FALSE(s->appFilter());
    EXPECT_FALSE(s->dayFilter());
    EXPECT_FALSE(s->hasFilter());

    s->reload();
    EXPECT_EQ(texts(s->entries()), std::vector<std::string>{"kept but not read yet"});
}

TEST_F(StoreTest, EachNotificationChangesOnlyWhatItsObserverReads) {
    struct Case {
        const char* name;
        std::string notification;
        std::optional<std::string> object;
        bool configReloads;
        int64_t syncTick;
        bool entriesReload;
    };
    const Case cases[] = {
        {"account sync", AccountDictionarySync::changed, std::nullopt, true, 1, false},
        {"account sync with its object", AccountDictionarySync::changed, AccountDictionarySync::fromAccount, true, 1, false},
        {"re-hearing", Rehear::changed, std::nullopt, false, 0, true},
        {"outside change", Formatter::configChangedNotification, Formatter::configChangedOutside, true, 0, false},
        {"a save of the window", Formatter::configChangedNotification, std::nullopt, false, 0, false},
        {"another writer's object", Formatter::configChangedNotification, AccountDictionarySync::fromAccount, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The disk holds "before" when the store is made and "after" when the post arrives. This
        // shows which posts make the store reload.
        Formatter::save(withWord("before"));
        writeHistory({});
        const Store s = MurmeloStore::make();
        int redraws = 0;
        s->observe([&] { ++redraws; });
        Formatter::save(withWord("after"));
        writeHistory({row("2027-01-15T07:00:00Z", "heard again")});
        // A post without an object is the store's own save and is ignored. Only the outside marker
        // reloads the configuration on a change post. Account sync always reloads it and raises
        // the tick, and re-hearing reloads only the history.
        if (c.object)
            platform::NotificationCenter::defaultCenter().post(c.notification, *c.object);
        else
            platform::NotificationCenter::defaultCenter().post(c.notification);
        EXPECT_EQ(s->config().vocabulary, std::vector<std::string>{"before"}) << "delivered on the main loop, not at once";
        drain();
        EXPECT_EQ(s->config().vocabulary, std::vector<std::string>{c.configReloads ? "after" : "before"});
        EXPECT_EQ(s->syncTick(), c.syncTick);
        EXPECT_EQ(s->entries().size(), c.entriesReload ? 1u : 0u);
        // Observers are told exactly when one of the three reloads or the tick changed something.
        EXPECT_EQ(redraws > 0, c.configReloads || c.entriesReload || c.syncTick > 0);
    }
}

TEST_F(StoreTest, EverySyncPostRaisesTheTickByOneEvenWhenNothingChanged) {
    const Store s = MurmeloStore::make();
    // The tick counts posts, not changes: three posts with nothing changed raise it to 3.
    for (int i = 0; i < 3; ++i) platform::NotificationCenter::defaultCenter().post(AccountDictionarySync::changed);
    drain();
    EXPECT_EQ(s->syncTick(), 3);
}

TEST_F(StoreTest, ItsOwnSaveDoesNotReloadItButAnOutsidePostDoes) {
    const Store s = MurmeloStore::make();
    std::vector<std::optional<std::string>> posted;
    // Records the object of each change post while the store saves, so the save's own post can be
    // inspected.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        Formatter::configChangedNotification, [&](const platform::Notification& n) { posted.push_back(n.objectText()); });
    s->config.modify([](FormatterConfig& c) { c.vocabulary.push_back("Ostrava"); });
    s->save();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_FALSE(posted[0]) << "the store's own save posts with no object";
    EXPECT_EQ(Formatter::load().vocabulary, std::vector<std::string>{"Ostrava"});
    // Each save counts one dictionary.edited.
    EXPECT_EQ(statCount("dictionary.edited"), 1);

    // An edit in memory after the save survives the save's own post.
    s->config.modify([](FormatterConfig& c) { c.vocabulary.push_back("unsaved"); });
    // The save's own post, with no object, must not reload from disk, or the unsaved word would be
    // lost.
    drain();
    EXPECT_EQ(s->config().vocabulary, (std::vector<std::string>{"Ostrava", "unsaved"}));

    Formatter::save(withWord("from the file watch"));
    platform::NotificationCenter::defaultCenter().post(Formatter::configChangedNotification,
                                                       std::string(Formatter::configChangedOutside));
    drain();
    EXPECT_EQ(s->config().vocabulary, std::vector<std::string>{"from the file watch"});
}

TEST_F(StoreTest, AConfigurationThatCannotBeReadLoadsDefaultsAndASaveKeepsTheEditInMemory) {
    // A configuration path that cannot be read as a file: the save refuses rather than write over it.
    ASSERT_TRUE(platform::Files::makeDirs(Formatter::configURL()));
    const Store s = MurmeloStore::make();
    EXPECT_TRUE(s->config().vocabulary.empty());
    s->config.modify([](FormatterConfig& c) { c.vocabulary.push_back("Brno"); });
    // The save fails. The directory is left in place and the edit in memory is kept.
    s->save();
    EXPECT_TRUE(platform::Files::isDirectory(Formatter::configURL()));
    EXPECT_EQ(s->config().vocabulary, std::vector<std::string>{"Brno"});
    s->reload();
    EXPECT_TRUE(s->config().vocabulary.empty()) << "a reload reads what the disk holds";
}

TEST_F(StoreTest, PostsAfterTheStoreIsGoneDoNothing) {
    auto s = MurmeloStore::make();
    auto& center = platform::NotificationCenter::defaultCenter();
    // Three posts are queued while the store lives and delivered only after its last reference is
    // gone. The polish store's window view stays empty, so nothing from those deliveries reaches
    // it.
    center.post(AccountDictionarySync::changed);
    center.post(Rehear::changed);
    center.post(Formatter::configChangedNotification, std::string(Formatter::configChangedOutside));
    s.reset();
    drain();  // the three deliveries find no store
    EXPECT_TRUE(PolishStore::window().read().vocabulary.empty());
    EXPECT_TRUE(PolishStore::window().rows().empty());
}

TEST_F(StoreTest, DayLabelsAtTheEdgesOfDays) {
    // Berlin, Friday 15 January 2027, 09:00 (UTC+1): local midnight is 23:00 UTC the day before.
    struct Case {
        const char* t;
        const char* label;
    };
    const Case cases[] = {
        {"2027-01-15T08:00:00Z", "Today"},
        {"2027-01-14T23:00:00Z", "Today"},              // local midnight
        {"2027-01-15T00:00:00+01:00", "Today"},         // the same moment with an offset
        {"2027-01-14T22:59:30Z", "Yesterday"},          // half a minute before midnight
        {"2027-01-13T23:00:00Z", "Yesterday"},
        {"2027-01-13T22:59:30Z", "Wednesday, 13 January"},
        {"2021-01-13T12:00:00Z", "Wednesday, 13 January"},  // no year in the label
        {"2027-01-15T22:59:59Z", "Today"},              // late tonight, local
        {"2027-01-15T23:00:00Z", "Saturday, 16 January"},  // already tomorrow in Berlin
        {"2027-01-15T08:00:00.5Z", "Earlier"},          // fractional seconds do not parse
        {"2027-01-15T09:00:00+0100", "Earlier"},        // an offset without a colon
        {"2027-01-15 08:00:00Z", "Earlier"},
        {"yesterday", "Earlier"},
        {"", "Earlier"},
    };
    const Store s = MurmeloStore::make();
    for (const auto& c : cases) EXPECT_EQ(s->dayKey(row(c.t, "x")), c.label) << c.t;
}

class FilterTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // This row's raw and edited texts contain "ship" but its text does not, which shows that
        // only the text is searched.
        auto withRaw = row("2027-01-15T06:00:00Z", "Sent the invoice.", "com.apple.mail");
        withRaw.raw = "sent the ship invoice";
        withRaw.edited = "Shipped the invoice.";
        writeHistory({
            row("2027-01-15T07:00:00Z", "We SHIP on Thursday.", "com.apple.mail"),
            withRaw,
            row("2027-01-15T05:00:00Z", "ship it nowhere", std::nullopt, 1, 3, false),
            row("2027-01-14T20:00:00Z", "shipping yesterday", "com.apple.mail"),
            row("2027-01-14T19:00:00Z", "yesterday with no app"),
            row("not a date", "undated ship note", "Com.Apple.Mail"),
        });
        s = MurmeloStore::make();
        s->reload();
    }
    Store s;
};

TEST_F(FilterTest, EachStepKeepsTheNewestFirstOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> app;
        std::optional<std::string> day;
        std::string query;
        std::vector<std::string> rows;
    };
    // A query is trimmed and then matched case-insensitively inside the text. A whitespace-only
    // query filters nothing, and app ids match only in exact case. Every step keeps newest-first
    // order.
    const std::vector<Case> cases = {
        {"nothing set", {}, {}, "",
         {"We SHIP on Thursday.", "Sent the invoice.", "ship it nowhere", "shipping yesterday", "yesterday with no app",
          "undated ship note"}},
        {"blank query", {}, {}, " \n\t \r\n", {"We SHIP on Thursday.", "Sent the invoice.", "ship it nowhere",
                                                "shipping yesterday", "yesterday with no app", "undated ship note"}},
        // Capitals in the query, small letters in the row, inside a longer text; raw and edited are not searched.
        {"query in capitals", {}, {}, "  SHIP\n", {"We SHIP on Thursday.", "ship it nowhere", "shipping yesterday", "undated ship note"}},
        {"app, exact case", "com.apple.mail", {}, "", {"We SHIP on Thursday.", "Sent the invoice.", "shipping yesterday"}},
        {"elsewhere", std::string(MurmeloStore::elsewhere), {}, "", {"ship it nowhere", "yesterday with no app"}},
        {"an app naming no row", "com.example.none", {}, "", {}},
        {"day", {}, "Yesterday", "", {"shipping yesterday", "yesterday with no app"}},
        {"undated day", {}, "Earlier", "", {"undated ship note"}},
        {"app then day", "com.apple.mail", "Today", "", {"We SHIP on Thursday.", "Sent the invoice."}},
        {"all three", std::string(MurmeloStore::elsewhere), "Yesterday", "no app", {"yesterday with no app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->appFilter.set(c.app);
        s->dayFilter.set(c.day);
        s->query.set(c.query);
        EXPECT_EQ(texts(s->filtered()), c.rows);
        // Only the app and day filters count as a filter; search text alone does not.
        EXPECT_EQ(s->hasFilter(), c.app || c.day);
    }
    s->clearFilters();
    EXPECT_FALSE(s->hasFilter());
    EXPECT_EQ(s->query(), "no app") << "clearing the filters leaves the search text";
}

TEST_F(FilterTest, GroupsFollowTheFirstAppearanceOfTheirLabel) {
    writeHistory({
        row("2027-01-15T07:00:00Z", "today"),
        row("garbage", "first undated"),
        row("2027-01-14T20:00:00Z", "yesterday"),
        row("2027-01-13T12:00:00Z", "wednesday this year"),
        row("2027-01-15T08:00:00.250Z", "second undated"),
        row("2021-01-13T12:00:00Z", "wednesday years ago"),
    });
    s->reload();
    const auto groups = s->grouped();
    // Groups keep the order in which each label first appears in the newest-first rows, not date
    // order. Earlier comes second because the first undated row is second. Both Wednesdays share
    // one group because the label has no year.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].first, "Today");
    EXPECT_EQ(groups[1].first, "Earlier");
    EXPECT_EQ(texts(groups[1].second), (std::vector<std::string>{"first undated", "second undated"}));
    EXPECT_EQ(groups[2].first, "Yesterday");
    EXPECT_EQ(groups[3].first, "Wednesday, 13 January");
    EXPECT_EQ(texts(groups[3].second), (std::vector<std::string>{"wednesday this year", "wednesday years ago"}));

    s->query.set("wednesday");
    // Grouping runs on the filtered rows, so the query leaves only the Wednesday group.
    ASSERT_EQ(s->grouped().size(), 1u) << "groups are made of the filtered rows";
}

TEST_F(FilterTest, ByAppCountsEveryRowWhateverTheFilters) {
    s->appFilter.set("com.apple.mail");
    s->query.set("nothing matches this");
    // Counts come from all rows regardless of filters and are sorted by count. Ids that differ
    // only in case stay apart, and the limit cuts the list, so 0 gives none.
    const auto top = s->byApp(5);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0], (std::pair<std::string, int64_t>{"com.apple.mail", 3}));
    EXPECT_EQ(top[1], (std::pair<std::string, int64_t>{"elsewhere", 2}));
    EXPECT_EQ(top[2], (std::pair<std::string, int64_t>{"Com.Apple.Mail", 1}));
    EXPECT_EQ(s->byApp(1).size(), 1u);
    EXPECT_TRUE(s->byApp(0).empty());

    // A store that was never reloaded has no entries, so all three views are empty.
    const Store none = MurmeloStore::make();
    EXPECT_TRUE(none->filtered().empty());
    EXPECT_TRUE(none->grouped().empty());
    EXPECT_TRUE(none->byApp(5).empty());
}

TEST_F(StoreTest, CorrectionsAndSnippetsHoldEverySubstitutionOnce) {
    FormatterConfig c;
    c.substitutions = {Substitution("a", "A"), Substitution("sig", "Best, Ada", false, true), Substitution("b", "B", true),
                       Substitution("@ada", "Ada", false, false, true), Substitution("addr", "1 Main St", false, true)};
    Formatter::save(c);
    const Store s = MurmeloStore::make();
    const auto corrections = s->corrections();
    const auto snippets = s->snippets();
    // The two entries whose fourth constructor argument is true become snippets, and the other
    // three become corrections. Each substitution lands in one list only, in saved order.
    EXPECT_EQ(corrections, (std::vector<Substitution>{c.substitutions[0], c.substitutions[2], c.substitutions[3]}));
    EXPECT_EQ(snippets, (std::vector<Substitution>{c.substitutions[1], c.substitutions[4]}));
}

TEST_F(StoreTest, FixtureRowsFallWhereTheyShould) {
    const auto rows = MurmeloStore::fixtureEntries();
    ASSERT_EQ(rows.size(), 11u);
    // The first five rows lie 3, 12, 28, 44 and 90 minutes before now. Row 3 was not delivered and
    // has no app, and row 2 was edited by a named style.
    const double back[] = {180, 720, 1680, 2640, 5400};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(IsoJson::parseDate(rows[i].t), kNow - back[i]) << i;
    EXPECT_FALSE(rows[3].delivered);
    EXPECT_FALSE(rows[3].app);
    EXPECT_EQ(rows[2].editedBy, "Clarity");
    int64_t words = 0;
    for (const auto& r : rows) words += r.words;
    // The first five rows carry 4, 6, 4, 7 and 52 words, and each of the six rows across days
    // carries 11.
    EXPECT_EQ(words, 4 + 6 + 4 + 7 + 52 + 6 * 11);

    // Berlin is UTC+1 in January: 09:15 local is 08:15 UTC.
    const std::vector<std::string> across = {"2027-01-14T08:15:00Z", "2027-01-14T11:15:00Z", "2027-01-14T14:15:00Z",
                                             "2027-01-13T08:15:00Z", "2027-01-11T08:15:00Z", "2027-01-11T11:15:00Z"};
    const auto days = MurmeloStore::acrossDays();
    ASSERT_EQ(days.size(), across.size());
    for (size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(days[i].t, across[i]);
        // The fixture rows from index 5 are exactly the rows across days.
        EXPECT_EQ(rows[5 + i].t, across[i]);
    }
    EXPECT_EQ(days[1].text, "TEST: Sample dictation from 1 day(s) ago, number 2.");
    EXPECT_EQ(days[1].app, "com.tinyspeck.slackmacgap");
    EXPECT_EQ(days[4].app, "com.anthropic.claudefordesktop");

    const Store s = MurmeloStore::make();
    s->entries.set(rows);
    std::vector<std::string> labels;
    for (const auto& g : s->grouped()) labels.push_back(g.first + " " + std::to_string(g.second.size()));
    // 90 minutes before 09:00 is still today, so all first five rows group as Today. The
    // across-days rows fall on 14, 13 and 11 January.
    EXPECT_EQ(labels, (std::vector<std::string>{"Today 5", "Yesterday 3", "Wednesday, 13 January 1", "Monday, 11 January 2"}));
}

TEST_F(StoreTest, AcrossDaysKeepsTheClockTimeOverAChangeOfSummerTime) {
    // Tuesday 30 March 2027, 10:00 in Berlin (summer time since Sunday): four days back is winter time.
    platform::Clock::useVirtual(1'806'393'600.0);  // 2027-03-30T08:00:00Z
    const auto days = MurmeloStore::acrossDays();
    // 10:00 local on 30 March is 08:00Z under summer time (UTC+2). One day back at 09:15 local is
    // 07:15Z, and four days back, on 26 March under winter time (UTC+1), it is 08:15Z. The local
    // clock time is kept, not a fixed number of seconds.
    EXPECT_EQ(days[0].t, "2027-03-29T07:15:00Z");
    EXPECT_EQ(days[4].t, "2027-03-26T08:15:00Z");
}

TEST_F(StoreTest, APolishCardMadeAfterTheStoreEditsTheStoresConfiguration) {
    Formatter::save(FormatterConfig{});
    const Store s = MurmeloStore::make();
    // An edit the store holds but has not saved: the card must see it, not the file.
    s->config.modify([](FormatterConfig& c) { PolishPrefs::set(PolishLevel::full, PolishPlace::email, c); });
    PolishCard card;
    const PolishCard::Row* email = nullptr;
    for (const auto& r : card.rows())
        if (r.place == PolishPlace::email) email = &r;
    ASSERT_NE(email, nullptr);
    EXPECT_EQ(email->level, PolishLevel::full);

    ASSERT_NE(email->segments, nullptr);
    // Clicking segment 0 sets every word in the store's configuration. It saves through the store,
    // so the disk holds it too, and one dictionary.edited is counted.
    email->segments->click(0);  // every word
    EXPECT_EQ(PolishPlanRules::level(PolishPrefs::plan(s->config()), PolishPlace::email), PolishLevel::everyWord);
    EXPECT_EQ(PolishPlanRules::level(PolishPrefs::plan(Formatter::load()), PolishPlace::email), PolishLevel::everyWord)
        << "the card's save goes through the store's save";
    EXPECT_EQ(statCount("dictionary.edited"), 1);
}

}  // namespace
}  // namespace murmelo::test
