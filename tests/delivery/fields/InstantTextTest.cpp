/*
 * Tests the text rules that decide where dictated words landed and which apps may be tried. locate
 * finds the words in a field's new value from a snapshot of the value and selection taken before.
 * norm and exact define the two kinds of comparison, allowed and the skip set pick apps, and
 * preceding gives the context before the caret. The miss-count tests use the standard defaults
 * store with a scripted build number, which the fixture sets before each test and clears after it;
 * the counts are forgotten when the build changes or the option is switched on.
 */
#include "delivery/InstantText.h"

#include "core/Prefs.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace InstantText = murmelo::InstantText;
using platform::AX::Range;

namespace {

struct Find {
    const char* name;
    std::u16string before;
    Range selection;
    std::u16string now;
    std::optional<Range> caret;
    std::u16string first;
    std::optional<Range> expected;
};

// A collapsed caret at loc, as a field reports it after typing.
std::optional<Range> at(int64_t loc) { return Range{loc, 0}; }

TEST(InstantTextLocate, TheExamplesAndTheirEdges) {
    const std::u16string emoji = u"\U0001F600 ";  // two units and a space
    // locate needs the text around the old selection to stand unchanged around the words, the
    // caret collapsed right after them, and a match after norm that ignores case. One trailing
    // break added by the editor is allowed. In "over-selection" the words replace the selected
    // "XYZ", so the answer is its range {4, 3]. Ranges are in units of the new value, so in "crlf"
    // the match covers four units.
    const Find cases[] = {
        {"plain", u"Hi ", {3, 0}, u"Hi there", at(8), u"there", Range{3, 5}},
        {"middle", u"Hi  end", {3, 0}, u"Hi there end", at(8), u"there", Range{3, 5}},
        {"over-selection", u"abc XYZ def", {4, 3}, u"abc 123 def", at(7), u"123", Range{4, 3}},
        {"web-trailing-break", u"", {0, 0}, u"hello\n", at(5), u"hello", Range{0, 5}},
        {"crlf-trailing-break", u"", {0, 0}, u"hello\r\n", at(5), u"hello", Range{0, 5}},
        {"empty-editor-break-dropped", u"\n", {0, 0}, u"hello there", at(11), u"hello there", Range{0, 11}},
        {"empty-editor-break-kept", u"\n", {0, 0}, u"hello\n", at(5), u"hello", Range{0, 5}},
        {"decoy-real-suffix-dropped", u"\nmore", {0, 0}, u"hello", at(5), u"hello", std::nullopt},
        {"crlf", u"", {0, 0}, u"a\r\nb", at(4), u"a\nb", Range{0, 4}},
        {"nbsp", u"", {0, 0}, u"a\u00a0b", at(3), u"a b", Range{0, 3}},
        {"smart-quotes", u"", {0, 0}, u"don\u2019t \u201cgo\u201d", at(10), u"don't \"go\"", Range{0, 10}},
        {"autocorrect-capitals", u"", {0, 0}, u"See you November", at(16), u"see you november", Range{0, 16}},
        {"decoy-autocorrect-other-word", u"", {0, 0}, u"See you Decembers", at(17), u"see you november", std::nullopt},
        {"emoji-utf16", emoji, {3, 0}, emoji + u"go", at(5), u"go", Range{3, 2}},
        {"decoy-not-arrived", u"Hi ", {3, 0}, u"Hi the", at(6), u"there", std::nullopt},
        {"decoy-person-typed", u"Hi ", {3, 0}, u"Hi there!", at(9), u"there", std::nullopt},
        {"decoy-cursor-moved", u"Hi ", {3, 0}, u"Hi there", at(2), u"there", std::nullopt},
        {"decoy-selection-held", u"Hi ", {3, 0}, u"Hi there", Range{3, 5}, u"there", std::nullopt},
        {"decoy-prefix-edited", u"Hi ", {3, 0}, u"Ho there", at(8), u"there", std::nullopt},
        {"decoy-empty", u"Hi ", {3, 0}, u"Hi ", at(3), u"", std::nullopt},
        {"decoy-suffix-edited", u"Hi  end", {3, 0}, u"Hi there and", at(8), u"there", std::nullopt},
        {"decoy-bad-selection", u"Hi", {5, 0}, u"Hi there", at(8), u"there", std::nullopt},
        // Edges.
        {"no caret read", u"Hi ", {3, 0}, u"Hi there", std::nullopt, u"there", std::nullopt},
        {"negative selection", u"Hi ", {-1, 0}, u"Hi there", at(8), u"there", std::nullopt},
        {"selection running past the end", u"Hi ", {2, 5}, u"Hi there", at(8), u"there", std::nullopt},
        {"canonically equal text", u"", {0, 0}, u"cafe\u0301", at(5), u"caf\u00e9", Range{0, 5}},
        {"typed break is kept when we typed it", u"", {0, 0}, u"hello\n", at(6), u"hello\n", Range{0, 6}},
        {"a break the editor added after our break-ending words is not dropped", u"", {0, 0}, u"hello\n", at(5),
         u"hello\n", std::nullopt},
        {"a lone CR LF tail kept", u"\r\n", {0, 0}, u"hi\r\n", at(2), u"hi", Range{0, 2}},
        {"now shorter than what stood around", u"Hi  end", {3, 0}, u"Hi", at(2), u"there", std::nullopt},
        {"two added breaks: only one is the editor's", u"", {0, 0}, u"hello\n\n", at(6), u"hello", std::nullopt},
        // Ranges from another app near the integer limit (a fuzz seed: their sum overflowed).
        {"selection at the limit", u"Hi ", {INT64_MAX, INT64_MAX}, u"Hi there", at(8), u"there", std::nullopt},
        {"selection length at the limit", u"Hi ", {1, INT64_MAX}, u"Hi there", at(8), u"there", std::nullopt},
    };
    // In the last rows the selection's start plus length passes INT64_MAX; locate must then answer
    // nothing rather than wrap round to a small offset.
    for (const auto& c : cases)
        EXPECT_EQ(InstantText::locate(c.before, c.selection, c.now, c.caret, c.first), c.expected) << c.name;
}

TEST(InstantText, NormChangesOnlyBreaksSpacesAndQuotes) {
    // A CR LF and a lone CR each become one LF, so "\r\r\n" turns into two breaks, not three.
    EXPECT_EQ(InstantText::norm(u"a\r\nb\rc\n"), u"a\nb\nc\n");
    EXPECT_EQ(InstantText::norm(u"\r\r\n"), u"\n\n");
    // The no-break space becomes a plain space, and each single or double curly quote becomes its
    // straight form.
    EXPECT_EQ(InstantText::norm(u"\u00a0\u2018\u2019\u201a\u201b\u201c\u201d\u201e"), u" ''''\"\"\"");
    // Guillemets, thin spaces and case pass through unchanged.
    EXPECT_EQ(InstantText::norm(u"Keep CASE \u00ab\u00bb \u2009"), u"Keep CASE \u00ab\u00bb \u2009");
}

TEST(InstantText, ExactIsUnitByUnit) {
    EXPECT_TRUE(InstantText::exact(u"abc", u"abc"));
    EXPECT_FALSE(InstantText::exact(u"caf\u00e9", u"cafe\u0301"));
    // An unread value never equals anything, not even the empty text.
    EXPECT_FALSE(InstantText::exact(std::nullopt, u""));
    EXPECT_TRUE(InstantText::exact(u"", u""));
    EXPECT_FALSE(InstantText::exact(u"abc", u"ABC"));
}

struct Allow {
    const char* name;
    std::string bundle;
    std::map<std::string, int64_t> misses;
    bool expected;
};

TEST(InstantText, Allowed) {
    // Two misses retire an app and one does not; only the app's own count matters; some apps are
    // refused with no count at all.
    const Allow cases[] = {
        {"refused-retires-app", "com.apple.MobileSMS", {{"com.apple.MobileSMS", 2}}, false},
        {"claude-for-mac-types-once", "com.anthropic.claudefordesktop", {}, false},
        {"CONTROL other-apps-still-live", "com.apple.TextEdit", {}, true},
        {"allowed-control", "com.apple.MobileSMS", {{"com.apple.MobileSMS", 1}}, true},
        {"allowed-decoy-terminal", "com.apple.Terminal", {}, false},
        {"allowed-decoy-two-misses", "com.apple.MobileSMS", {{"com.apple.MobileSMS", 2}}, false},
        {"more than the limit", "com.apple.Notes", {{"com.apple.Notes", 7}}, false},
        {"another app's count", "com.apple.Notes", {{"com.apple.MobileSMS", 5}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(InstantText::allowed(c.bundle, c.misses), c.expected) << c.name;
    // The skip set has exactly nine entries, including the three listed below.
    EXPECT_EQ(InstantText::skip().size(), 9u);
    for (const char* t : {"com.mitchellh.ghostty", "net.kovidgoyal.kitty", "com.github.wez.wezterm"})
        EXPECT_TRUE(InstantText::skip().count(t)) << t;
}

TEST(InstantText, PrecedingIsTheTwelveUnitsBeforeTheCaret) {
    murmelo::InstantStart s;
    s.value = u"abcdefghijklmnopqrstuv";  // 22 units
    s.selection = {15, 0};
    // Up to twelve units ending at the selection start are returned: from 15 that is units 3 to
    // 14. With only five units before {5, 3}, all five are given, and the selected units are never
    // included.
    EXPECT_EQ(s.preceding(), u"defghijklmno");
    s.selection = {0, 0};
    EXPECT_EQ(s.preceding(), u"");
    s.selection = {5, 3};
    EXPECT_EQ(s.preceding(), u"abcde");
}

class MissCounts : public testing::Test {
protected:
    // A fixed build number lets forgetOnNewBuild see the same build across calls; TearDown clears
    // it so the number does not outlive the test.
    void SetUp() override { platform::Bundle::setInfo("CFBundleVersion", "412"); }
    void TearDown() override { platform::Bundle::setInfo("CFBundleVersion", std::nullopt); }
    static platform::Defaults& d() { return platform::Defaults::standard(); }
};

TEST_F(MissCounts, TwoMissesRetireAndARefusalRetiresAtOnce) {
    InstantText::forgetOnNewBuild();
    InstantText::missed("com.apple.Notes");
    EXPECT_TRUE(InstantText::allowed("com.apple.Notes", InstantText::misses()));
    InstantText::missed("com.apple.Notes");
    EXPECT_FALSE(InstantText::allowed("com.apple.Notes", InstantText::misses()));
    // refused sets the count straight to 2, the retiring count, in a single call.
    InstantText::refused("com.apple.mail");
    EXPECT_EQ(InstantText::misses().at("com.apple.mail"), 2);
    // tracked removes the app's count entirely rather than lowering it.
    InstantText::tracked("com.apple.Notes");
    EXPECT_EQ(InstantText::misses(), (std::map<std::string, int64_t>{{"com.apple.mail", 2}}));
    // The same build keeps them.
    InstantText::forgetOnNewBuild();
    // With build 412 unchanged, the remaining count survives.
    EXPECT_EQ(InstantText::misses().size(), 1u);
}

TEST_F(MissCounts, AStoredCountAtTheLimitStaysThere) {
    // One more miss over a stored count at the integer limit overflowed (a fuzz seed).
    d().set(InstantText::missesKey, platform::DefaultsValue::dictionary({{"com.apple.Notes", INT64_MAX}}));
    // missed saturates: the count stays at INT64_MAX instead of wrapping negative, and the app
    // stays retired.
    InstantText::missed("com.apple.Notes");
    EXPECT_EQ(InstantText::misses().at("com.apple.Notes"), INT64_MAX);
    EXPECT_FALSE(InstantText::allowed("com.apple.Notes", InstantText::misses()));
}

TEST_F(MissCounts, TrackedWritesNothingWithoutACount) {
    InstantText::forgetOnNewBuild();
    InstantText::tracked("com.apple.Notes");
    // When there is no count to clear, no key is written at all.
    EXPECT_FALSE(d().object(InstantText::missesKey).has_value());
}

TEST_F(MissCounts, ANewBuildForgetsEveryCount) {
    InstantText::forgetOnNewBuild();
    InstantText::refused("com.apple.Notes");
    platform::Bundle::setInfo("CFBundleVersion", "413");
    InstantText::forgetOnNewBuild();
    EXPECT_TRUE(InstantText::misses().empty());
    // The new build number is stored, so later calls on build 413 keep their counts.
    EXPECT_EQ(d().string(InstantText::missesBuildKey), "413");
    // A missing build number is the empty one, and still a change.
    InstantText::refused("com.apple.Notes");
    platform::Bundle::setInfo("CFBundleVersion", std::nullopt);
    InstantText::forgetOnNewBuild();
    EXPECT_TRUE(InstantText::misses().empty());
    EXPECT_EQ(d().string(InstantText::missesBuildKey), "");
}

TEST_F(MissCounts, SwitchingInstantTextOnForgetsThem) {
    InstantText::refused("com.apple.Notes");
    // Switching the option on through Prefs also empties the counts.
    murmelo::Prefs::setInstantText(true);
    EXPECT_TRUE(InstantText::misses().empty());
}

TEST_F(MissCounts, StoredCountsThatAreNotIntegersReadAsEmptyAndAreReplaced) {
    const nlohmann::json bad[] = {
        {{"com.apple.Notes", 1}, {"com.apple.mail", "two"}},
        {{"com.apple.Notes", 1.5}},
        {{"com.apple.Notes", true}},
        {{"com.apple.Notes", nullptr}},
    };
    for (const auto& b : bad) {
        d().set(InstantText::missesKey, platform::DefaultsValue::dictionary(b));
        // One bad entry spoils the whole dictionary, so even the valid count of 1 is not read.
        EXPECT_TRUE(InstantText::misses().empty()) << b.dump();
    }
    d().setString(InstantText::missesKey, "not a dictionary");
    EXPECT_TRUE(InstantText::misses().empty());
    // The next miss writes a fresh dictionary holding only this app, at 1.
    InstantText::missed("com.apple.Notes");
    EXPECT_EQ(InstantText::misses(), (std::map<std::string, int64_t>{{"com.apple.Notes", 1}}));
}

}  // namespace
