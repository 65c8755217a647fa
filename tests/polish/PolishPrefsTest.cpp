// Polish preferences: the older single cleanup setting read as a plan, the two writes, typed sites and
// key kinds.
#include <gtest/gtest.h>

#include "core/Prefs.h"
#include "platform/Defaults.h"
#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"

using namespace murmelo;

namespace {

using L = PolishLevel;
// These tests cover how PolishPrefs builds a plan from a formatter config plus an older single
// cleanup word, and how its two set overloads write place and app choices. They also cover how
// typed sites become bare hosts and how stored keys are told apart as hosts or bundle ids. The old
// word "none" makes every place read every word until some place entry is stored. The first place
// choice made under it stores all five places, so the others keep reading every word. When no old
// word is passed, it comes from the platform settings store under "cleanupLevel".
const std::optional<std::string> none;
const std::string mail = "com.apple.mail", slack = "com.tinyspeck.slackmacgap", claude = "com.anthropic.claudefordesktop";

// Looks up an app's level with no host.
L at(const PolishPlan& p, const std::string& app) { return PolishPlanRules::level(p, app, none); }

TEST(PolishPrefs, LegacyNoneReadsEveryWordEverywhereUntilTheFirstPlaceChoice) {
    struct Row {
        std::optional<std::string> legacy;
        L mail, claude;
    };
    // Only the exact word "none" moves the mail app from light to every word. Every other word, or
    // no word, leaves the defaults: light for the mail app, every word for the AI app.
    const Row rows[] = {{none, L::light, L::everyWord},
                        {"light", L::light, L::everyWord},
                        {"polished", L::light, L::everyWord},
                        {"medium", L::light, L::everyWord},
                        {"None", L::light, L::everyWord},  // the word is exact
                        {"from-a-newer-build", L::light, L::everyWord},
                        {"none", L::everyWord, L::everyWord}};
    const FormatterConfig fresh;
    for (const auto& r : rows) {
        const auto p = PolishPrefs::plan(fresh, r.legacy);
        EXPECT_EQ(at(p, mail), r.mail) << r.legacy.value_or("(nothing)");
        EXPECT_EQ(at(p, claude), r.claude) << r.legacy.value_or("(nothing)");
    }
    // Building a plan never writes into the config.
    EXPECT_TRUE(fresh.polishPlaces.empty());  // reading stores nothing
}

TEST(PolishPrefs, FirstPlaceChoiceAfterNoneStoresAllFivePlaces) {
    FormatterConfig cfg;
    // The old word "none" is passed, so the one choice is stored with all four other places set to
    // every word.
    PolishPrefs::set(L::light, PolishPlace::email, cfg, std::string("none"));
    ASSERT_EQ(cfg.polishPlaces.size(), 5u);
    EXPECT_EQ(cfg.polishPlaces.at("email"), "light");
    // `other` is stored as every word here, not its usual default of light.
    EXPECT_EQ(cfg.polishPlaces.at("other"), "everyWord");
    // With places stored, the old rule no longer applies: the mail app reads its light, and the
    // work app reads the stored every word.
    const auto p = PolishPrefs::plan(cfg, std::string("none"));
    EXPECT_EQ(at(p, mail), L::light);
    EXPECT_EQ(at(p, slack), L::everyWord);
}

TEST(PolishPrefs, AnAppChoiceLeavesTheLegacyRuleOnThePlaces) {
    FormatterConfig cfg;
    // The key is stored lower-cased.
    PolishPrefs::set(L::full, "Com.TinySpeck.SlackMacGap", cfg);
    // An app choice stores no places, so the old "none" still governs every place and the mail app
    // reads every word.
    EXPECT_TRUE(cfg.polishPlaces.empty());
    EXPECT_EQ(cfg.polishApps.at(slack), "full");
    const auto p = PolishPrefs::plan(cfg, std::string("none"));
    EXPECT_EQ(at(p, slack), L::full);
    EXPECT_EQ(at(p, mail), L::everyWord);
    // An absent level removes the app's entry.
    PolishPrefs::set(std::nullopt, slack, cfg);
    EXPECT_TRUE(cfg.polishApps.empty());
}

TEST(PolishPrefs, FreshChoiceWritesOneAndAPhoneChoiceEndsNone) {
    FormatterConfig cfg;
    // With no old word, a place choice writes only that one place.
    PolishPrefs::set(L::everyWord, PolishPlace::work, cfg, none);
    EXPECT_EQ(cfg.polishPlaces, (std::map<std::string, std::string>{{"work", "everyWord"}}));

    FormatterConfig synced;
    // Any stored place entry ends the old rule, even one that set did not write. The work app then
    // reads its default light.
    synced.polishPlaces = {{"email", "full"}};
    const auto p = PolishPrefs::plan(synced, std::string("none"));
    EXPECT_EQ(at(p, mail), L::full);
    EXPECT_EQ(at(p, slack), L::light);
}

TEST(PolishPrefs, DefaultLegacyWordComesFromTheSettingsStore) {
    FormatterConfig cfg;
    // With no old word passed, plan reads the settings store. With nothing stored there, the mail
    // app reads light.
    EXPECT_EQ(at(PolishPrefs::plan(cfg), mail), L::light);
    // This writes to the standard platform settings store.
    platform::Defaults::standard().setString("cleanupLevel", "none");
    EXPECT_EQ(at(PolishPrefs::plan(cfg), mail), L::everyWord);
    // This set also reads "none" from the store, so all five places are written.
    PolishPrefs::set(L::full, PolishPlace::email, cfg);
    EXPECT_EQ(cfg.polishPlaces.size(), 5u);
}

TEST(PolishPrefs, TypedSitesGiveTheBareHostOrNothing) {
    const std::pair<const char*, std::optional<std::string>> rows[] = {
        {"  https://App.Slack.com/client/T0123?redir=1#x \n", "app.slack.com"},
        {"www.Gmail.com", "gmail.com"},
        {"http://www.example.org:8443/path", "example.org"},
        {"mail.google.com", "mail.google.com"},
        {"ftp://files.example.co.uk", "files.example.co.uk"},
        {"my-team.slack.com", "my-team.slack.com"},
        {"gmail", std::nullopt},               // a bare word
        {"mail google.com", std::nullopt},     // a space inside
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"localhost", std::nullopt},           // a single label
        {"-bad.example.com", std::nullopt},    // a label may not start with a hyphen
        {"example.c0m", std::nullopt},         // the top label is letters
        {"https://", std::nullopt},
        {"www.", std::nullopt},
        {"exämple.com", std::nullopt},
    };
    for (const auto& [typed, host] : rows) EXPECT_EQ(PolishPrefs::host(typed), host) << "[" << typed << "]";
}

TEST(PolishPrefs, KeyKindsTellHostsFromBundleIds) {
    // The rows pin where host keys end and bundle-id keys begin, including that an "app." key
    // counts as a bundle id and that empty pieces between dots do not count.
    const std::pair<const char*, bool> rows[] = {
        {"mail.google.com", true},   {"claude.ai", true},       {"Gmail.COM", true},
        {"acme.slack.com", true},    {"com.tinyspeck.slackmacgap", false},
        {"ai.perplexity.mac", false}, {"com.google.chrome", false},
        {"app.slack.com", false},    // an "app." subdomain counts as an app key
        {"UK.co.example", false},    {"slack", false},          {"", false},
        {"..claude..ai..", true},    // empty pieces are ignored
    };
    for (const auto& [key, host] : rows) EXPECT_EQ(PolishPrefs::isHost(key), host) << key;
}

}  // namespace
