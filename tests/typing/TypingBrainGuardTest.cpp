// The proofread and live guards, the sentence capital and the keystroke swap, beyond the golden run:
// each fact check refusing on its own, each alignment move within and beyond the budget, protected
// and as-typed words, the live guard's typed right context, and the swap edit over generated tails.
#include "typing/TypingBrain.h"

#include "format/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace murmelo::TypingBrain {
namespace {

// The dictionary handed to the guards. A word outside it, such as "dekc", "tge" or "thedeck",
// counts as unknown and may be treated as a slip. "desk" is listed, so respelling it to "deck"
// changes a real word.
bool known(const std::string& w) {
    static const std::set<std::string> words = {
        "send", "the",   "deck",  "me",  "report", "to",   "team", "a",    "it",    "can",    "not",  "cannot",
        "may",  "be",    "maybe", "is",  "are",    "we",   "help", "today", "great", "plan",  "i",    "that",
        "you",  "paid",  "pay",   "and", "thanks", "said", "no",   "way",  "order", "have",  "users", "ship",
        "should", "ask", "for",   "going", "your", "you're", "there", "their", "house", "version", "out", "desk",
    };
    return words.count(w) > 0;
}

// Wraps proofAllowed with the fixed dictionary and an empty fifth argument. vocab holds the user's
// own entries and kept holds the words that were put back, both empty unless a row supplies them.
bool allowed(const std::string& source, const std::string& output, const std::vector<std::string>& vocab = {},
             const std::set<std::string>& kept = {}) {
    return proofAllowed(source, output, vocab, kept, {}, known);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TypingBrainProofGuard, EachFactCheckRefusesOnItsOwn) {
    struct Row {
        const char* check;
        const char* source;
        const char* output;
    };
    const std::vector<Row> rows = {
        {"empty output", "send the deck.", ""},
        {"whitespace output", "send the deck.", "   "},
        {"line break added", "send the deck. thanks.", "send the deck.\nthanks."},
        {"CR LF added", "send the deck. thanks.", "send the deck.\r\nthanks."},
        {"line break removed", "send the deck.\nthanks.", "send the deck. thanks."},
        {"digit runs", "version 1.2.3 is out.", "version 1.23 is out."},
        {"amounts in order", "pay 5 and 10 today.", "pay 10 and 5 today."},
        {"stances", "no, payment is required.", "no payment is required."},
        {"negation kept", "we should not ship it.", "we should ship it."},
        {"end mark", "you paid?", "you paid."},
    };
    // The source checked against itself must pass, so each refusal below comes from the single
    // fact that its row changes.
    for (const auto& r : rows) {
        EXPECT_TRUE(allowed(r.source, r.source)) << r.check;
        EXPECT_FALSE(allowed(r.source, r.output)) << r.check;
    }
}

TEST(TypingBrainProofGuard, FactReaders) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> amountRows = {
        {"pay $5,000 on the 15th, its 12% more.", {"$5000", "15", "12%"}},
        {"it grew .5 today.", {".5"}},
        {"pay $ 5 today.", {"$", "5"}},
        {"wait 2-3 days, its fine.", {"2-3"}},
        {"a lone - and . and +", {}},
        {"\u20AC5 \u00A35 \u00A55 \u22125", {"\u20AC5", "\u00A35", "\u00A55", "\u22125"}},
        {",5,", {"5"}},
        {"", {}},
    };
    // amounts joins a currency sign to its number ($5,000 gives $5000), drops an ordinal suffix
    // (15th gives 15), keeps %, a leading dot and ranges like 2-3, and trims surrounding commas. A
    // spaced "$ 5" gives two items, and lone signs give none.
    for (const auto& [text, want] : amountRows) EXPECT_EQ(amounts(text), want) << text;

    for (const std::string mark : {",", ".", ":", ";", "!", "?", "\u2014", "\u2013", "-"}) {
        // The word "no" followed by a mark is a stance carrying that mark, lower-cased. A space
        // before the mark is allowed, so "NO , way" gives "no,".
        EXPECT_EQ(stances("no" + mark + " way"), std::vector<std::string>{"no" + mark}) << mark;
        EXPECT_EQ(stances("NO " + mark + " way"), std::vector<std::string>{"no" + mark}) << mark;
    }
    EXPECT_EQ(stances("I said no."), std::vector<std::string>{"no"});  // the end mark is not a stance
    // Words that only begin with "no" are not stances.
    EXPECT_EQ(stances("nothing, nobody"), std::vector<std::string>{});
    EXPECT_EQ(stances("no no, no:"), (std::vector<std::string>{"no", "no,", "no:"}));
    // The closing quote and bracket are peeled off first; the period then counts as the end mark
    // and is not kept, giving plain "no".
    EXPECT_EQ(stances("no no, no.\")"), (std::vector<std::string>{"no", "no,", "no"}));  // trailing marks go first

    const std::vector<std::pair<std::string, std::optional<std::string>>> endRows = {
        {"you paid?!", "?"}, {"wait...", "."}, {"done.\") ", "."}, {"no mark", std::nullopt}, {"", std::nullopt},
        {"really!", "!"},
    };
    // The first mark of the final run is taken ("?!" gives "?" and "..." gives "."). Trailing
    // quotes, brackets and spaces are skipped, and text without a mark gives none.
    for (const auto& [text, want] : endRows) EXPECT_EQ(endMark(text), want) << text;
}

TEST(TypingBrainProofGuard, EachMoveWithinAndBeyondTheBudget) {
    struct Row {
        const char* move;
        std::string source, output;
        bool allowed;
    };
    // One small word may be dropped or added, but not two. Doubled words drop for free. Joins of
    // known words and splits of unknown words pass, while a three-way split does not. Two joins
    // are refused after 11 repeats (8 + 11 = 19 words) and allowed after 12 (20 words), so the
    // budget grows with length. A 70-word text (23 x 3 + 1) may carry three slips but no respelled
    // known word.
    const std::vector<Row> rows = {
        {"change: a slip", "send the dekc.", "send the deck.", true},
        {"change: two forms", "the team have a plan and it are great.", "the team has a plan and it is great.", true},
        {"change: a real word respelled", "send the desk.", "send the deck.", false},
        {"drop: one small word", "send me the deck.", "send me deck.", true},
        {"drop: two small words", "send the deck to the team.", "send deck to team.", false},
        {"drop: a doubled word is free", "send the the the deck to team.", "send the deck to the team.", true},
        {"drop: not a drop word", "we will send the deck.", "we send the deck.", false},
        {"add: one small word", "send report.", "send the report.", true},
        {"add: two small words", "send report to team.", "send the report to the team.", false},
        {"add: not a small word", "send the deck.", "send the deck today.", false},
        {"join: two known words", "i can not help.", "i cannot help.", true},
        {"join: an unknown piece is free", "i can not help the tea m.", "i cannot help the team.", true},
        {"split: a known word", "i cannot help.", "i can not help.", true},
        {"split: beyond the budget", "i cannot help the team.", "i can not help team.", false},
        {"split: an unknown word into two", "send thedeck.", "send the deck.", true},
        {"split: an unknown word a slip away from two", "send thedekc.", "send the deck.", true},
        {"split: three words", "i cannothelp.", "i can not help.", false},
        {"two joins in 19 words", repeat("send ", 11) + "it may be that we can not help.",
         repeat("send ", 11) + "it maybe that we cannot help.", false},
        {"two joins in 20 words", repeat("send ", 12) + "it may be that we can not help.",
         repeat("send ", 12) + "it maybe that we cannot help.", true},
        {"empty source: words appear from nothing", "", "Send the deck.", false},
        {"whitespace source", " \n", "Send the deck.\n", false},
        {"a reordered answer finds no path", "send the deck to the team.", "send the team to the deck.", false},
        {"70 words unchanged", repeat("send the deck ", 23) + "today.", repeat("send the deck ", 23) + "today.", true},
        {"70 words with three slips", "sned the dekc " + repeat("send the deck ", 22) + "tdoay.",
         repeat("send the deck ", 23) + "today.", true},
        {"a known word respelled in 70 words", repeat("send the deck ", 23) + "today.",
         "sned the deck " + repeat("send the deck ", 22) + "today.", false},
    };
    for (const auto& r : rows) EXPECT_EQ(allowed(r.source, r.output), r.allowed) << r.move;
}

TEST(TypingBrainProofGuard, ProtectedAndAsTypedWords) {
    struct Row {
        const char* name;
        const char* source;
        const char* output;
        std::vector<std::string> vocab;
        std::set<std::string> kept;
        bool allowed;
    };
    // Put-back words may not change. A user's own name may only gain its capital, and an
    // all-capitals entry stays as typed. An everyday entry such as "May" blocks the join into
    // "Maybe", and a two-word entry protects each of its words. Digits inside a word, currency
    // spacing and currency position are facts, while an added grouping comma is allowed.
    const std::vector<Row> rows = {
        {"a put-back word stays", "send it to the tge team.", "send it to the the team.", {}, {"tge"}, false},
        {"the same slip without it", "send it to the tge team.", "send it to the the team.", {}, {}, true},
        {"own name takes its capital", "send it to calvane.", "Send it to Calvane.", {"Calvane"}, {}, true},
        {"own name never becomes another", "send it to calvane.", "Send it to Calvin.", {"Calvane"}, {}, false},
        {"all-capitals entry stays as typed", "ask IT for the report.", "Ask it for the report.", {"IT"}, {}, false},
        {"the same without the entry", "ask IT for the report.", "Ask it for the report.", {}, {}, true},
        {"an everyday one-word entry", "may be ready today.", "Maybe ready today.", {"May"}, {}, false},
        {"the same without the entry", "may be ready today.", "Maybe ready today.", {}, {}, true},
        {"a two-word entry covers its words", "ask wells fargo today.", "Ask well fargo today.", {"Wells Fargo"}, {},
         false},
        {"digits inside a word kept", "order v483576 today.", "Order v483576 today.", {}, {}, true},
        {"digits inside a word changed", "order v483576 today.", "Order v483577 today.", {}, {}, false},
        {"currency spaced", "pay $ 5 today.", "Pay $5 today.", {}, {}, false},
        {"currency after the number", "pay 5$ today.", "Pay $5 today.", {}, {}, false},
        {"grouping comma added", "we have 5000 users.", "We have 5,000 users.", {}, {}, true},
    };
    for (const auto& r : rows) EXPECT_EQ(allowed(r.source, r.output, r.vocab, r.kept), r.allowed) << r.name;
}

TEST(TypingBrainLiveGuard, KeepsTheTypedRightContext) {
    struct Row {
        const char* source;
        const char* output;
        Text want;
    };
    // The result is the accepted text or none. The last word stays as typed ("there" is not turned
    // into "their"), blank edges and an added "!" are dropped, and the source's own end mark or
    // comma is put back. A one-word source, an empty or blank answer, or an added line break gives
    // none.
    const std::vector<Row> rows = {
        {"your going", "You're going", "You're going"},  // two words: only the last is kept
        {"your", "You're", std::nullopt},                 // one word: nothing to keep it against
        {"your going to there house", "", std::nullopt},
        {"your going to there house", "  \n ", std::nullopt},
        {"your going to there house", "You're going\nto their house", std::nullopt},
        {"your going to there house", " You're going to their house! \n", "You're going to there house"},
        {"your going to there house?", "You're going to their house?", "You're going to there house?"},
        {"your going to there house,", "You're going to their house", "You're going to there house,"},
    };
    for (const auto& r : rows) EXPECT_EQ(liveAllowed(r.source, r.output, {}, {}, known), r.want) << r.source << " / " << r.output;
}

TEST(TypingBrainCapital, OpeningMarksAndInnerCapitals) {
    // The first letter after any leading opening marks is capitalized. A word with a capital
    // inside it is left alone, ß becomes SS, and a leading space or $ stops the change.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"hello", "Hello"},
        {"\"hello\"", "\"Hello\""},
        {"(ok) fine", "(Ok) fine"},
        {"\u2018quoted\u2019", "\u2018Quoted\u2019"},
        {"'\u201C\"", "'\u201C\""},       // only opening marks
        {"eBay rocks", "eBay rocks"},     // inner capital
        {"a1B", "a1B"},
        {"\u00E9lan", "\u00C9lan"},
        {"\u00DFig", "SSig"},             // one letter becomes two
        {" hello", " hello"},             // a space is no opening mark
        {"$5 now", "$5 now"},
        {"i", "I"},
    };
    for (const auto& [in, want] : rows) EXPECT_EQ(capitalizedStart(in), want) << in;
}

// Removes e.remove.value graphemes from the end of before and appends the insert, counting
// characters rather than bytes, the way the swap's backspaces would.
std::string apply(const std::string& before, const SwapEdit& e) {
    const auto c = unicode_text::graphemes(before);
    return unicode_text::joined(c, 0, c.size() - static_cast<size_t>(e.remove.value)) + e.insert;
}

TEST(TypingBrainSwap, EditReplacesTheOneOccurrenceAndKeepsTheTail) {
    const std::vector<std::string> heads = {"", "Hi. ", "(", "\"", "\u201C", "ok\n", "Line\r\n"};
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"can you send it tomorow?", "Can you send it tomorrow?"},
        {"Can you send it tomorow?", "Can you send it tomorrow?"},
        {"i dont know", "I don't know."},
        {"caf\u00E9 is open.", "Caf\u00E9 is open."},
        {"send the the deck.", "send the deck."},
    };
    const std::vector<std::string> pieces = {" ", " and", " th", "\n", " \u00E9t\u00E9", " ok.", "\r\n", ",", "x", "  "};
    // Tails made from the pieces by a fixed recipe: every one starts with whitespace.
    std::vector<std::string> tails = {""};
    // A fixed seed and a linear congruential step make the 40 tails identical on every run. Tail t
    // takes t % 9 pieces, each picked as (seed >> 16) % 10, after a leading newline or space; with
    // the empty tail that gives 41 tails.
    unsigned seed = 7;
    for (int t = 0; t < 40; ++t) {
        std::string tail = t % 2 ? " " : "\n";
        for (int k = 0; k < t % 9; ++k) {
            seed = seed * 1103515245u + 12345u;
            tail += pieces[(seed >> 16) % pieces.size()];
        }
        tails.push_back(tail);
    }
    for (const auto& head : heads) {
        for (const auto& [sent, corrected] : pairs) {
            for (const auto& tail : tails) {
                const std::string before = head + sent + tail;
                const auto e = proofSwap(before, sent, corrected);
                // For every head, pair and tail, a swap must exist and must turn before into head
                // + corrected + tail.
                ASSERT_TRUE(e) << before;
                EXPECT_EQ(apply(before, *e), head + corrected + tail) << before;
                const auto oldChars = unicode_text::graphemes(sent + tail);
                // Removing no more than sent + tail proves the edit never reaches back into the
                // head.
                ASSERT_LE(e->remove.value, static_cast<int>(oldChars.size())) << before;
                // Nothing unchanged at the front is retyped.
                if (e->remove.value > 0 && !e->insert.empty()) {
                    EXPECT_NE(unicode_text::graphemes(e->insert).front(),
                              oldChars[oldChars.size() - static_cast<size_t>(e->remove.value)])
                        << before;
                }
            }
        }
    }
}

TEST(TypingBrainSwap, Refusals) {
    const std::string sent = "can you go?", fixed = "Can you go?";
    struct Row {
        const char* name;
        Text before;
        bool found;
    };
    // The sentence must occur exactly once. It must start the text or follow a space, quote or
    // opening bracket, and may not run into a following word. A tail of up to 120 characters is
    // accepted, but 121 is not. A letter before it or a non-plain character after it refuses the
    // swap, while a non-plain character before it is fine.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, false},
        {"at the very start", "can you go? ", true},
        {"after a letter", "xcan you go? ", false},
        {"after a quote", "'can you go? ", true},
        {"after a bracket", "(can you go? ", true},
        {"after a closing bracket", ")can you go? ", false},
        {"tail of 120", "can you go?" + repeat(" ", 120), true},
        {"tail of 121", "can you go?" + repeat(" ", 121), false},
        {"repeated", "can you go? can you go? ", false},
        {"runs into a word", "can you go?x", false},
        {"not plain before is fine", "\U0001F600 can you go? ", true},
        {"not plain after", "can you go? \u05E9", false},
    };
    for (const auto& r : rows) EXPECT_EQ(proofSwap(r.before, sent, fixed).has_value(), r.found) << r.name;
    // An empty sentence, a correction equal to the sentence, and a correction with a non-plain
    // character all give no swap.
    EXPECT_FALSE(proofSwap("can you go? ", "", fixed));
    EXPECT_FALSE(proofSwap("can you go? ", sent, sent));
    EXPECT_FALSE(proofSwap("can you go? ", sent, "Can you go? \U0001F600"));  // the correction must be plain too
}

}  // namespace
}  // namespace murmelo::TypingBrain
