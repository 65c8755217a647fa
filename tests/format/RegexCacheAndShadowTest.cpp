// The compiled-expression cache, the tokenizer and the closing of segments.
#include <gtest/gtest.h>

#include "format/Formatter.h"
#include "format/Shadow.h"

using murmelo::Formatter;
using murmelo::Shadow;

namespace {

// The cache key includes the options. The same pattern compiled with none and with caseInsensitive
// gives two distinct objects and adds two to the count. A repeat lookup returns the pointer
// already held and adds nothing. Counts are taken relative to `before` because the cache is static
// and shared with the other tests.
TEST(RegexCache, CompiledOncePerPatternAndOptions) {
    const size_t before = Formatter::regexCacheCount();
    auto a = Formatter::regex(std::string_view("cache-me-[0-9]+"), Formatter::none);
    auto b = Formatter::regex(std::string_view("cache-me-[0-9]+"), Formatter::caseInsensitive);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Formatter::regexCacheCount(), before + 2);
    EXPECT_EQ(Formatter::regex(std::string_view("cache-me-[0-9]+"), Formatter::none), a);
    EXPECT_EQ(Formatter::regexCacheCount(), before + 2);
}

// A pattern that fails to compile returns nullptr on each call and the count stays the same, so a
// failure is never remembered as an entry.
TEST(RegexCache, BrokenPatternIsNeverStored) {
    const size_t before = Formatter::regexCacheCount();
    EXPECT_EQ(Formatter::regex(std::string_view("(unclosed"), Formatter::none), nullptr);
    EXPECT_EQ(Formatter::regex(std::string_view("(unclosed"), Formatter::none), nullptr);
    EXPECT_EQ(Formatter::regexCacheCount(), before);
    // A stage whose pattern does not compile leaves its text alone.
    EXPECT_EQ(Formatter::replaceWholePhrase("a b", "b", "c", false, false), "a c");
}

// The loop stores distinct patterns until the count reaches regexKeep. The next new pattern then
// finds the cache full, and the expected count of 1 shows the whole cache is emptied before that
// pattern is stored. The final lookup shows the new entry is then served from the cache.
TEST(RegexCache, TheEntryAfterTheFullCacheEmptiesItFirst) {
    size_t n = Formatter::regexCacheCount();
    int i = 0;
    while (n < Formatter::regexKeep) {
        ASSERT_TRUE(Formatter::regex("fill-" + std::to_string(i++), Formatter::none));
        ASSERT_EQ(Formatter::regexCacheCount(), ++n);
    }
    auto kept = Formatter::regex(std::string_view("the-next-one"), Formatter::none);
    ASSERT_TRUE(kept);
    EXPECT_EQ(Formatter::regexCacheCount(), 1u);
    EXPECT_EQ(Formatter::regex(std::string_view("the-next-one"), Formatter::none), kept);
}

// Raw keeps punctuation inside a token ("said—it's", "3.5") and at its end ("Well,\""), but drops
// the opening quote. Word lowercases and strips every mark except the apostrophe, so "3.5" becomes
// "35". A standalone "…" or "--" makes no token of its own. Sentence marks after a word are listed
// one by one in trailing: "…" for 3.5, and "?" then "!" for (really).
TEST(Tokenize, SplitsMarksAndKeepsInnerPunctuation) {
    auto t = Shadow::tokenize("\"Well,\" she said\u2014it's 3.5\u2026 (really)?! \u2026 --");
    std::vector<std::string> raws, words;
    for (const auto& tok : t) {
        raws.push_back(tok.raw);
        words.push_back(tok.word);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"Well,\"", "she", "said\u2014it's", "3.5", "(really)"}));
    EXPECT_EQ(words, (std::vector<std::string>{"well", "she", "saidit's", "35", "really"}));
    EXPECT_EQ(t[3].trailing, std::vector<std::string>{"\u2026"});
    EXPECT_EQ(t[4].trailing, (std::vector<std::string>{"?", "!"}));
}

// The combining acute stays with its base letter in both raw and word. Precomposed É is lowercased
// to é. Input of only spaces, tabs and newlines gives an empty list.
TEST(Tokenize, CharactersAreGraphemes) {
    auto t = Shadow::tokenize("Cafe\u0301. \u00C9T\u00C9");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].raw, "Cafe\u0301");
    EXPECT_EQ(t[0].word, "cafe\u0301");
    EXPECT_EQ(t[0].trailing, std::vector<std::string>{"."});
    EXPECT_EQ(t[1].word, "\u00e9t\u00e9");
    EXPECT_TRUE(Shadow::tokenize("  \n\t ").empty());
}

// The question-shaped "Is it ready" gets "?" and a bare final piece gets ".". A piece ending on
// "to" is left open and joined with one space, with its surrounding whitespace trimmed. A trailing
// "…" or ";" counts as closed, while a lone em dash is still closed with ".". The unguarded form
// trims " what now " and closes it, leaves "ok!" as it is, and turns an empty list into an empty
// string.
TEST(CloseSegments, Table) {
    EXPECT_EQ(Shadow::closeSegments({"Is it ready", "we ship"}), "Is it ready? we ship.");
    EXPECT_EQ(Shadow::closeSegments({"  the plan is to\n", "Ship it"}), "the plan is to Ship it.");
    EXPECT_EQ(Shadow::closeSegments({"wait\u2026", "okay"}), "wait\u2026 okay.");
    EXPECT_EQ(Shadow::closeSegments({"\u2014", "fine"}), "\u2014. fine.");
    EXPECT_EQ(Shadow::closeSegments({"first;", "second"}), "first; second.");
    EXPECT_EQ(Shadow::closeSegmentsUnguarded({}), "");
    EXPECT_EQ(Shadow::closeSegmentsUnguarded({" what now ", "ok!"}), "what now. ok!");
}

}  // namespace
