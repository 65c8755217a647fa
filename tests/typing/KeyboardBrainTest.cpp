#include "typing/KeyboardBrain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmelo {
namespace {

namespace kb = KeyboardBrain;
using Text = kb::Text;

TEST(KeyboardBrainTables, SizesAndOrderAsGiven) {
    EXPECT_EQ(kb::titles().size(), 16u);
    EXPECT_EQ(kb::titles().front(), "mr");
    EXPECT_EQ(kb::titles().back(), "ft");
    EXPECT_EQ(kb::abbreviations().size(), 21u);
    EXPECT_EQ(kb::abbreviations().front(), "vs");
    EXPECT_EQ(kb::abbreviations()[19], "nov");
    EXPECT_EQ(kb::abbreviations().back(), "dec");
    EXPECT_EQ(kb::plainOpeners().size(), 54u);
    EXPECT_EQ(kb::plainOpeners().front(), "the");
    EXPECT_EQ(kb::plainOpeners().back(), "just");
    EXPECT_EQ(kb::negations().size(), 13u);
    EXPECT_EQ(kb::negations().back(), "cannot");
    EXPECT_EQ(kb::correctionMarkers(), (std::vector<std::string>{"wait", "sorry", "actually", "scratch", "rather"}));
    ASSERT_EQ(kb::smallNumbers().size(), 13u);
    for (size_t i = 0; i < kb::smallNumbers().size(); ++i) EXPECT_EQ(kb::smallNumbers()[i].second, std::to_string(i));
    EXPECT_EQ(kb::instantWordLimit, 12);
    EXPECT_EQ(kb::barFits, 40);
    EXPECT_EQ(kb::copyAskSeconds, 300.0);
    // No duplicates: each table is a set.
    for (const auto* table : {&kb::titles(), &kb::abbreviations(), &kb::plainOpeners(), &kb::negations()}) {
        std::vector<std::string> sorted = *table;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    }
}

TEST(KeyboardBrainSelftest, AllCasesPass) { EXPECT_EQ(kb::selftest(), std::vector<std::string>{}); }

// Swapping one rule back to a wrong form fails exactly the cases that depend on it, in run order.
TEST(KeyboardBrainSelftest, ASwappedRuleFailsExactlyItsCases) {
    struct Row {
        std::atomic<bool> kb::Seams::*seam;
        std::vector<std::string> failed;
    };
    const std::vector<Row> rows = {
        {&kb::Seams::strictCountsOne, {"keyboard/improve-allows-which-one"}},
        {&kb::Seams::lenientIgnoresCorrections,
         {"keyboard/facts-keeps-a-spoken-correction", "keyboard/facts-allows-a-dropped-number"}},
    };
    for (const auto& row : rows) {
        (kb::seams().*row.seam).store(true);
        const auto failed = kb::selftest();
        (kb::seams().*row.seam).store(false);
        EXPECT_EQ(failed, row.failed);
    }
    EXPECT_TRUE(kb::selftest().empty());
}

struct SentenceRow {
    const char* text;
    bool waits;
};

TEST(KeyboardBrainWaitsForPolish, SentenceEnds) {
    const SentenceRow rows[] = {
        {"Call Mr. Lee today", false},               // title
        {"Call Mr. Lee. He waits.", true},           // the surname's stop ends it
        {"Apples, pears etc. and more", false},      // abbreviation, lower case after
        {"Apples, pears etc. And more", true},       // abbreviation, capital after
        {"See apt. 4 soon", false},                  // abbreviation, digit after
        {"Ask J. Smith now", false},                 // initial
        {"Ask Prof. J. R. Smith now", false},        // title and initials
        {"It was 2.5 hours long", false},            // decimal
        {"Version 1.2.3 ships", false},              // dotted version
        {"Wait?! No way", true},                     // doubled marks then more
        {"Wait?!", false},                           // the marks end the text
        {"Done.) More here", true},                  // closers skipped
        {"(see above). More", true},                 // a bracket before the stop: empty run ends it
        {"Line one\nline two", true},                // line feed
        {"Line one\r\nline two", true},              // a CR LF pair is one line feed
        {"Hello.\n", false},                         // trimmed: nothing inside
        {"Ok. ", false},                             // trailing space trimmed, the stop ends the text
        {" \n \r\n ", false},                        // only whitespace and line breaks
        {"\n\nHi\n", false},
        {"\u00C9t\u00E9. Fini ici", true},           // letters beyond ASCII
        {"Cafe\u0301. Ready now", true},             // combining mark before the stop
        {"one two three four five six seven eight nine ten eleven twelve", false},
        {"one two three four five six seven eight nine ten eleven twelve thirteen", true},
    };
    for (const auto& row : rows) EXPECT_EQ(kb::waitsForPolish(row.text), row.waits) << row.text;
}

TEST(KeyboardBrainCapitals, AfterWhatComesBefore) {
    struct Row {
        Text before;
        bool capital;
    } const rows[] = {
        {std::nullopt, true},
        {"", true},
        {"   ", true},
        {"Hi\r\n", true},
        {"Hi\u2028", true},
        {"Done.  ", true},
        {"Done.\n ", true},
        {"Wow?! ", true},
        {"Mr. ", true},  // the rule does not read titles: a capital after a title's stop is expected
        {"He said \"stop.\" ", false},
        {"(done.) ", false},
        {"ok, ", false},
        {"Done.", false},
        {"Done.\t", false},  // a tab is not a space
        {"\U0001F600 ", false},
    };
    for (const auto& row : rows) EXPECT_EQ(kb::shouldAutoCapitalize(row.before), row.capital) << row.before.value_or("<absent>");
}

TEST(KeyboardBrainCurrentWord, GraphemesAndApostrophes) {
    struct Row {
        Text before;
        std::string word;
    } const rows[] = {
        {std::nullopt, ""},
        {"", ""},
        {"I don\u2019", "don\u2019"},
        {"well-kno", "well-kno"},
        {"caf\u0065\u0301", "caf\u0065\u0301"},
        {"hi \U0001F1EB\U0001F1F7", ""},  // a flag at the cursor is no word
        {"hi \U0001F44D\U0001F3FD", ""},
        {"room 12b", "12b"},
        {"\u0661\u0662", "\u0661\u0662"},  // Arabic-Indic digits are numbers
        {"end.", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(kb::currentWord(row.before), row.word);
}

TEST(KeyboardBrainRespace, EachKindOfPrecedingCharacter) {
    struct Row {
        Text before;
        std::string insert;
        std::string expected;
    } const rows[] = {
        {std::nullopt, "  Hi", "Hi"},
        {"", "Hi", "Hi"},
        {"word", "hi", " hi"},
        {"42", "hi", " hi"},
        {"done.", "Next", " Next"},
        {"word ", " hi", "hi"},
        {"word\n", "hi", "hi"},
        {"word\t", "hi", "hi"},
        {"(", "hi", "hi"},
        {"[", "hi", "hi"},
        {"{", "hi", "hi"},
        {"\"", "hi", "hi"},
        {"\u201C", "hi", "hi"},
        {"'", "hi", "hi"},
        {"\u2018", "hi", "hi"},
        {"a/", "hi", "hi"},
        {"word", ", then", ", then"},
        {"word", "\tTab", "\tTab"},  // only U+0020 is stripped, and a tab is no letter
        {"word", "   ", ""},
        {"\U0001F600", "ok", " ok"},
    };
    for (const auto& row : rows) EXPECT_EQ(kb::respace(row.insert, row.before), row.expected) << row.before.value_or("<absent>");
}

TEST(KeyboardBrainSuggestions, LimitAndDuplicates) {
    EXPECT_TRUE(kb::suggestions("ab", {"abc"}, {"abd"}, 0).empty());
    EXPECT_EQ(kb::suggestions("ab", {"Abc", "abc", "ABC"}, {"abc", "abd", "abd"}, 10),
              (std::vector<std::string>{"Abc", "abd"}));
    // A case fix of the fragment itself is offered; the fragment exactly is not.
    EXPECT_EQ(kb::suggestions("paris", {"Paris", "paris"}, {"paris"}, 5), std::vector<std::string>{"Paris"});
    EXPECT_EQ(kb::suggestions("x", {""}, {""}, 5), std::vector<std::string>{});
}

TEST(KeyboardBrainUndoAndUpgrade, GraphemeSuffixes) {
    // A suffix that starts inside a cluster is not the inserted text.
    EXPECT_FALSE(kb::canUndo("\u0301", "cafe\u0301"));
    EXPECT_FALSE(kb::canUndo("\U0001F1F7", "\U0001F1EB\U0001F1F7"));
    EXPECT_TRUE(kb::canUndo("\U0001F1EB\U0001F1F7", "go \U0001F1EB\U0001F1F7"));
    EXPECT_FALSE(kb::canUndo("", "x"));
    EXPECT_FALSE(kb::canUndo("x", std::nullopt));
    EXPECT_TRUE(kb::canUpgrade("see you", "ok see you", "See You"));  // differs only in case
    EXPECT_FALSE(kb::canUpgrade("see you", "ok see you", "\n\t "));
    EXPECT_TRUE(kb::sameSpot(std::nullopt, ""));
}

TEST(KeyboardBrainTail, GraphemeClusters) {
    const std::string flag = "\U0001F1EB\U0001F1F7";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(kb::tail("abc", 48), "abc");
    EXPECT_EQ(kb::tail("abc", 3), "abc");
    EXPECT_EQ(kb::tail("abcd", 3), "\u2026cd");
    EXPECT_EQ(kb::tail("abcd", 1), "\u2026");
    EXPECT_EQ(kb::tail("abcd", 0), "");
    EXPECT_EQ(kb::tail("", 0), "");
    EXPECT_EQ(kb::tail("xy" + flag + family, 3), "\u2026" + flag + family);
    EXPECT_EQ(kb::tail("e\u0301e\u0301e\u0301", 2), "\u2026e\u0301");
}

TEST(KeyboardBrainFitSelection, KeepsCasingAndTrailingPunctuation) {
    struct Row {
        std::string original, improved;
        Text before;
        std::string expected;
    } const rows[] = {
        {"the plan", "The plan!", "so ", "the plan!"},
        {"and then", "And then,", "milk ", "and then,"},
        {"the plan", "The plan", "so\t ", "the plan"},           // spaces and tabs trimmed before reading
        {"the plan", "The plan", "so \n", "The plan"},           // a new line opens a sentence
        {"the plan", "The plan", "Done! ", "The plan"},
        {"the plan", "The plan", "(", "The plan"},
        {"the plan", "The plan", "\u201C", "The plan"},
        {"The plan", "The plan", "so ", "The plan"},             // the person's own capital stays
        {"it's fine", "It's fine", "so ", "It's fine"},          // first token holds an apostrophe
        {"monday works", "Monday works", "so ", "Monday works"}, // not a plain opener
        {"\u00E9t\u00E9", "\u00C9t\u00E9", "so ", "\u00C9t\u00E9"},
        {"the plan", "the plan", "so ", "the plan"},
        {"the plan", "", "so ", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kb::fitSelection(row.original, row.improved, row.before, std::nullopt), row.expected)
            << row.original << " / " << row.before.value_or("<absent>");
    }
}

TEST(KeyboardBrainCursor, HeldAndReopened) {
    EXPECT_EQ(kb::heldAtCursor("Hi.\nwe sh", " ould go"), "we sh");
    EXPECT_EQ(kb::heldAtCursor("Hi\u2026 so", " more"), " so");
    EXPECT_EQ(kb::heldAtCursor("Ship it. \t", "Thanks"), "");
    EXPECT_EQ(kb::reopenAtCursor("", "Fine."), "Fine");
    EXPECT_EQ(kb::reopenAtCursor("wait\u2026", "Wait."), "Wait.");
    EXPECT_EQ(kb::reopenAtCursor("ok", ""), "");
    EXPECT_FALSE(kb::textGoesOnAfterCursor(std::nullopt));
    EXPECT_FALSE(kb::textGoesOnAfterCursor(" \r\nmore"));
    EXPECT_EQ(kb::wordCutAtCursor("go \U0001F600", "x"), "");
}

TEST(KeyboardBrainShortened, SelectionsAndCopies) {
    EXPECT_FALSE(kb::selectionLooksShortened("A.  B"));  // under 8 characters
    EXPECT_TRUE(kb::selectionLooksShortened("Done \u2014 ok!  \u00C9t\u00E9"));
    EXPECT_FALSE(kb::selectionLooksShortened("We are done.  "));  // nothing after the spaces
    EXPECT_FALSE(kb::selectionLooksShortened("We are done.\n\nMore"));
    EXPECT_FALSE(kb::copyMatchesSelection(std::nullopt, "a.  b"));
    EXPECT_FALSE(kb::copyMatchesSelection("a. x b", std::nullopt));
    EXPECT_TRUE(kb::copyMatchesSelection("a.\tx\n\nb", "a.  b"));
    EXPECT_FALSE(kb::copyMatchesSelection("b. x a.", "a.  b"));  // parts out of order
}

TEST(KeyboardBrainSideways, ScreenRules) {
    EXPECT_TRUE(kb::shortSideways(std::nullopt, true));
    EXPECT_FALSE(kb::shortSideways(kb::ScreenSize{0, 300}, false));
    EXPECT_TRUE(kb::shortSideways(kb::ScreenSize{844, 390}, false));
    EXPECT_FALSE(kb::shortSideways(kb::ScreenSize{1366, 1024}, true));
    EXPECT_FALSE(kb::shortSideways(kb::ScreenSize{390, 844}, true));
}

TEST(KeyboardBrainImproveTarget, TextOfEachCase) {
    EXPECT_EQ(kb::improveTarget(" hi ", "x").text(), std::optional<std::string>(" hi "));
    EXPECT_EQ(kb::improveTarget("\n", "\r\n\t ").text(), std::nullopt);
    EXPECT_TRUE(kb::warmsForImprove("a"));
    EXPECT_FALSE(kb::warmsForImprove(std::nullopt));
}

TEST(KeyboardBrainDigitRuns, NumberForms) {
    struct Row {
        const char* text;
        std::vector<std::string> runs;
    } const rows[] = {
        {"no digits here", {}},
        {"$500", {"500"}},
        {"500$ and 20\u20AC", {"500", "20"}},
        {"5,000,000", {"5000000"}},
        {"1,5", {"15"}},
        {"a ,5 b 5, c", {"5", "5"}},  // a comma not between two digits ends the run
        {"3.5%", {"3.5"}},
        {"1.2.3", {"1.2", "3"}},
        {"5.", {"5"}},
        {"15th", {"15"}},
        {"5:00", {"5", "00"}},
        {"\u0661\u0662 and \uFF13", {}},  // digits of other scripts and full-width digits do not count
        {"\u00BD", {}},
        {"-7", {"7"}},
    };
    for (const auto& row : rows) EXPECT_EQ(kb::digitRuns(row.text), row.runs) << row.text;
}

TEST(KeyboardBrainFactWords, NormalisedWords) {
    EXPECT_EQ(kb::factWords("We DON\u2019T, can't; CANNOT 'go' o'clock"),
              (std::vector<std::string>{"we", "not", "not", "not", "go", "o'clock"}));
    EXPECT_TRUE(kb::factWords("'' ...").empty());
}

TEST(KeyboardBrainFacts, BothStrictnessLevels) {
    struct Row {
        const char* source;
        const char* rewrite;
        bool lenient;
        bool strict;
    } const rows[] = {
        {"pay 1,250 dollars", "Pay $1,250.", true, true},
        {"pay 1,250 dollars", "Pay $1.250.", false, false},
        {"pay 5 dollars", "Pay $5.00.", true, true},
        {"pay 5.50", "Pay 5.5.", false, false},
        {"meet at 3", "Meet at 3:00.", true, true},
        {"meet at 3:30", "Meet at 3.", true, false},        // a dropped number
        {"the 15th", "the fifteenth", true, false},
        {"version 1.2.3", "version 1.2.3", true, true},
        {"send two copies", "Send 2 copies.", true, true},
        {"send 2 copies", "Send two copies.", true, true},
        {"send 2 copies", "Send two copies to two people.", true, false},  // only the strict check reads rewrite words
        {"take one", "Take 1.", true, false},               // "one" is never a number in the strict check
        {"take it", "Take one.", true, true},
        {"grab 50%", "Grab 50 percent.", true, true},
        {"\u0665 items", "5 items", false, false},          // other-script digits are no source number
        {"we will not go", "We won't go.", true, true},
        {"we won\u2019t go", "We will not go.", true, true},
        {"we go", "We never go.", true, false},             // a negation may be added only leniently
        {"never ever", "Not ever.", true, true},
        {"no wait yes", "Yes.", true, false},               // a spoken correction vanishes only leniently
        {"no, no, stop", "No, stop.", true, true},          // a stutter counts once
        {"nothing without you", "Nothing.", false, false},
        {"", "", true, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(kb::keepsFacts({row.source}, row.rewrite), row.lenient) << row.source << " -> " << row.rewrite;
        EXPECT_EQ(kb::improveKeepsFacts(row.source, row.rewrite), row.strict) << row.source << " -> " << row.rewrite;
    }
}

TEST(KeyboardBrainFacts, SourcesList) {
    EXPECT_TRUE(kb::keepsFacts({}, "No digits, not even one."));
    EXPECT_FALSE(kb::keepsFacts({}, "Room 4."));
    // The most of any single source, not the sum.
    EXPECT_TRUE(kb::keepsFacts({"2 and 2", "2"}, "2 plus 2"));
    EXPECT_FALSE(kb::keepsFacts({"2", "2"}, "2 plus 2"));
    // Only the first source's negations count.
    EXPECT_TRUE(kb::keepsFacts({"send it", "do not send it"}, "Send it."));
    EXPECT_FALSE(kb::keepsFacts({"do not send it", "send it"}, "Send it."));
}

}  // namespace
}  // namespace murmelo
