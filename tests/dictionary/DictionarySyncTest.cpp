// The synced document (keys, dates, equality, its text) and the merge's edges beyond its own checks.
#include "dictionary/AccountDictionarySync.h"
#include "dictionary/DictionarySync.h"

#include "core/IsoJson.h"

#include <gtest/gtest.h>

namespace murmelo::test {
namespace {

using Blob = DictionarySync::Blob;
// A fixed wall-clock value in whole seconds, used both as "now" and as a recorded date, so encoded
// dates carry no fraction.
constexpr double t0 = 1'800'000'000.0;

FormatterConfig words(std::vector<std::string> list, std::vector<Substitution> subs = {}) {
    FormatterConfig c;
    c.vocabulary = std::move(list);
    c.substitutions = std::move(subs);
    return c;
}

// A substitution's key is a kind letter, a case letter and the heard text, joined by '|'. Without
// match case the heard text is lowercased. The intended text and the fifth (mention) field never
// enter the key.
TEST(DictionarySyncKeys, EntryKeysFollowKindCaseAndHeardTextOnly) {
    struct Case {
        Substitution a, b;
        bool same;
    };
    const Case cases[] = {
        {{"brb", "be right back"}, {"brb", "be right back", false, true}, false},  // correction vs snippet
        {{"GH", "GitHub"}, {"gh", "GitHub Inc"}, true},                            // intended text and case ignored
        {{"GH", "GitHub", true}, {"gh", "GitHub", true}, false},                   // match case keeps letters
        {{"GH", "GitHub", true}, {"GH", "GitHub"}, false},                         // match case vs plain
        {{"at sam", "@sam", false, false, true}, {"at sam", "@sam"}, true},        // the mention flag is no part
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictionarySync::subKey(c.a) == DictionarySync::subKey(c.b), c.same)
            << DictionarySync::subKey(c.a) << " vs " << DictionarySync::subKey(c.b);
    // With the fourth field set, the kind letter is n rather than c. With match case set, the case
    // letter is m rather than i, and "GH" keeps its capitals.
    EXPECT_EQ(DictionarySync::subKey({"GH", "x", true, true}), "n|m|GH");
    EXPECT_EQ(DictionarySync::subKey({"GH", "x"}), "c|i|gh");
    EXPECT_EQ(FormatterConfig::wordKey("Norvane"), FormatterConfig::wordKey("nORVANE"));
}

// isGone holds only when a removal date exists and there is either no added date or the removal is
// strictly later. Equal dates keep the entry.
TEST(DictionarySyncKeys, GoneOnlyWhenRemovedStrictlyLater) {
    struct Case {
        std::optional<double> removed, added;
        bool gone;
    };
    const Case cases[] = {
        {t0 + 1, t0, true}, {t0, t0, false}, {t0, std::nullopt, true}, {std::nullopt, t0, false},
        {std::nullopt, std::nullopt, false}, {t0, t0 + 1, false},
    };
    for (const auto& c : cases) {
        Blob b{FormatterConfig()};
        if (c.removed) b.removed["w:x"] = *c.removed;
        if (c.added) b.added["w:x"] = *c.added;
        EXPECT_EQ(b.isGone("w:x"), c.gone) << c.removed.value_or(-1) << " / " << c.added.value_or(-1);
    }
}

// equal compares encoded forms. Word order therefore counts but map insertion order does not. If
// exactly one side cannot be encoded they differ, and if both cannot, they count as equal.
TEST(DictionarySyncKeys, EqualComparesEncodedBytes) {
    FormatterConfig a = words({"one", "two"}), b = words({"two", "one"});
    EXPECT_FALSE(DictionarySync::equal(a, b)) << "order of words counts";
    a.styleTones = {{"mail", "formal"}, {"chat", "casual"}};
    b = a;
    b.styleTones = {{"chat", "casual"}, {"mail", "formal"}};
    EXPECT_TRUE(DictionarySync::equal(a, b)) << "maps compare by content";
    FormatterConfig broken = a, broken2 = b;
    broken.vocabulary.push_back("\xff\xfe");
    broken2.vocabulary.push_back("\xc3");
    EXPECT_FALSE(DictionarySync::equal(a, broken)) << "exactly one fails to encode";
    EXPECT_TRUE(DictionarySync::equal(broken, broken2)) << "both fail to encode";
    // Blob equality covers the config and both date maps, but not the format text.
    EXPECT_EQ(Blob(a, {{"w:x", t0}}), Blob(b, {{"w:x", t0}}));
    Blob foreign(a);
    foreign.format = "other";
    EXPECT_EQ(foreign, Blob(a)) << "the format text is not compared";
    EXPECT_NE(Blob(a, {{"w:x", t0}}), Blob(a, {{"w:x", t0 + 1}}));
}

// The encoder writes one line with keys in sorted order: added, config, format, removed. Nested
// maps are sorted too. Dates are written as whole seconds with a Z suffix, so t0 + 0.75 is written
// as t0's second and decodes back as t0.
TEST(DictionarySyncWire, WritesCompactSortedWholeSecondsAndReadsBack) {
    FormatterConfig c = words({"alpha"}, {{"gh", "GitHub"}});
    c.polishApps = {{"z.app", "light"}, {"a.app", "full"}};
    const Blob b(c, {{"w:zulu", t0 + 0.75}}, {{"w:alpha", t0}});
    const auto text = DictionarySync::encoder.encode(b);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // this prefix.
    EXPECT_EQ(text->rfind("{\"added\":{\"w:alpha\":\"2027-01-15T08:00:00Z\"},\"config\":{", 0), 0u) << *text;
    EXPECT_LT(text->find("\"a.app\""), text->find("\"z.app\""));
    EXPECT_NE(text->find("\"format\":\"murmelo-dictionary-1\",\"removed\":{\"w:zulu\":\"2027-01-15T08:00:00Z\"}}"),
              std::string::npos)
        << "fraction dropped: " << *text;
    const auto back = DictionarySync::decoder.decode(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->removed.at("w:zulu"), t0);
    EXPECT_EQ(*back, Blob(c, {{"w:zulu", t0}}, {{"w:alpha", t0}}));

    FormatterConfig bad;
    bad.vocabulary = {"\xff"};
    // When the config holds text the encoder refuses, encode returns nothing rather than partial
    // text.
    EXPECT_FALSE(DictionarySync::encoder.encode(Blob(bad)));
}

// Reading needs a string format and an object config. The optional removed and added fields must
// be objects of ISO date strings, which may have a fraction or an offset. Every refusal must fill
// `why`.
TEST(DictionarySyncWire, ReaderTakesWhatTheDocumentAllowsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool reads;
    };
    const Case cases[] = {
        {R"({"format":"murmelo-dictionary-1","config":{}})", true},
        {R"({"format":"other","config":{},"removed":{}})", true},  // the tag is the exchange's business
        {R"({"format":"f","config":{},"added":{"w:a":"2027-01-15T08:00:00.250Z"}})", true},
        {R"({"format":"f","config":{},"added":{"w:a":"2027-01-15T10:00:00+02:00"}})", true},
        {R"({"config":{}})", false},
        {R"({"format":"f"})", false},
        {R"({"format":1,"config":{}})", false},
        {R"({"format":"f","config":[]})", false},
        {R"({"format":"f","config":{"vocabulary":"alpha"}})", false},
        {R"({"format":"f","config":{},"removed":[]})", false},
        {R"({"format":"f","config":{},"removed":{"w:a":5}})", false},
        {R"({"format":"f","config":{},"removed":{"w:a":"yesterday"}})", false},
        {R"({"format":"f","config":{},"removed":{"w:a":"2027-01-15T08:00:00.Z"}})", false},
        {R"({"format":"f","config":{},"removed":{"w:a":"2027-01-15 08:00:00"}})", false},
        {"[]", false},
        {"", false},
        {"{\"format\":\"f\",\"config\":{", false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto blob = DictionarySync::decoder.decode(c.text, &why);
        EXPECT_EQ(blob.has_value(), c.reads) << c.text;
        if (!c.reads) {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
    // A fraction is read, not dropped: .250 becomes t0 + 0.25. The format text is kept as given.
    const auto fraction =
        DictionarySync::decoder.decode(R"({"format":"f","config":{},"added":{"w:a":"2027-01-15T08:00:00.250Z"}})");
    ASSERT_TRUE(fraction);
    EXPECT_DOUBLE_EQ(fraction->added.at("w:a"), t0 + 0.25);
    EXPECT_EQ(fraction->format, "f");
}

// selftest returns the names of its failed checks, so an empty list means all of them passed.
TEST(DictionarySyncMerge, OwnChecksAllPass) { EXPECT_EQ(DictionarySync::selftest(), std::vector<std::string>{}); }

TEST(DictionarySyncMerge, StampIsNeverBeforeNowAndBeatsEveryRecordedDate) {
    struct Case {
        std::optional<double> removed, added;
        double now, want;
    };
    const DictionarySync::Dates none;
    const Case cases[] = {
        {std::nullopt, std::nullopt, t0, t0},
        {t0 - 10, std::nullopt, t0, t0},
        {std::nullopt, t0, t0, t0 + 1},          // same second
        {t0 + 30, t0 + 5, t0, t0 + 31},          // this Mac's clock behind
        {std::nullopt, t0 - 0.5, t0, t0 + 0.5},  // a fraction: still one whole second past
    };
    for (const auto& c : cases) {
        DictionarySync::Dates r, a;
        if (c.removed) r["k"] = *c.removed;
        if (c.added) a["k"] = *c.added;
        EXPECT_DOUBLE_EQ(DictionarySync::stamp("k", r, a, c.now), c.want);
    }
    // The distant past plus a second is still a date, far before any real one.
    EXPECT_LT(DictionarySync::stamp("k", none, none, DictionarySync::distantPast), t0);
}

// Editing the intended text keeps the key, and words differing only in case share a word key. So
// the account's removal marks win over the edit made here, and the removal made here, which is a
// diff from the base, wins over the account's edit.
TEST(DictionarySyncMerge, RemovalBeatsAConcurrentEditEitherWay) {
    const Substitution was("mtg", "meeting"), edited("mtg", "meeting notes");
    const std::string key = "s:" + DictionarySync::subKey(was);
    const Blob base(words({"Alpha"}, {was}));
    // Removed on the account, edited here.
    const Blob remote(words({}, {}), {{key, t0}, {"w:alpha", t0}});
    const Blob r = DictionarySync::merge(base, words({"alpha"}, {edited}), remote, t0 + 60);
    EXPECT_TRUE(r.config.substitutions.empty());
    EXPECT_TRUE(r.config.vocabulary.empty());
    // Removed here, edited on the account.
    const Blob r2 = DictionarySync::merge(base, words({}, {}), Blob(words({"ALPHA"}, {edited})), t0 + 60);
    EXPECT_TRUE(r2.config.substitutions.empty());
    EXPECT_TRUE(r2.config.vocabulary.empty());
}

// Only a mark, or a removal found by diffing against the base, takes an entry out. An entry simply
// missing from the account while present here is kept.
TEST(DictionarySyncMerge, OnlyMarksRemoveAndEveryRemovalIsRecorded) {
    const Blob base(words({"alpha", "bravo"}));
    // bravo left both sides: it stays out and its removal is recorded.
    const Blob r = DictionarySync::merge(base, words({"alpha"}), Blob(words({"alpha"})), t0 + 60);
    EXPECT_EQ(r.config.vocabulary, std::vector<std::string>{"alpha"});
    EXPECT_EQ(r.removed.count("w:bravo"), 1u);
    // bravo vanished from the account without a mark while this Mac holds it: it stays.
    const Blob r2 = DictionarySync::merge(base, words({"alpha", "bravo"}), Blob(words({"alpha"})), t0 + 60);
    EXPECT_EQ(r2.config.vocabulary, std::vector<std::string>({"alpha", "bravo"}));
    // First exchange: a word the account marks removed goes here too.
    const Blob r3 =
        DictionarySync::merge(std::nullopt, words({"alpha", "bravo"}), Blob(words({"alpha"}), {{"w:bravo", t0}}), t0 + 60);
    EXPECT_EQ(r3.config.vocabulary, std::vector<std::string>{"alpha"});
}

// With no base, the account's entries come first, then this side's. A word or substitution whose
// key repeats one already taken is dropped, so X, C and the second GH are lost.
TEST(DictionarySyncMerge, DuplicatesCollapseToTheFirstAndOrderIsRemoteThenLocal) {
    const Blob r = DictionarySync::merge(std::nullopt, words({"x", "b", "X", "a"}), Blob(words({"c", "b", "C"})), t0);
    EXPECT_EQ(r.config.vocabulary, std::vector<std::string>({"c", "b", "x", "a"}));
    const Substitution one("gh", "GitHub"), two("GH", "Gee Aitch");
    const Blob r2 = DictionarySync::merge(std::nullopt, words({}, {one, two}), std::nullopt, t0);
    EXPECT_EQ(r2.config.substitutions, std::vector<Substitution>{one});
}

// A new heard text means a new key, so the old key is recorded as removed and the new one as
// added.
TEST(DictionarySyncMerge, ChangingHeardTextIsARemovalAndAnAddition) {
    const Substitution was("jon", "John"), now("jonn", "John");
    const Blob base(words({}, {was}));
    const Blob r = DictionarySync::merge(base, words({}, {now}), base, t0 + 60);
    EXPECT_EQ(r.config.substitutions, std::vector<Substitution>{now});
    EXPECT_EQ(r.removed.count("s:" + DictionarySync::subKey(was)), 1u);
    EXPECT_EQ(r.added.count("s:" + DictionarySync::subKey(now)), 1u);
}

// The merge prunes removal dates older than tombstoneLife and writes DictionarySync::format,
// whatever the account's format was.
TEST(DictionarySyncMerge, ResultPrunesOldDatesAndCarriesOurFormat) {
    Blob remote(words({"a"}), {{"w:old", t0 - DictionarySync::tombstoneLife - 5}, {"w:new", t0 - 5}});
    remote.format = "murmelo-dictionary-0";
    const Blob r = DictionarySync::merge(std::nullopt, words({"a"}), remote, t0);
    EXPECT_EQ(r.removed.count("w:old"), 0u);
    EXPECT_EQ(r.removed.count("w:new"), 1u);
    EXPECT_EQ(r.format, DictionarySync::format);
    // Exactly a year old is pruned; just under is kept; a future date is kept.
    const auto kept = DictionarySync::prune(
        {{"a", t0 - DictionarySync::tombstoneLife}, {"b", t0 - DictionarySync::tombstoneLife + 0.5}, {"c", t0 + 99}}, t0);
    EXPECT_EQ(kept.count("a"), 0u);
    EXPECT_EQ(kept.count("b"), 1u);
    EXPECT_EQ(kept.count("c"), 1u);
}

// looksReset holds when the base had at least 20 entries, words and substitutions counted
// together, and this side has none at all. 19 entries, or one remaining word, is not a reset.
TEST(DictionarySyncMerge, LooksResetOnlyFromTwentyEntriesToNone) {
    struct Case {
        size_t baseWords, baseSubs, localWords;
        bool reset;
    };
    const Case cases[] = {{20, 0, 0, true}, {10, 10, 0, true}, {19, 0, 0, false}, {40, 0, 1, false}};
    for (const auto& c : cases) {
        FormatterConfig base, local;
        for (size_t i = 0; i < c.baseWords; ++i) base.vocabulary.push_back("w" + std::to_string(i));
        for (size_t i = 0; i < c.baseSubs; ++i) base.substitutions.push_back({"h" + std::to_string(i), "x"});
        for (size_t i = 0; i < c.localWords; ++i) local.vocabulary.push_back("keep");
        EXPECT_EQ(DictionarySync::looksReset(base, local), c.reset) << c.baseWords << "+" << c.baseSubs;
    }
}

// Per setting, this side's value wins when it differs from the base, otherwise the account's.
// appRules is treated as one value, so changing one rule here takes this side's whole list and
// drops the account's change to the other rule. Vocabulary comes back as the account's, untouched.
TEST(DictionarySyncScalars, ChangedHereWinsElseTheAccounts) {
    FormatterConfig base;
    base.appRules = {AppRule("com.a", std::nullopt, true), AppRule("com.b")};
    base.styleApps = {{"com.a", "formal"}, {"com.b", "casual"}};
    FormatterConfig local = base, remote = base;
    local.appRules[0].removeFillers = false;  // one rule here
    remote.appRules[1].leadingSpace = true;   // another rule there
    remote.timeStyle = "long";                // unchanged here
    local.capitalizeFirst = false;            // both sides, here wins
    remote.capitalizeFirst = true;
    remote.vocabulary = {"theirs"};
    local.vocabulary = {"mine"};
    const FormatterConfig r = DictionarySync::mergeScalars(base, local, remote);
    EXPECT_EQ(r.appRules, local.appRules) << "this Mac's whole list";
    EXPECT_EQ(r.timeStyle, "long");
    EXPECT_FALSE(r.capitalizeFirst);
    EXPECT_EQ(r.vocabulary, std::vector<std::string>{"theirs"}) << "keyed lists are the caller's";
    EXPECT_EQ(r.styleApps, base.styleApps);

    // Without a base the account's values win.
    const FormatterConfig first = DictionarySync::mergeScalars(std::nullopt, local, remote);
    EXPECT_EQ(first.appRules, remote.appRules);
    EXPECT_TRUE(first.capitalizeFirst);

    // A configuration that cannot be encoded falls back to this Mac's, whole.
    FormatterConfig broken = remote;
    broken.timeStyle = "\xff";
    // The results are compared as JSON, which shows the whole config equals this side's.
    EXPECT_EQ(nlohmann::json(DictionarySync::mergeScalars(base, local, broken)), nlohmann::json(local));
    // A base that cannot be encoded counts as none.
    FormatterConfig brokenBase = base;
    brokenBase.smallNumbers = "\xc3";
    EXPECT_TRUE(DictionarySync::mergeScalars(brokenBase, local, remote).capitalizeFirst);
}

}  // namespace
}  // namespace murmelo::test

namespace murmelo::test {
namespace {

// AccountDictionarySync's selftest must return true and print exactly this single PASS line.
TEST(DictionarySyncBattery, PrintsTheOnePassLine) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(AccountDictionarySync::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS dictionary-sync: the three-way merge keeps both sides' additions and honors deletes\n");
}

}  // namespace
}  // namespace murmelo::test
