// The word-level typing brains: sentence ends, words and targets, keyboard geometry and distances, the
// word tables, word fixes, retype detection and autocorrection. Positions are characters (grapheme
// clusters) throughout.
#include "typing/TypingBrain.h"

#include "format/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace murmelo::TypingBrain {
namespace {

std::vector<int> values(const std::vector<CharIndex>& v) {
    std::vector<int> out;
    for (auto c : v) out.push_back(c.value);
    return out;
}

// Appends s to itself n times, so an n of zero or below gives an empty string; the target tests
// use it to build texts that sit exactly on a character or word limit.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each row gives a text, whether the text counts as finished (atEnd), and the character positions
// just after each sentence end. For example, "Hi there. Next" gives 9 because "Hi there." is nine
// characters, so the end falls right after the dot.
TEST(TypingBrainSentences, EndsAcrossMarksTitlesDecimalsAndLineBreaks) {
    struct Row {
        const char* text;
        bool atEnd;
        std::vector<int> ends;
    };
    // In the quoted row, "He said " is 8 characters, the opening quote makes 9, "done." reaches 14
    // and the closing quote 15, so the end lands after the quote. Both "Ask Dr. Okafor." rows show
    // that the final mark only counts when atEnd is true.
    const std::vector<Row> rows = {
        {"", true, {}},
        {"Hi there. Next", false, {9}},
        {"Really?! Next", false, {8}},              // a run of marks is one end, after its last mark
        {"Wait... what", false, {7}},
        {"He said \"done.\" Then", false, {15}},    // the end lies after the closing quote
        {"It said \u201Cdone.\u201D Then", false, {15}},
        {"It costs 3.5 now", false, {}},            // a decimal point
        {"see example.com now", false, {}},         // a dot inside an address
        {"Ask Dr. Okafor.", true, {15}},            // a title's dot is no end
        {"Ask Dr. Okafor.", false, {}},             // a mark at the very end waits for the pause
        {"J. R. Smith left. Ok", false, {17}},      // initials
        {"Bring apples etc. then", false, {}},      // an abbreviation
        {"It is 5. Then", false, {8}},              // a number before the dot ends it
        {"(see above). Next", false, {12}},
        {"line one\nline two", false, {8}},
        {"\nstart", false, {}},                     // a line break at the start
        {"a \nb", false, {}},                       // after a space
        {"a\n\nb", false, {1}},                     // a second line break adds nothing
        {"done.\nnext", false, {5}},                // the mark and the line break are one end
        {"one\r\ntwo", false, {}},                  // CR LF is one character and not "\n"
        {"Yes?! ", false, {5}},
        {"Mr.", true, {}},
    };
    // The text is printed with any failure so the failing row can be found among the others.
    for (const auto& r : rows) EXPECT_EQ(values(sentenceEnds(std::string(r.text), r.atEnd)), r.ends) << r.text;
}

// The curly apostrophe comes back as a straight one, quotes around a word are stripped, and input
// with only marks and spaces gives no tokens.
TEST(TypingBrainSentences, TokensSplitWhereWordStartJoins) {
    EXPECT_EQ(tokens("don\u2019t stop, it's 5 o'clock"),
              (std::vector<std::string>{"don't", "stop", "it's", "5", "o'clock"}));
    EXPECT_EQ(tokens("'quoted' word"), (std::vector<std::string>{"quoted", "word"}));
    // Five tokens means "co-op" splits into "co" and "op" here, while wordStart below treats it as
    // one word.
    EXPECT_EQ(tokens("i know your co-op").size(), 5u);
    EXPECT_TRUE(tokens("").empty());
    EXPECT_TRUE(tokens("!! ' --").empty());

    struct Row {
        const char* text;
        int n;
        // start is empty when the text has fewer than n words.
        std::optional<int> start;
    };
    // wordStart counts words back from the end of the text and gives the first character of the
    // n-th. For example, "i know your co-op" with n=1 gives 12, the length of "i know your ", and
    // with n=2 gives 7. An n of zero or below gives the text's end (7 for "one two"), and "3:30",
    // "1.5" and "and/or" each count as a single word.
    const std::vector<Row> rows = {
        {"i know your co-op", 2, 7},  // co-op is one word here
        {"i know your co-op", 1, 12},
        {"one two", 3, std::nullopt},
        {"one two", 0, 7},
        {"one two", -1, 7},
        {"3:30 and 1.5", 1, 9},
        {"and/or this", 2, 0},
        {"end. ", 1, 0},
        {"   ", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"a- b", 2, 0},          // a hyphen with no letter after it separates
        {"one\r\ntwo", 1, 4},   // CR LF counts once
        {"caf\u00E9 \U0001F600 ok", 2, 0},  // an emoji separates and counts one character
    };
    for (const auto& r : rows) {
        const auto got = wordStart(r.text, r.n);
        // The CharIndex is unwrapped to a plain int so the result compares against the row's
        // optional<int>.
        EXPECT_EQ(got ? std::optional<int>(got->value) : std::nullopt, r.start) << r.text << " / " << r.n;
    }
}

// Accented Latin letters, dashes, curly quotes, the ellipsis and the euro sign count as plain,
// while an emoji or Hebrew text does not.
TEST(TypingBrainSentences, PlainText) {
    EXPECT_TRUE(isPlain(""));
    EXPECT_TRUE(isPlain("Cr\u00E8me br\u00FBl\u00E9e \u2014 \u201Cok\u201D \u2026 \u20AC5"));
    EXPECT_FALSE(isPlain("ok \U0001F600"));
    EXPECT_FALSE(isPlain("\u05E9\u05DC\u05D5\u05DD"));
    EXPECT_FALSE(isPlain("5 \u00A3 \u2122"));  // the pound is plain, the trade mark is not
}

TEST(TypingBrainTargets, ProofTargetRows) {
    // 49 copies of the eight-character "abcdefg " plus "abcdefg." make 392 + 8 = 400 characters.
    // 59 copies of "go " plus "go." make 60 words.
    const std::string fifty = repeat("abcdefg ", 49) + "abcdefg.";  // 400 characters, 50 words
    const std::string sixty = repeat("go ", 59) + "go.";             // 60 words
    // before is the text ahead of the cursor (absent when unknown), log is what the keyboard saw
    // typed, and done holds sentences already handled. atEnd and cut are false in every row here.
    struct Row {
        std::string name;
        Text before;
        std::string log;
        std::set<std::string> done;
        bool atEnd, cut;
        Text want;
    };
    // A target needs the log to cover the whole sentence, so a pasted head or a log that is not
    // the end of before gives nothing. The limits are 400 characters and 60 words for the sentence
    // and 120 characters of tail after it, counted in characters: the row with "ü" has 121 bytes
    // of tail but still passes. A done entry without the final dot does not block "i typed this.",
    // so done is compared as exact text.
    const std::vector<Row> rows = {
        {"absent before", std::nullopt, "i typed this. ", {}, false, false, std::nullopt},
        {"empty log", "i typed this. ", "", {}, false, false, std::nullopt},
        {"empty texts", "", "", {}, false, false, std::nullopt},
        {"log does not end before", "i typed this. and more ", "i typed this. ", {}, false, false, std::nullopt},
        {"two marks", "are you sure?! ", "are you sure?! ", {}, false, false, "are you sure?!"},
        {"dot then closing quote", "he said \"we are done.\" ", "he said \"we are done.\" ", {}, false, false,
         "he said \"we are done.\""},
        {"CR LF is not a line break", "see you at the meeting\r\n", "see you at the meeting\r\n", {}, false, false,
         std::nullopt},
        {"CR LF in the tail", "see you there.\r\nok ", "see you there.\r\nok ", {}, false, false, "see you there."},
        {"not plain after", "see you there. \U0001F600", "see you there. \U0001F600", {}, false, false, std::nullopt},
        {"not plain before the sentence", "\U0001F600 see you there. ", "see you there. ", {}, false, false,
         std::nullopt},
        {"pasted head", "pasted text and then i typed this. ", "and then i typed this. ", {}, false, false,
         std::nullopt},
        {"after a colon", "Note: i typed this. ", "i typed this. ", {}, false, false, "i typed this."},
        {"after a line break", "Hi\ni typed this. ", "i typed this. ", {}, false, false, "i typed this."},
        {"after a bracket", "(done) i typed this. ", "i typed this. ", {}, false, false, "i typed this."},
        {"400 characters", fifty + " ", fifty + " ", {}, false, false, fifty},
        {"401 characters", "a" + fifty + " ", "a" + fifty + " ", {}, false, false, std::nullopt},
        {"60 words", sixty + " ", sixty + " ", {}, false, false, sixty},
        {"61 words", "go " + sixty + " ", "go " + sixty + " ", {}, false, false, std::nullopt},
        {"tail of 120", "one two. " + repeat("x", 119), "one two. " + repeat("x", 119), {}, false, false,
         "one two."},
        {"tail of 121", "one two. " + repeat("x", 120), "one two. " + repeat("x", 120), {}, false, false,
         std::nullopt},
        {"tail of 120 characters, 121 bytes", "one two. \u00FC" + repeat("x", 118),
         "one two. \u00FC" + repeat("x", 118), {}, false, false, "one two."},
        {"the last of two sentences", "one two. three four five. " + repeat("y", 110),
         "one two. three four five. " + repeat("y", 110), {}, false, false, "three four five."},
        {"done is exact text", "i typed this. ", "i typed this. ", {"i typed this"}, false, false, "i typed this."},
    };
    for (const auto& r : rows)
        EXPECT_EQ(proofTarget(r.before, r.log, r.done, r.atEnd, r.cut), r.want) << r.name;
}

TEST(TypingBrainTargets, LiveTargetRows) {
    // Sixty copies of "go " end in a space, and the expected target drops that trailing space.
    const std::string sixty = repeat("go ", 60);
    struct Row {
        std::string name;
        Text before;
        std::string log;
        bool cut;
        Text want;
    };
    // A live target may end on a comma but not on a closing quote. With cut set, a stretch with no
    // earlier sentence end gives nothing, while one after "Done." gives the words typed since
    // then.
    const std::vector<Row> rows = {
        {"absent before", std::nullopt, "your going to ", false, std::nullopt},
        {"ends on a comma", "well i think so, ", "well i think so, ", false, "well i think so,"},
        {"ends on a closing quote", "you said \"so\" ", "you said \"so\" ", false, std::nullopt},
        {"60 words", sixty, sixty, false, repeat("go ", 59) + "go"},
        {"61 words", "go " + sixty, "go " + sixty, false, std::nullopt},
        {"cut head", "your going to ", "your going to ", true, std::nullopt},
        {"cut later stretch", "Done. your going to ", "Done. your going to ", true, "your going to"},
        {"only closing marks before", "\" your going to ", "your going to ", false, std::nullopt},
        {"after a line break", "Hi\nyour going to ", "your going to ", false, "your going to"},
        {"not plain", "your \U0001F600 going to ", "your \U0001F600 going to ", false, std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(liveTarget(r.before, r.log, {}, r.cut), r.want) << r.name;
}

TEST(TypingBrainGeometry, KeyMapsMatchTheKeyboard) {
    // Each key maps to its same-row and diagonal neighbours (first string) and to extra keys it
    // only touches (second string). For example, "a" has neighbours q, s and w and also touches z.
    const std::map<std::string, std::pair<std::string, std::string>> table = {
        {"q", {"aw", ""}},     {"w", {"aeqs", ""}},   {"e", {"drsw", ""}},   {"r", {"deft", ""}},
        {"t", {"fgry", ""}},   {"y", {"ghtu", ""}},   {"u", {"hijy", ""}},   {"i", {"jkou", ""}},
        {"o", {"iklp", ""}},   {"p", {"lo", ""}},     {"a", {"qsw", "z"}},   {"s", {"adewz", "x"}},
        {"d", {"efrsx", "cz"}}, {"f", {"cdgrt", "vx"}}, {"g", {"fhtvy", "bc"}}, {"h", {"bgjuy", "nv"}},
        {"j", {"hiknu", "bm"}}, {"k", {"ijlmo", "n"}}, {"l", {"kop", "m"}},  {"z", {"sx", "ad"}},
        {"x", {"cdz", "fs"}},  {"c", {"fvx", "dg"}},  {"v", {"bcg", "fh"}},  {"b", {"hnv", "gj"}},
        {"n", {"bjm", "hk"}},  {"m", {"kn", "jl"}},
    };
    // Splits a string of letters into one-character strings, matching the map's value type.
    auto set = [](const std::string& letters) {
        std::set<std::string> s;
        for (char c : letters) s.insert(std::string(1, c));
        return s;
    };
    // There are exactly 26 lowercase keys, and uppercase letters have no entry, as the check on
    // "Q" shows.
    ASSERT_EQ(neighbors().size(), 26u);
    for (const auto& [key, sets] : table) {
        EXPECT_EQ(neighbors().at(key), set(sets.first)) << key;
        EXPECT_EQ(touching().at(key), set(sets.first + sets.second)) << key;
    }
    EXPECT_EQ(neighbors().count("Q"), 0u);
}

// farKey is the price of replacing a letter with a far key. For "tge" to "toe" at farKey 9,
// dropping g (0.7, beside t) and adding o (0.9) totals 1.6, which beats paying 9. At farKey 1, the
// plain replacement at 1.0 wins. A neighbour key such as h for g costs only 0.55.
TEST(TypingBrainGeometry, SlipWeightsAgainstHandComputedCosts) {
    struct Row {
        const char* typed;
        const char* candidate;
        double farKey;
        double cost;
    };
    const std::vector<Row> rows = {
        {"tge", "the", 1, 0.55},         // h beside g
        {"tge", "toe", 1, 1.0},          // o is far from g
        {"tge", "toe", 9, 1.6},          // drop the g beside the t (0.7), add the o (0.9)
        {"dont", "don't", 1, 0.1},       // a missing apostrophe
        {"don\u2019t", "don't", 1, 0},   // the two apostrophes are one
        {"monday", "Monday", 1, 0},
        {"helllo", "hello", 1, 0.6},     // an extra doubled letter
        {"tommorrow", "tomorrow", 1, 0.6},
        {"helo", "hello", 1, 0.6},       // a doubled letter typed once
        {"cat", "cart", 1, 0.9},         // any other missing letter
        {"meetign", "meeting", 1, 0.6},  // two letters in the wrong order
        {"hwo", "how", 1, 0.6},
        {"hwo", "who", 1, 0.6},
        {"tyhe", "the", 1, 0.7},         // an extra key beside the one before it
        {"gto", "to", 1, 0.7},           // an extra key beside the one after it
        {"txhe", "the", 1, 1.0},         // an extra far key
        {"xhe", "the", 9, 1.9},          // a far key drops and adds rather than costing 9
        {"", "abc", 1, 3},
        {"abc", "", 1, 3},
        {"", "", 1, 0},
    };
    // EXPECT_NEAR is used because costs are sums of decimals such as 0.7 + 0.9, which are not
    // exact in binary.
    for (const auto& r : rows) EXPECT_NEAR(slip(r.typed, r.candidate, r.farKey), r.cost, 1e-9) << r.typed << " / " << r.candidate;
}

// The optimal-string-alignment distance, written the slow way over the whole table.
int referenceDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the distance between the first i bytes of a and the first j bytes of b. Row
    // and column zero are pure deletions and insertions.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = int(j);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            // This takes the cheapest of a deletion, an insertion, or a replacement, and a
            // replacement is free when the two bytes match.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Swapping two adjacent letters costs one, measured from the table cell before both of
            // them. No later step edits that swapped pair again, which is why "aba" to "bab" stays
            // at 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

TEST(TypingBrainGeometry, DistanceIsTheOptimalStringAlignmentDistance) {
    // Starting from the empty string, each pass adds a, b or c to every word of the previous
    // length. That gives 1 + 3 + 9 + 27 + 81 = 121 words, so 14641 pairs are compared.
    std::vector<std::string> words = {""};
    for (int len = 1; len <= 4; ++len) {
        std::vector<std::string> next;
        for (const auto& w : words) {
            // Only words one letter shorter are extended, so each length is built exactly once.
            if (static_cast<int>(w.size()) == len - 1) {
                for (char c : {'a', 'b', 'c'}) next.push_back(w + c);
            }
        }
        words.insert(words.end(), next.begin(), next.end());
    }
    for (const auto& a : words) {
        // ASSERT stops at the first mismatch rather than reporting thousands of pairs.
        for (const auto& b : words) ASSERT_EQ(distance(a, b), referenceDistance(a, b)) << a << " / " << b;
    }
    EXPECT_EQ(distance("teh", "the"), 1);
    EXPECT_EQ(distance("", "abc"), 3);
    // Case and the two apostrophe forms are ignored, so these spellings are zero apart.
    EXPECT_EQ(distance("Don\u2019t", "don't"), 0);
    EXPECT_EQ(distance("aba", "bab"), 2);

    // The older step took a swap next to another change for free.
    seams().oldTransposition.store(true);
    const int old = distance("aba", "bab");
    seams().oldTransposition.store(false);
    EXPECT_EQ(old, 1);
}

// A finger slip needs equal length and at least one change, with every typed letter either
// matching or touching the other word's letter. "infext" and "insect" fail because f does not
// touch s. Case is ignored, as the "TGE" row shows.
TEST(TypingBrainGeometry, FingerSlipAndAllowance) {
    struct Row {
        const char* typed;
        const char* other;
        bool slip;
    };
    const std::vector<Row> rows = {
        {"tge", "the", true},     {"to", "ti", false},      {"the", "the", false},   {"kxbt", "back", false},
        {"hsijf", "using", true}, {"infext", "infect", true}, {"infext", "insect", false},
        {"tge", "thee", false},   {"TGE", "the", true},
    };
    for (const auto& r : rows) EXPECT_EQ(fingerSlip(r.typed, r.other), r.slip) << r.typed << " / " << r.other;
    // The allowance grows with word length: up to 3 gives 0.6, 4 to 5 gives 1.0, 6 to 8 gives 1.5,
    // and 9 or more gives 2.0. A negative length is treated like a short word.
    const std::vector<std::pair<int, double>> allowances = {{-1, 0.6}, {0, 0.6}, {3, 0.6}, {4, 1.0}, {5, 1.0},
                                                            {6, 1.5},  {8, 1.5}, {9, 2.0}, {40, 2.0}};
    // Exact comparison works because the allowance comes back as a fixed constant, not as a
    // computed sum.
    for (const auto& [len, a] : allowances) EXPECT_EQ(allowance(len), a) << len;
}

// The table sizes are pinned, so any change to a table shows up here and the dependent counts can
// be reviewed.
TEST(TypingBrainTables, SizesAndGroups) {
    EXPECT_EQ(lookAlikes().size(), 22u);
    EXPECT_EQ(otherForms().size(), 22u);
    EXPECT_EQ(smallWords().size(), 13u);
    EXPECT_EQ(dropWords().size(), 5u);
    EXPECT_EQ(fixes().size(), 103u);
    EXPECT_EQ(fixes().count("its"), 0u);
    // This counts fixes whose replacement contains a straight apostrophe, plus the entry keyed
    // "i".
    const auto apostrophes = std::count_if(fixes().begin(), fixes().end(), [](const auto& kv) {
        return kv.second.find('\'') != std::string::npos || kv.first == "i";
    });
    EXPECT_EQ(apostrophes, 48);

    struct Row {
        const char* a;
        const char* b;
        bool lookAlike, otherForm;
    };
    // sameGroup is case-sensitive ("Their" against "there" fails). A word matches itself only if
    // its table lists it, so "zebra" gives false. was/were are other forms but not look-alikes.
    const std::vector<Row> rows = {
        {"its", "it's", true, false},  {"it's", "ts", true, false},     {"you", "yo", true, false},
        {"were", "where", true, false}, {"was", "were", false, true},   {"were", "was", false, true},
        {"have", "has", false, true},  {"have", "of", false, true},     {"of", "off", false, true},
        {"has", "of", false, false},   {"dont", "doesn't", false, true}, {"doesnt", "don't", false, true},
        {"you", "your", false, true},  {"your", "you're", true, false}, {"you", "you're", false, false},
        {"Their", "there", false, false}, {"zebra", "zebra", false, false}, {"their", "their", true, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(sameGroup(lookAlikes(), r.a, r.b), r.lookAlike) << r.a << " / " << r.b;
        EXPECT_EQ(sameGroup(otherForms(), r.a, r.b), r.otherForm) << r.a << " / " << r.b;
    }
    // Every look-alike must also be fixable; otherwise a look-alike could never be corrected.
    for (const auto& group : lookAlikes()) {
        for (const auto& w : group) EXPECT_TRUE(fixable().count(w)) << w;
    }
    EXPECT_TRUE(fixable().count("am"));
    EXPECT_FALSE(fixable().count("calvane"));
    EXPECT_EQ(goldenSlips().size(), 79u);
    EXPECT_EQ(goldenKeep().size(), 45u);
}

// This is a stub word oracle for wordFix: only these words count as real, and everything else is
// unknown.
bool known(const std::string& w) {
    static const std::set<std::string> words = {"hat",     "hit",   "using", "infect", "insect", "ill",  "i'll",
                                                "tomorrow", "send", "the",   "possible", "going", "there", "sure"};
    return words.count(w) > 0;
}

// cost is the price wordFix puts on turning typed into output, or empty when the change is
// refused. Look-alikes, table fixes and slips cost 0. An added s, another form, or a change
// between two real words costs 0.5. Numbers, a real word respelled into another, and an unknown
// word out of reach are refused.
TEST(TypingBrainWordFix, Answers) {
    struct Row {
        const char* typed;
        const char* output;
        bool mine;
        std::optional<double> cost;
    };
    const std::vector<Row> rows = {
        {"there", "Their", false, 0.0},       // look-alikes, case ignored
        {"its", "it's", false, 0.0},
        {"send", "sends", false, 0.5},        // an added s
        {"box", "boxes", false, 0.5},
        {"seen", "saw", false, 0.5},          // other forms
        {"have", "has", false, 0.5},
        {"tomorow", "tomorrow", false, 0.0},  // a respelled slip
        {"hat", "hit", false, std::nullopt},  // a real word never respelled into another
        {"v48", "v49", false, std::nullopt},  // numbers are facts
        {"send", "send2", false, std::nullopt},
        {"dont", "don't", true, std::nullopt},  // an own word may not become an everyday word
        {"calvanes", "Calvane's", true, 0.0},
        {"calvane", "calvan", true, std::nullopt},
        {"ill", "i'll", false, 0.5},          // both real words
        {"dont", "don't", false, 0.0},        // the fixed table
        {"hsijf", "using", false, 0.0},       // every key touches, though the slip cost is above the allowance
        {"infext", "infect", false, 0.0},
        {"infext", "insect", false, std::nullopt},
        {"possigpe", "possible", false, 0.0},
        {"okafor", "effort", false, std::nullopt},  // an unknown answer word outside reach
        {"Same", "same", true, 0.0},
    };
    // The fourth argument is the set of own terms, empty in these rows, and known serves as the
    // oracle.
    for (const auto& r : rows) EXPECT_EQ(wordFix(r.typed, r.output, r.mine, {}, known), r.cost) << r.typed << " / " << r.output;
    // A word of the person's own terms may be reached although the oracle does not know it.
    EXPECT_EQ(wordFix("calvaen", "Calvane", false, {"calvane"}, known), 0.0);
    // "calvaen" to "Calvane's" needs the swap fixed and "'s" added, so it is refused. Plain
    // "calvane" to "Calvane's" is accepted at 0.
    EXPECT_EQ(wordFix("calvaen", "Calvane's", false, {"calvane"}, known), std::nullopt);  // too far: two letters
    EXPECT_EQ(wordFix("calvane", "Calvane's", false, {"calvane"}, known), 0.0);
    // Without the own term, the unknown "calvane" cannot be reached.
    EXPECT_EQ(wordFix("calvaen", "Calvane", false, {}, known), std::nullopt);
}

TEST(TypingBrainRetype, PartialAndDecoys) {
    struct Row {
        const char* before;
        const char* after;
        std::optional<Retype> want;
    };
    // partial is true when before ended mid-word, with no space after the typed word. It is false
    // in the first row, where "teh " was already finished.
    const std::vector<Row> rows = {
        {"send me teh ", "send me the ", Retype{"teh", "the", false}},
        {"send me teh", "send me the ", Retype{"teh", "the", true}},
        {"ok \u201Cteh", "ok \u201Cthe\u201D", Retype{"teh", "the", true}},   // quotes are trimmed
        {"don\u2019t teh", "don\u2019t the ", Retype{"teh", "the", true}},
        {"", "", std::nullopt},
        {"send", "", std::nullopt},
        {"send me the", "send me the'", std::nullopt},  // no word boundary yet
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmno", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop ", std::nullopt},
        {"a b c d", "a x y z w ", std::nullopt},
        {"the", "the the ", std::nullopt},                // nothing typed was replaced
    };
    for (const auto& r : rows) EXPECT_EQ(retyped(r.before, r.after), r.want) << r.before << " -> " << r.after;
}

TEST(TypingBrainAutocorrection, FirstLetterAndEdges) {
    // Wraps autocorrection with no own terms. Its predicate is false only for "meeting", every
    // word gets the given guesses, and only the fixed text is returned.
    auto fix = [](const Text& before, const std::vector<std::string>& guesses) -> Text {
        const auto f = autocorrection(
            before, {}, {}, [](const std::string& w) { return w != "meeting"; },
            [&](const std::string&) { return guesses; });
        if (!f) return std::nullopt;
        return f->fixed;
    };
    EXPECT_EQ(fix(std::nullopt, {"meeting"}), std::nullopt);
    EXPECT_EQ(fix("", {"meeting"}), std::nullopt);
    EXPECT_EQ(fix("the ", {"meeting"}), std::nullopt);  // no word at the cursor
    // A neighbour key in front is a slip; a far one costs the first-letter penalty on top.
    EXPECT_EQ(fix("the neeting", {"meeting"}), "meeting");
    EXPECT_EQ(fix("the peeting", {"meeting"}), std::nullopt);
    // With the seam on, the capital in "Neeting" is read as typed and the fix is refused. Normally
    // the capital is carried over into "Meeting".
    seams().firstLetterAsTyped.store(true);
    const Text asTyped = fix("Neeting", {"meeting"});
    seams().firstLetterAsTyped.store(false);
    EXPECT_EQ(fix("Neeting", {"meeting"}), "Meeting");
    EXPECT_EQ(asTyped, std::nullopt);

    // No guesses are offered, yet "teh" is still fixed to "the".
    const auto f = autocorrection("ok teh", {}, {}, [](const std::string&) { return true; },
                                  [](const std::string&) { return std::vector<std::string>{}; });
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, (Fix{"teh", "the"}));
    // An own term keeps its inner capitals; an own term typed as spelled is left.
    const auto never = [](const std::string&) { return true; };
    const auto noGuesses = [](const std::string&) { return std::vector<std::string>{}; };
    // The spaced form "Quarrow Kit" is not chosen. The term written as one word is, keeping its
    // inner capital.
    const auto term = autocorrection("open quarrowkit", {"Quarrow Kit", "QuarrowKit"}, {}, never, noGuesses);
    ASSERT_TRUE(term);
    EXPECT_EQ(term->fixed, "QuarrowKit");
    // A word already typed as the term is spelled gets no fix, whichever case the term uses.
    EXPECT_FALSE(autocorrection("open QuarrowKit", {"QuarrowKit"}, {}, never, noGuesses));
    EXPECT_FALSE(autocorrection("open quarrowkit", {"quarrowkit"}, {}, never, noGuesses));

    EXPECT_TRUE(leaveAlone("iPhone", "the iPhone"));
    EXPECT_TRUE(leaveAlone("tge", "see @tge"));
    EXPECT_FALSE(leaveAlone("tge", "see tge"));
    EXPECT_TRUE(notProse("tge", "a/b/tge"));
    EXPECT_TRUE(notProse("tge", "x www.tge"));
}

TEST(TypingBrainUnits, CharactersAndUtf16UnitsStayApart) {
    EXPECT_EQ(utf16Units("ab\U0001F600", CharIndex(1)), Utf16Index(2));
    EXPECT_EQ(utf16Units("ab\r\n", CharIndex(1)), Utf16Index(2));  // CR LF is one character, two units
    // An index past the end clamps to the text's length (2 here), and a negative index clamps to
    // 0.
    EXPECT_EQ(utf16Units("ab", CharIndex(5)), Utf16Index(2));
    EXPECT_EQ(utf16Units("ab", CharIndex(-1)), Utf16Index(0));
}

}  // namespace
}  // namespace murmelo::TypingBrain
