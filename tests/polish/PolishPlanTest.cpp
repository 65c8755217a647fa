// The polish plan: levels, places, the resolution order and the stored words.
#include <gtest/gtest.h>

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"

using namespace murmelo;

namespace {

using L = PolishLevel;
const std::optional<std::string> none;

// The plan rules check themselves, and an empty result is the pass.
TEST(PolishPlan, SelftestPasses) { EXPECT_TRUE(PolishPlanRules::selftest().empty()); }

TEST(PolishPlan, TablesHoldTheirCounts) {
    // The table sizes are pinned, so adding or removing an entry means changing these counts.
    EXPECT_EQ(PolishPlaces::apps().size(), 31u);
    EXPECT_EQ(PolishPlaces::hosts().size(), 24u);
    // App ids are stored already lower-cased.
    for (const auto& [id, place] : PolishPlaces::apps()) EXPECT_EQ(unicode_text::lower(id), id);
    // No host is a dot-suffix of another, and every host is bare: lower case, no "www.", a usable host.
    for (const auto& [a, pa] : PolishPlaces::hosts()) {
        // PolishPrefs::host gives back a typed host unchanged only when it is already bare and
        // valid, so every table entry must be written in that form.
        EXPECT_EQ(PolishPrefs::host(a), std::optional<std::string>(a)) << a;
        for (const auto& [b, pb] : PolishPlaces::hosts())
            if (a != b) {
                // A host may match an entry exactly or as a dot-subdomain. If one entry were a
                // dot-suffix of another, a host such as "x.a.b" could match both "a.b" and "b", so
                // the tables forbid it.
                EXPECT_FALSE(b.size() > a.size() && b.ends_with("." + a)) << b << " under " << a;
            }
    }
    // Each app listed under a place must map back to that place through forApp. The `other` place
    // is skipped.
    for (auto place : allCases<PolishPlace>())
        for (const auto& face : PolishPlaces::faces(place))
            if (place != PolishPlace::other) {
                EXPECT_EQ(PolishPlaces::forApp(face), place) << face;
            }
}

TEST(PolishPlan, HostsMatchExactlyOrAsDotSubdomainsOnly) {
    // The rows show matching ignores case and accepts only the exact host or something ending in
    // "." plus that host. A leading run of letters, a trailing extra domain and a parent domain
    // all miss.
    const std::pair<const char*, std::optional<PolishPlace>> rows[] = {
        {"mail.google.com", PolishPlace::email},
        {"MAIL.Google.COM", PolishPlace::email},
        {"acme.slack.com", PolishPlace::work},
        {"a.b.slack.com", PolishPlace::work},
        {"claude.ai", PolishPlace::ai},
        {"myclaude.ai", std::nullopt},          // extra letters in front, no dot between
        {"claude.ai.example.net", std::nullopt},  // a known host followed by another domain
        {"notslack.com", std::nullopt},
        {"google.com", std::nullopt},           // a parent of known hosts is not itself known
        {"", std::nullopt},
    };
    for (const auto& [host, place] : rows) EXPECT_EQ(PolishPlaces::forHost(std::string(host)), place) << host;
    // Both lookups take an absent value and answer absent.
    EXPECT_EQ(PolishPlaces::forHost(std::nullopt), std::nullopt);
    EXPECT_EQ(PolishPlaces::forApp(std::nullopt), std::nullopt);
}

TEST(PolishPlan, ResolutionOrderSiteChoiceKnownSiteAppChoiceAppPlace) {
    // The plan in this test has work at full, the browser at every word, example.org at full,
    // docs.example.org at light and the notes app at full.
    PolishPlan plan;
    PolishPlanRules::set(plan, L::full, PolishPlace::work);
    PolishPlanRules::set(plan, L::everyWord, "com.google.Chrome");   // the browser's own choice
    PolishPlanRules::set(plan, L::full, "Example.ORG");              // a site's own choice, any case
    PolishPlanRules::set(plan, L::light, "docs.example.org");        // a more specific site choice
    PolishPlanRules::set(plan, L::full, "com.apple.notes");
    // Site choices and app choices share plan.apps. Writing straight into the map skips set, so a
    // word that is no level can be stored and must be passed over when read.
    plan.apps["broken.example.net"] = "from-a-newer-build";          // not a level: passed over
    plan.apps["nodot"] = "full";                                     // no dot: never a site choice
    struct Row {
        std::optional<std::string> app, host;
        L want;
        const char* why;
    };
    const Row rows[] = {
        {"com.google.Chrome", "example.org", L::full, "site choice beats the browser's"},
        {"com.google.Chrome", "www.example.org", L::full, "site choice covers subdomains"},
        {"com.google.Chrome", "docs.example.org", L::light, "the most specific site choice wins"},
        {"com.google.Chrome", "acme.slack.com", L::full, "known site's place beats the browser's choice"},
        {"com.google.Chrome", "unknown.example.com", L::everyWord, "browser's own choice on unknown sites"},
        {"com.google.Chrome", "broken.example.net", L::everyWord, "an unparsable site choice is passed over"},
        {"com.google.Chrome", "nodot", L::everyWord, "a key without a dot is no site choice"},
        {"com.google.Chrome", "", L::everyWord, "an empty host is no host"},
        {"com.apple.Notes", std::nullopt, L::full, "app choice, any case"},
        {"com.tinyspeck.slackmacgap", std::nullopt, L::full, "app's place"},
        {"com.example.unknown", std::nullopt, L::light, "an unknown app is everywhere else"},
        {std::nullopt, std::nullopt, L::light, "no app at all is everywhere else"},
        {std::nullopt, "CLAUDE.AI", L::everyWord, "a site with no app"},
    };
    // level takes the plan, an optional app id and an optional host.
    for (const auto& r : rows)
        EXPECT_EQ(PolishPlanRules::level(plan, r.app, r.host), r.want) << r.why;
}

TEST(PolishPlan, AnUnknownLevelWordReadsAsNoChoiceAndSurvivesLoadAndSave) {
    FormatterConfig cfg;
    // email holds a word that is no level, and ai holds light.
    cfg.polishPlaces = {{"email", "from-a-newer-build"}, {"ai", "light"}};
    cfg.polishApps = {{"com.apple.mail", "from-a-newer-build"}};
    // save and load go through the formatter's stored settings, so the raw words are what
    // round-trips.
    Formatter::save(cfg);
    FormatterConfig loaded = Formatter::load();
    const PolishPlan plan = loaded.polishPlan();
    // The unknown word reads as no choice, so email falls back to light.
    EXPECT_EQ(PolishPlanRules::level(plan, PolishPlace::email), L::light);
    // The app's unknown word is passed over. The app then falls to its place, email, which also
    // reads light.
    EXPECT_EQ(PolishPlanRules::level(plan, std::string("com.apple.mail"), none), L::light);
    // A place choice written next to it keeps the unknown word.
    PolishPrefs::set(L::full, PolishPlace::work, loaded, none);
    Formatter::save(loaded);
    const FormatterConfig again = Formatter::load();
    EXPECT_EQ(again.polishPlaces.at("email"), "from-a-newer-build");
    EXPECT_EQ(again.polishPlaces.at("work"), "full");
    EXPECT_EQ(again.polishApps.at("com.apple.mail"), "from-a-newer-build");
}

TEST(PolishPlan, LevelWordsAndCleanupMappings) {
    // Level words must match exactly, and "none" is no level.
    EXPECT_EQ(polishLevelFromRaw("everyWord"), L::everyWord);
    EXPECT_EQ(polishLevelFromRaw("EveryWord"), std::nullopt);
    EXPECT_EQ(polishLevelFromRaw("none"), std::nullopt);
    // lighter returns the lighter of the two. These rows and the mappings below order them every
    // word, light, full.
    EXPECT_EQ(lighter(L::full, L::everyWord), L::everyWord);
    EXPECT_EQ(lighter(L::light, L::full), L::light);
    // Only every word skips polishing.
    EXPECT_FALSE(polishes(L::everyWord));
    EXPECT_TRUE(polishes(L::light) && polishes(L::full));
    EXPECT_EQ(shortTitle(L::light), "Light");
    EXPECT_EQ(title(L::full), "Full polish");
    struct Row {
        L level;
        CleanupLevel enhanced, plain;
    };
    // By default cleanup maps light to polished and full to medium. With false as the second
    // argument both map to light, and every word maps to none either way.
    const Row rows[] = {{L::everyWord, CleanupLevel::none, CleanupLevel::none},
                        {L::light, CleanupLevel::polished, CleanupLevel::light},
                        {L::full, CleanupLevel::medium, CleanupLevel::light}};
    for (const auto& r : rows) {
        EXPECT_EQ(PolishPrefs::cleanup(r.level), r.enhanced);
        EXPECT_EQ(PolishPrefs::cleanup(r.level, false), r.plain);
    }
}

TEST(PolishPlan, EveryWordKeepsEveryWordThroughTheRealFormatter) {
    FormatterConfig cfg;
    cfg.removeFillers = false;
    // The app rule and the substitution give the effective per-app config that `at` indexes by
    // cleanup level.
    cfg.appRules.push_back(AppRule("com.apple.TextEdit", std::string("TextEdit"), true));
    cfg.substitutions.push_back(Substitution("kellow", "Kelo"));
    const auto app = cfg.effective(std::string("com.apple.TextEdit"));
    // The spoken text holds a filler, a self-correction ("monday actually no … friday"), a spoken
    // "new line", a time with a space, and a word the substitution rewrites.
    const std::string said = "um send it monday actually no let's do it friday at 3 pm new line and tell kellow";
    // At every word the filler stays (only capitalised), the correction stays, and "new line"
    // stays as words. "3 pm" still becomes "3pm" and the substitution still applies.
    const std::string kept = Formatter::apply(said, app.at(PolishPrefs::cleanup(L::everyWord)), std::nullopt, false);
    EXPECT_EQ(kept.substr(0, 3), "Um ") << kept;
    for (const char* w : {"monday actually no", "friday", "new line", "3pm", "Kelo"})
        EXPECT_NE(kept.find(w), std::string::npos) << w << " in " << kept;
    // At light the filler and the abandoned "monday" are both dropped.
    const std::string polished = Formatter::apply(said, app.at(PolishPrefs::cleanup(L::light)), std::nullopt, false);
    EXPECT_EQ(polished.find("monday"), std::string::npos) << polished;
    EXPECT_EQ(polished.find("um "), std::string::npos) << polished;
    EXPECT_EQ(polished.find("Um "), std::string::npos) << polished;
}

}  // namespace
