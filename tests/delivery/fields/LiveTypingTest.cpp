/*
 * These unit tests cover the text helpers behind type-as-you-speak. delta returns what to append
 * when the typed text is an exact code-unit prefix of the new formatted text, and nothing when an
 * earlier unit differs. commonPrefix counts the shared UTF-16 units and never stops inside a
 * surrogate pair. selftest prints one PASS line, and a fault switch makes it fail with a named
 * line.
 */
#include "delivery/LiveTyping.h"

#include <gtest/gtest.h>

using murmelo::LiveTyping;

namespace {

struct Delta {
    const char* name;
    std::u16string typed, formatted;
    std::optional<std::u16string> expected;
};

// The comparison is by code units: "café" written with a precomposed é is canonically equal to e
// plus an accent, yet delta still refuses it. An empty typed text returns all of the formatted
// text.
TEST(LiveTyping, Delta) {
    const Delta cases[] = {
        {"first piece", u"", u"Hello there.", u"Hello there."},
        {"next piece", u"Hello there.", u"Hello there. How are you.", u" How are you."},
        {"no new words", u"Hello there.", u"Hello there.", u""},
        {"an earlier word changed", u"Hello there.", u"Hello there, how are you.", std::nullopt},
        {"canonically equal prefix", u"caf\u00e9", u"cafe\u0301 ok", std::nullopt},
        {"formatted shorter", u"Hello there.", u"Hello", std::nullopt},
        {"both empty", u"", u"", u""},
        {"case differs", u"hello", u"Hello there", std::nullopt},
        {"an emoji completed", u"go \U0001F3AF", u"go \U0001F3AF!", u"!"},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveTyping::delta(c.typed, c.formatted), c.expected) << c.name;
}

struct Prefix {
    const char* name;
    std::u16string a, b;
    size_t expected;
};

TEST(LiveTyping, CommonPrefix) {
    const std::u16string dart = u"go \U0001F3AF", pool = u"go \U0001F3B1";
    const Prefix cases[] = {
        {"stops at the changed period", u"I went home.", u"I went home to eat.", 11},
        {"equal", u"abc", u"abc", 3},
        {"empty first", u"", u"x", 0},
        {"empty second", u"x", u"", 0},
        {"shared high surrogate is not kept", dart, pool, 3},
        {"equal emoji texts keep the whole pair", dart, dart, 5},
        {"first is the beginning of the second", u"go", u"go on", 2},
        {"ends right after a whole pair", dart + u"a", dart + u"b", 5},
        {"differs at once", u"abc", u"xbc", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveTyping::commonPrefix(c.a, c.b), c.expected) << c.name;
}

TEST(LiveTyping, SelftestPassesAndCatchesASplitPair) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(LiveTyping::selftest());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PASS live-typing: 8 checks (a new piece adds only its words; a changed ending is replaced from where it "
              "differs)\n");
    // The fault is static state, so it is cleared right after the run and cannot reach other
    // tests.
    LiveTyping::faults().prefixMaySplitPairs = true;
    testing::internal::CaptureStdout();
    const bool ok = LiveTyping::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    LiveTyping::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL live-typing: common prefix split a surrogate pair\n");
}

}  // namespace
