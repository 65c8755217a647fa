// Typing assistance's settings and watched apps over the standard defaults: each key's default and
// type rule, which setters post, the shortcut's label and spoken form, the watched list and the
// front-app test, the two migrations and the migration self-test's FAIL form.
#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistPrefs.h"

#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

using namespace murmelo;
using platform::Defaults;
using platform::DefaultsValue;

namespace {

// Every key these tests read or write; clearing them all before and after makes each test start
// from absent values.
const char* const allKeys[] = {TypeAssistPrefs::appsKey,         TypeAssistPrefs::extraBundlesKey,
                               TypeAssistPrefs::autoKey,         TypeAssistPrefs::suggestKey,
                               TypeAssistPrefs::styleKey,        TypeAssistPrefs::useKeyCodeKey,
                               TypeAssistPrefs::useKeyModsKey,   TypeAssistPrefs::useKeyNameKey,
                               TypeAssistPrefs::appsMigrationKey, TypeAssistPrefs::suggestMigrationKey};

// Wraps strings as a stored array value.
DefaultsValue list(const std::vector<std::string>& items) { return DefaultsValue::array(nlohmann::json(items)); }

class TypeAssistPrefsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* k : allKeys) Defaults::standard().remove(k);
        // Counts every TypeAssistPrefs::changed notice, so tests can tell which setters post; the
        // token is removed again in TearDown.
        token = platform::NotificationCenter::defaultCenter().addObserver(TypeAssistPrefs::changed,
                                                                          [this](const platform::Notification&) { ++posts; });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        for (const char* k : allKeys) Defaults::standard().remove(k);
        // Failures injected by the migration self-test are cleared so they cannot break file
        // writes in later tests.
        platform::Files::clearInjectedFailures();
    }
    static std::vector<std::string> ids(const std::vector<TypeAssistApp>& apps) {
        std::vector<std::string> out;
        for (const auto& a : apps) out.push_back(a.id);
        return out;
    }
    int posts = 0;
    platform::NotificationCenter::Token token = 0;
};

}  // namespace

TEST_F(TypeAssistPrefsTest, DefaultsWhenAbsentAndWhenTheStoredKindIsWrong) {
    const auto check = [](const char* when) {
        // With key code 36 and mods 768 (256 for ⌘ plus 512 for ⇧), the label is written ⇧⌘↩ but
        // spoken Command first, as "Command-Shift-Return".
        EXPECT_EQ(TypeAssistPrefs::apps(), TypeAssistApps::defaultOn()) << when;
        EXPECT_TRUE(TypeAssistPrefs::extraBundles().empty()) << when;
        EXPECT_FALSE(TypeAssistPrefs::autoOn()) << when;
        EXPECT_FALSE(TypeAssistPrefs::suggest()) << when;
        EXPECT_EQ(TypeAssistPrefs::style(), "keep") << when;
        EXPECT_EQ(TypeAssistPrefs::useKeyCode(), 36) << when;
        EXPECT_EQ(TypeAssistPrefs::useKeyMods(), 768) << when;
        EXPECT_EQ(TypeAssistPrefs::useKeyName(), "↩") << when;
        EXPECT_EQ(TypeAssistPrefs::useKeyLabel(), "⇧⌘↩") << when;
        EXPECT_EQ(TypeAssistPrefs::useKeySpoken(), "Command-Shift-Return") << when;
    };
    check("absent");
    auto& d = Defaults::standard();
    d.setString(TypeAssistPrefs::appsKey, "mail");
    d.set(TypeAssistPrefs::extraBundlesKey, DefaultsValue::array(nlohmann::json{"com.example.chat", 7}));
    d.setInteger(TypeAssistPrefs::autoKey, 1);
    d.setString(TypeAssistPrefs::suggestKey, "yes");
    d.setBool(TypeAssistPrefs::styleKey, true);
    d.setReal(TypeAssistPrefs::useKeyCodeKey, 40.0);
    d.setString(TypeAssistPrefs::useKeyModsKey, "256");
    d.setInteger(TypeAssistPrefs::useKeyNameKey, 5);
    // No getter converts a value of the wrong kind: an integer for a bool, the text "256" for a
    // number or 40.0 for an integer code all read as the default. A list with any non-text item is
    // rejected as a whole.
    check("wrong kinds");
    d.set(TypeAssistPrefs::appsKey, DefaultsValue::array(nlohmann::json{"mail", nullptr}));
    EXPECT_EQ(TypeAssistPrefs::apps(), TypeAssistApps::defaultOn()) << "a list with a non-text item";
}

TEST_F(TypeAssistPrefsTest, SettersStoreAndPostExceptTheKeyName) {
    auto& d = Defaults::standard();
    TypeAssistPrefs::setApps({"slack", "gmail", "messages"});
    // setApps stores the ids sorted and posts once.
    EXPECT_EQ(d.array(TypeAssistPrefs::appsKey), nlohmann::json({"gmail", "messages", "slack"}));
    EXPECT_EQ(posts, 1);
    TypeAssistPrefs::setAuto(true);
    TypeAssistPrefs::setSuggest(true);
    EXPECT_TRUE(TypeAssistPrefs::autoOn() && TypeAssistPrefs::suggest());
    TypeAssistPrefs::setStyle("pirate");  // not a known style: kept and read back as stored
    EXPECT_EQ(TypeAssistPrefs::style(), "pirate");
    TypeAssistPrefs::setUseKeyCode(40);
    TypeAssistPrefs::setUseKeyMods(6400);
    // setAuto, setSuggest, setStyle, setUseKeyCode and setUseKeyMods each post once, bringing the
    // count from 1 to 6.
    EXPECT_EQ(posts, 6);
    TypeAssistPrefs::setUseKeyName("K");
    EXPECT_EQ(posts, 6) << "the key-name setter posts nothing";
    // 6400 is 4096 (⌃) + 2048 (⌥) + 256 (⌘), so the label reads ⌃⌥⌘ before the key name.
    EXPECT_EQ(TypeAssistPrefs::useKeyLabel(), "⌃⌥⌘K");
    EXPECT_EQ(TypeAssistPrefs::useKeySpoken(), "Control-Option-Command-K");
    TypeAssistPrefs::setUseKey(48, 768, "⇥");
    EXPECT_EQ(posts, 7) << "three keys, one notice";
    EXPECT_EQ(TypeAssistPrefs::useKeySpoken(), "Command-Shift-Tab");
    TypeAssistPrefs::resetUseKey();
    EXPECT_EQ(posts, 8);
    // resetUseKey posts once and removes the stored key name, so every reader returns to its
    // default.
    EXPECT_FALSE(d.object(TypeAssistPrefs::useKeyNameKey));
    EXPECT_EQ(TypeAssistPrefs::useKeyLabel(), "⇧⌘↩");
    EXPECT_EQ(TypeAssistPrefs::useKeySpoken(), "Command-Shift-Return");
}

TEST_F(TypeAssistPrefsTest, LabelsSpokenNamesAndAcceptableMasks) {
    EXPECT_EQ(TypeAssistPrefs::shortcutLabel(6400, "K"), "⌃⌥⌘K");
    EXPECT_EQ(TypeAssistPrefs::shortcutLabel(0, "↩"), "↩");
    // The label always orders ⌃, ⌥, ⇧, ⌘, whatever bits are set.
    EXPECT_EQ(TypeAssistPrefs::shortcutLabel(256 | 512 | 2048 | 4096, "X"), "⌃⌥⇧⌘X");
    for (const auto& [name, spoken] : std::vector<std::pair<std::string, std::string>>{
             {"↩", "Return"}, {"⇥", "Tab"}, {"␣", "Space"}, {"⌫", "Delete"}, {"⎋", "Escape"}, {"K", "K"}}) {
        TypeAssistPrefs::setUseKeyName(name);
        EXPECT_EQ(TypeAssistPrefs::useKeySpoken(), "Command-Shift-" + spoken) << name;
    }
    for (const auto& [mods, ok] : std::vector<std::pair<int64_t, bool>>{
             {0, false}, {512, false}, {256, true}, {2048, true}, {4096, true}, {6144, true}, {512 | 256, true}})
        EXPECT_EQ(TypeAssistPrefs::acceptable(mods), ok) << mods;
    EXPECT_EQ(TypeAssistPrefs::styles(), (std::vector<std::string>{"keep", "lift", "warm", "short", "active"}));
    EXPECT_EQ(TypeAssistPrefs::styleTitles().at("active"), "More direct");
    EXPECT_EQ(TypeAssistPrefs::polishChords[0].label, std::string("⌃⌥⌘P"));
    // 6144 is 4096 + 2048, that is ⌃⌥.
    EXPECT_EQ(TypeAssistPrefs::polishChords[2].mods, 6144u);
}

TEST_F(TypeAssistPrefsTest, WatchedAppsAndTheFrontAppTest) {
    auto& d = Defaults::standard();
    const std::vector<std::string> browsers(TypeAssistApps::browsers().begin(), TypeAssistApps::browsers().end());
    ASSERT_EQ(browsers.size(), 6u);
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> stored;
        std::optional<std::vector<std::string>> extras;
        std::vector<std::string> watched;
        std::vector<std::string> yes, no;
        bool browsersWatched;
    };
    // enabled() lists table entries in table order and drops unknown ids; the default set is
    // messages, whatsapp and slack. Browsers are watched when an enabled app also lives on web
    // pages, as gmail and slack do, so mail alone, no apps, or extras only leave them unwatched.
    const Case cases[] = {
        {"fresh", std::nullopt, std::nullopt, {"messages", "whatsapp", "slack"},
         {"com.apple.MobileSMS", "net.whatsapp.WhatsApp", "com.tinyspeck.slackmacgap"}, {"com.apple.mail"}, true},
        {"only mail", std::vector<std::string>{"mail"}, std::nullopt, {"mail"}, {"com.apple.mail"},
         {"com.apple.MobileSMS"}, false},
        {"only gmail", std::vector<std::string>{"gmail"}, std::nullopt, {"gmail"}, {},
         {"com.apple.mail", "com.apple.MobileSMS", "com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp"}, true},
        {"table order", std::vector<std::string>{"slack", "messages", "nonsense"}, std::nullopt, {"messages", "slack"},
         {"com.tinyspeck.slackmacgap"}, {"net.whatsapp.WhatsApp"}, true},
        {"empty list", std::vector<std::string>{}, std::nullopt, {}, {}, {"com.apple.MobileSMS"}, false},
        {"extras past a browser", std::vector<std::string>{}, std::vector<std::string>{"com.apple.Safari", "com.x.chat", "com.a.b", "com.x.chat"},
         {"extra"}, {"com.x.chat", "com.a.b"}, {}, false},
        {"a browser alone is no extra", std::vector<std::string>{"mail"}, std::vector<std::string>{"com.apple.Safari"}, {"mail"}, {},
         {}, false},
    };
    for (const auto& c : cases) {
        d.remove(TypeAssistPrefs::appsKey);
        d.remove(TypeAssistPrefs::extraBundlesKey);
        if (c.stored) d.set(TypeAssistPrefs::appsKey, list(*c.stored));
        if (c.extras) d.set(TypeAssistPrefs::extraBundlesKey, list(*c.extras));
        const auto apps = TypeAssistApps::enabled();
        EXPECT_EQ(ids(apps), c.watched) << c.name;
        for (const auto& b : c.yes) EXPECT_TRUE(TypeAssistApps::watches(b)) << c.name << " " << b;
        for (const auto& b : c.no) EXPECT_FALSE(TypeAssistApps::watches(b)) << c.name << " " << b;
        for (const auto& b : browsers) EXPECT_EQ(TypeAssistApps::watches(b), c.browsersWatched) << c.name << " " << b;
    }
    // The extra record: only the bundles that are not browsers, in stored order, duplicates kept.
    d.set(TypeAssistPrefs::appsKey, list({}));
    d.set(TypeAssistPrefs::extraBundlesKey, list({"com.apple.Safari", "com.x.chat", "com.a.b", "com.x.chat"}));
    const auto extra = TypeAssistApps::enabled().back();
    // Extra bundles form one "extra" entry appended after the table apps. It keeps only the
    // bundles that are not browsers, in stored order with duplicates, and is not added when every
    // extra bundle is a browser.
    EXPECT_EQ(extra, (TypeAssistApp{"extra", "Extra", {"com.x.chat", "com.a.b", "com.x.chat"}, {}, true, {}, false}));
    // The table's typed apps are the chat apps that live on web pages.
    const auto& all = TypeAssistApps::all();
    EXPECT_EQ(ids(all), (std::vector<std::string>{"messages", "whatsapp", "mail", "gmail", "slack"}));
    EXPECT_TRUE(all[1].typed && all[4].typed && !all[0].typed && !all[2].wholeField && all[0].boxes == std::vector<std::string>{"Message"});
    // gmail is matched by host, so it has no native bundle in the cases above and shows up only as
    // watched browsers.
    EXPECT_EQ(all[3].hosts, std::vector<std::string>{"mail.google.com"});
    EXPECT_TRUE(TypeAssistApps::webPages().count(TypeAssistApps::slack) && !TypeAssistApps::browsers().count(TypeAssistApps::slack));
}

TEST_F(TypeAssistPrefsTest, MigrationsRunOncePerStoreAndPostNothing) {
    const std::string name = "murmelo-test-typeassist-migrate";
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> stored;
        std::optional<int64_t> flag;
        std::optional<std::vector<std::string>> after;
    };
    const Case cases[] = {
        {"old list gains slack", std::vector<std::string>{"whatsapp", "messages"}, std::nullopt,
         std::vector<std::string>{"messages", "slack", "whatsapp"}},
        {"list with slack kept", std::vector<std::string>{"slack", "mail"}, std::nullopt, std::vector<std::string>{"slack", "mail"}},
        {"no list stays none", std::nullopt, std::nullopt, std::nullopt},
        {"flag set: nothing added", std::vector<std::string>{"messages"}, 1, std::vector<std::string>{"messages"}},
        {"flag zero still migrates", std::vector<std::string>{}, 0, std::vector<std::string>{"slack"}},
    };
    for (const auto& c : cases) {
        Defaults::removePersistentDomain(name);
        // Each case works on a separate suite store rather than the standard defaults, so the
        // fixture's observer and keys stay untouched.
        auto store = Defaults::suite(name);
        ASSERT_TRUE(store);
        if (c.stored) store->set(TypeAssistPrefs::appsKey, list(*c.stored));
        if (c.flag) store->setInteger(TypeAssistPrefs::appsMigrationKey, *c.flag);
        // migrateApps adds slack to an existing list that lacks it and stores the result sorted. A
        // list that already has it is left as stored (unsorted), and an absent list stays absent.
        // It runs only while the flag is below 1.
        TypeAssistPrefs::migrateApps(*store);
        const auto after = store->array(TypeAssistPrefs::appsKey);
        EXPECT_EQ(after, c.after ? std::optional<nlohmann::json>(nlohmann::json(*c.after)) : std::nullopt) << c.name;
        // The flag ends at max(1, flag): absent or 0 becomes 1, and 1 stays 1.
        EXPECT_EQ(store->integer(TypeAssistPrefs::appsMigrationKey), std::max<int64_t>(1, c.flag.value_or(0))) << c.name;
    }
    // The person turns Slack off after the migration: it stays off.
    auto store = Defaults::suite(name);
    store->set(TypeAssistPrefs::appsKey, list({"messages"}));
    TypeAssistPrefs::migrateApps(*store);
    // The flag is now set, so removing the added app survives another migration call.
    EXPECT_EQ(store->array(TypeAssistPrefs::appsKey), nlohmann::json({"messages"}));

    // The suggest switch goes off once, whatever it held; later choices stand.
    store->setBool(TypeAssistPrefs::suggestKey, true);
    TypeAssistPrefs::migrateSuggestToOnDemand(*store);
    EXPECT_EQ(store->boolean(TypeAssistPrefs::suggestKey), false);
    EXPECT_EQ(store->boolean(TypeAssistPrefs::suggestMigrationKey), true);
    store->setBool(TypeAssistPrefs::suggestKey, true);
    TypeAssistPrefs::migrateSuggestToOnDemand(*store);
    // The second call sees its own flag and leaves the newer true value alone; neither migration
    // posts a change notice.
    EXPECT_EQ(store->boolean(TypeAssistPrefs::suggestKey), true);
    EXPECT_EQ(posts, 0);
    Defaults::removePersistentDomain(name);
}

TEST_F(TypeAssistPrefsTest, MigrationSelfTestPassesAndNamesEachBrokenCase) {
    std::vector<std::string> discarded;
    const auto saved = TypeAssistPrefs::discardScratch;
    // Wraps the discard hook to record each scratch suite name while still deleting it; it is
    // restored at the end.
    TypeAssistPrefs::discardScratch = [&](const std::string& suite) {
        discarded.push_back(suite);
        saved(suite);
    };
    // Captures std::cout by swapping its buffer for a string stream and restores the buffer before
    // returning the text.
    const auto run = [](bool& ok) {
        std::ostringstream out;
        auto* old = std::cout.rdbuf(out.rdbuf());
        ok = TypeAssistPrefs::selftestMigration();
        std::cout.rdbuf(old);
        return out.str();
    };
    bool ok = false;
    EXPECT_EQ(run(ok), "PASS type-assist-apps-migration: an old list gains Slack once, Slack turned off stays off, "
                       "a fresh install is unchanged\n");
    EXPECT_TRUE(ok);
    // The self-test makes three scratch suites with the shared prefix and deletes each one's file
    // afterwards.
    ASSERT_EQ(discarded.size(), 3u);
    for (const auto& s : discarded) {
        EXPECT_EQ(s.rfind("murmelo-selftest-apps-", 0), 0u) << s;
        EXPECT_FALSE(platform::Files::exists(Defaults::filePath(s))) << s;
    }
    // Every write to the scratch suites fails: the stored lists never arrive, and only the fresh
    // install's case still holds.
    platform::Files::injectFailure(platform::Paths::join(platform::Paths::preferences(), "murmelo-selftest-apps-"),
                                   platform::Files::Op::rename, EACCES, 1000);
    EXPECT_EQ(run(ok), "FAIL type-assist-apps-migration: old-list-gains-slack, old-list-kept-its-apps, "
                       "slack-off-stays-off, list-with-slack-unchanged\n");
    EXPECT_FALSE(ok);
    TypeAssistPrefs::discardScratch = saved;
}
