// Per-app rules: the effective configuration, summaries, and the look-up cache's lifetimes.
#include <gtest/gtest.h>

#include "format/AppRules.h"
#include "platform/Clock.h"
#include "platform/InstalledApps.h"

using namespace murmelo;

namespace {

// Each summary lists only the switches a rule overrides, as "on" or "off" in a fixed order:
// suggestion 0 sets two, suggestion 4 sets three, and a rule that sets none reads "inherits
// everything".
TEST(AppRule, Summary) {
    EXPECT_EQ(AppRules::suggestions()[0].summary(), "fillers removed off, capitalize first off");
    EXPECT_EQ(AppRules::suggestions()[4].summary(), "fillers removed on, capitalize first on, smart spacing on");
    EXPECT_EQ(AppRule{"x"}.summary(), "inherits everything");
}

TEST(AppRule, FirstMatchingRuleWinsAndEmptyRuleChangesNothing) {
    FormatterConfig c;
    // The third field is the removeFillers override. The upper-case ID still matches
    // "com.openai.chat", so the first rule alone applies. The second rule's spokenCommands false
    // is never used, which leaves the default true.
    c.appRules = {AppRule{"COM.OPENAI.CHAT", std::nullopt, false}, AppRule{"com.openai.chat", std::nullopt, true, false}};
    FormatterConfig e = c.effective(std::string("com.openai.chat"));
    EXPECT_FALSE(e.removeFillers);
    EXPECT_TRUE(e.spokenCommands);
    FormatterConfig plain;
    plain.appRules = {AppRule{"com.apple.mail"}};
    // A rule with only an ID changes nothing, so the effective config encodes exactly like the
    // base one.
    EXPECT_EQ(plain.effective(std::string("com.apple.mail")).encoded(), plain.encoded());
    // An empty app ID matches no rule and gives the config back unchanged.
    EXPECT_EQ(plain.effective(std::string("")).encoded(), plain.encoded());
}

TEST(AppLookup, NameIsReadOnceAndAgainAfterTheEntryIsReplaced) {
    AppLookupCache cache;
    // The first lookup reads the app's location and name once each; the third counter, untouched
    // throughout, stays 0.
    EXPECT_EQ(cache.name("com.apple.finder", 100), "Finder");
    // At 399 the entry stamped at 100 is 299 s old and is served from the cache, so the counters
    // do not move.
    EXPECT_EQ(cache.name("com.apple.finder", 399), "Finder");
    EXPECT_EQ(cache.asked(), (AppLookupCache::Counters{1, 1, 0}));
    // At 400 the entry is exactly 300 s old, so an entry lives for less than 300 s and both values
    // are read again.
    EXPECT_EQ(cache.name("com.apple.finder", 400), "Finder");  // 300 s later: location and name again
    EXPECT_EQ(cache.asked(), (AppLookupCache::Counters{2, 2, 0}));
    // An entry stamped later than the question is fresh.
    EXPECT_EQ(cache.url("com.apple.finder", 50), "/System/Library/CoreServices/Finder.app");
    // The entry is now stamped 400, and a question asked at 50 is earlier than that, so the
    // location counter stays at 2.
    EXPECT_EQ(cache.asked().url, 2);
}

TEST(AppLookup, MissingAppIsFoundWithinAMinuteOfItsInstall) {
    AppLookupCache cache;
    // A missing app gives nullopt for location, name and icon alike, and the miss itself is
    // remembered.
    EXPECT_EQ(cache.url("org.example.late", 0), std::nullopt);
    EXPECT_EQ(cache.name("org.example.late", 0), std::nullopt);
    EXPECT_EQ(cache.icon("org.example.late", 0), std::nullopt);
    platform::InstalledApps::install("org.example.late", "Late");
    // The miss recorded at 0 is kept for 60 s, so the app installed in the meantime is still
    // unseen at 59.9.
    EXPECT_EQ(cache.url("org.example.late", 59.9), std::nullopt);
    // At 60 the miss has expired and the fresh lookup finds the new install.
    EXPECT_EQ(cache.url("org.example.late", 60), "/Applications/Late.app");
    EXPECT_EQ(cache.name("org.example.late", 60), "Late");
    platform::InstalledApps::uninstall("org.example.late");
    // The entry found at 60 is served until 359, so the uninstall only shows once it is 300 s old
    // at 360.
    EXPECT_TRUE(cache.url("org.example.late", 359).has_value());
    EXPECT_FALSE(cache.url("org.example.late", 360).has_value());
}

TEST(AppRulesEntryPoints, FallbackNamesAndInstalledState) {
    // Without an installed app, the name falls back to the last dot-separated part of the ID with
    // its first letter raised and the rest lowered, so "notInstalled" becomes "Notinstalled".
    EXPECT_EQ(AppRules::displayName("com.apple.notes.notInstalled"), "Notinstalled");
    EXPECT_EQ(AppRules::displayName("com.example.notes"), "Notes");
    // An empty ID, or one made only of dots, comes back as given.
    EXPECT_EQ(AppRules::displayName(""), "");
    EXPECT_EQ(AppRules::displayName("..."), "...");
    EXPECT_EQ(AppRules::displayName("com.apple.mail"), "Mail");
    EXPECT_TRUE(AppRules::isInstalled("com.apple.mail"));
    EXPECT_FALSE(AppRules::isInstalled("TEST.not.an.installed.app"));
    // An app's ID is read from the bundle at a path; a path with no bundle gives nullopt.
    EXPECT_EQ(AppRules::bundleID("/System/Applications/Notes.app"), "com.apple.Notes");
    EXPECT_EQ(AppRules::bundleID("/nowhere"), std::nullopt);
    ASSERT_TRUE(AppRules::icon("com.apple.mail").has_value());
}

TEST(AppRulesEntryPoints, SelftestPasses) {
    testing::internal::CaptureStdout();
    bool ok = AppRules::selftest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // The self-test prints exactly one line that names its suggestion and decoy counts, and the
    // output is shown when it fails.
    EXPECT_EQ(out, "apprules selftest OK (5 suggestions, 3 decoys caught)\n");
}

}  // namespace
