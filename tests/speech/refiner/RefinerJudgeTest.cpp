// The second-hearing judge: each rule on both sides of its threshold, the rule order, and the words.
#include "speech/Refiner.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

namespace J = RefinerJudge;

// Concatenates s times with no separator; repeat("a b c ", 4) is 12 words, and times of 0 or less
// gives "".
std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Space-joined w1 … wN words, all distinct so they never loop; numbered(1, 8) is eight words and
// from greater than to gives "".
std::string numbered(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += (out.empty() ? "" : " ") + std::string("w") + std::to_string(i);
    return out;
}

// One judge call: the live first-pass text, the second hearing, the hint it was prompted with, the
// audio length, and the outcome.
struct Case {
    const char* what;
    std::string live;
    std::string second;
    std::string prompt;
    double seconds;
    std::string expected;  // a keep reason, or "use"
};

TEST(RefinerJudge, EachRuleOnBothSidesOfItsThreshold) {
    const std::string hint = "Alder, Birch, Cedar, Dogwood";
    // Thresholds as traced: the rate rule needs eight words in a nonzero length (8 in 1 s fires; 7
    // in 0.5 s, 8 in 0 s and 8 in 1.2 s pass); a loop needs one run four times in 12 words; a
    // dropped stretch needs at least six live words and, past 20 s, a ratio of 0.8 or less; an
    // echo needs three whole hint terms; a silence phrase counts only when the live text is empty.
    const Case cases[] = {
        {"blank second", "Hello there.", " \n\t ", hint, 2, J::empty},
        {"empty second", "Hello there.", "", hint, 2, J::empty},
        {"only punctuation", "Hello.", "...!?", hint, 2, J::noWords},
        {"only music notes", "Hello.", "\u266A \u266A", hint, 2, J::noWords},
        {"only emoji", "Hello.", "\U0001F389", hint, 2, J::noWords},
        {"parenthesis and bracket labels", "Hello.", "(laughs) [Music]", hint, 2, J::soundLabel},
        {"asterisk label", "No.", "*sad*", hint, 2, J::soundLabel},
        {"words outside labels", "Hello there.", "[Music] Hello there", hint, 2, "use"},
        {"silence phrase, live silent", "", "Thanks for watching!", hint, 2, J::silencePhrase},
        {"silence phrase, live heard", "Thanks.", "Thanks for watching!", hint, 2, "use"},
        {"not a whole silence phrase", "", "Thank you Dana", hint, 2, "use"},
        {"three hint terms read back", "", "Birch, Cedar, Dogwood.", hint, 3, J::promptEcho},
        {"two hint terms in a row", "", "Alder Birch", hint, 3, "use"},
        {"two-term hint read back whole", "", "Alder, Birch", "Alder, Birch", 3, "use"},
        {"two-word term matched as two words", "", "Blue Harbor Alder Birch", "Blue Harbor, Alder, Birch", 3,
         J::promptEcho},
        {"empty prompt pieces are dropped", "", "Alder Birch Cedar", ", Alder,, Birch, ,Cedar,", 3, J::promptEcho},
        {"hint words inside a longer word do not match", "", "Alder Birch Cedars", hint, 3, "use"},
        {"8 words in 1 s", "", numbered(1, 8), "", 1.0, J::tooManyWords},
        {"7 words in 0.5 s", "", numbered(1, 7), "", 0.5, "use"},
        {"8 words in 0 s", "", numbered(1, 8), "", 0.0, "use"},
        {"8 words in 1.2 s", "", numbered(1, 8), "", 1.2, "use"},
        {"12 words, one run four times", "", repeat("a b c ", 4), "", 3, J::loop},
        {"11 words repeating", "", repeat("a b c ", 3) + "a b", "", 3, "use"},
        {"a run three times in a long text", "", "a b c x a b c y a b c z q r s", "", 5, "use"},
        {"live 6, second 2", "one two three four five six", "one two", "", 2, J::droppedStretch},
        {"live 6, second 3", "one two three four five six", "one two three", "", 2, "use"},
        {"live 5, second 1", "one two three four five", "one", "", 2, "use"},
        {"ratio 0.6 at 19.9 s", numbered(1, 10), numbered(1, 6), "", 19.9, "use"},
        {"ratio 0.6 at 20 s", numbered(1, 10), numbered(1, 6), "", 20.0, J::droppedStretch},
        {"ratio 0.85 at 60 s", numbered(1, 20), numbered(1, 17), "", 60, "use"},
        {"ratio 0.8 at 60 s", numbered(1, 20), numbered(1, 16), "", 60, J::droppedStretch},
    };
    for (const auto& c : cases) {
        const auto v = Refiner::judge(c.live, c.second, c.prompt, c.seconds);
        // Use cases check only the kind; keep cases compare the whole verdict, so the reason text
        // must match too.
        if (c.expected == "use")
            EXPECT_EQ(v.kind, RefinerVerdict::Kind::use) << c.what << ": " << v.describe();
        else
            EXPECT_EQ(v, RefinerVerdict::keep(c.expected)) << c.what << ": " << v.describe();
    }
}

// Traced order of the rules: sound labels, silence phrases, prompt echo, the word rate, loops,
// then dropped stretches.
TEST(RefinerJudge, TheFirstRuleThatFiresGivesTheReason) {
    const std::string hint = "Alder, Birch, Cedar";
    // A label-only text that is also... nothing else: labels come before silence phrases.
    EXPECT_EQ(Refiner::judge("", "[thank you]", hint, 2).text, J::soundLabel);
    // A silence phrase that is also a read-back hint: the silence rule is earlier.
    EXPECT_EQ(Refiner::judge("", "thank you", "thank, you, thank", 2).text, J::silencePhrase);
    // A read-back hint that is also too fast: the echo is earlier.
    EXPECT_EQ(Refiner::judge("", "alder birch cedar alder birch cedar alder birch", hint, 1).text, J::promptEcho);
    // Too many words that also loop: the rate is earlier.
    EXPECT_EQ(Refiner::judge("", repeat("a b c ", 4), "", 1).text, J::tooManyWords);
    // A loop that also drops most of the live words: the loop is earlier.
    EXPECT_EQ(Refiner::judge(numbered(1, 40), repeat("a b c ", 4), "", 30).text, J::loop);
}

TEST(RefinerJudge, AUsedTextIsTrimmedAndOtherwiseAsHeard) {
    // A used text loses only its outer whitespace; inner parentheses and punctuation stay as
    // heard.
    const auto v = Refiner::judge("No really, Friday.", " \n No (really), Friday.\t\n", "", 2);
    EXPECT_EQ(v, RefinerVerdict::use("No (really), Friday."));
}

TEST(RefinerJudge, WordsKeepInnerApostrophesAndAccents) {
    // Words are lowercased and split at anything but letters and digits; an ASCII apostrophe
    // inside a word stays, a curly one splits, and accents are kept.
    EXPECT_EQ(Refiner::words("Don't STOP, café-au-lait! 3rd"),
              (std::vector<std::string>{"don't", "stop", "café", "au", "lait", "3rd"}));
    EXPECT_EQ(Refiner::words("Dana\u2019s"), (std::vector<std::string>{"dana", "s"}));  // a curly apostrophe splits
    EXPECT_TRUE(Refiner::words("  ...  ").empty());
    // Lowercasing keeps ß as it is rather than turning it into ss.
    EXPECT_EQ(Refiner::words("ÉCOLE Straße"), (std::vector<std::string>{"école", "straße"}));
}

TEST(RefinerJudge, SilencePhrasesAreTheThirteen) {
    // Phrases are stored lowercase, so lookups use the lowercase form.
    EXPECT_EQ(Refiner::silencePhrases().size(), 13u);
    EXPECT_TRUE(Refiner::silencePhrases().count("thank you for watching"));
    EXPECT_TRUE(Refiner::silencePhrases().count("the end"));
}

// These strings are the keep reasons that RefinerVerdict::keep carries and the table above
// compares.
TEST(RefinerJudge, ReasonTextsAreExact) {
    EXPECT_STREQ(J::soundLabel, "a sound label, not words");
    EXPECT_STREQ(J::silencePhrase, "a phrase this model produces from silence");
    EXPECT_STREQ(J::promptEcho, "the hint read back as speech");
    EXPECT_STREQ(J::tooManyWords, "more words than the audio could hold");
    EXPECT_STREQ(J::loop, "a repeating loop");
    EXPECT_STREQ(J::droppedStretch, "dropped a stretch the live pass heard");
}

TEST(RefinerJudge, SelftestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = Refiner::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // The selftest prints exactly one PASS line to stdout when it succeeds.
    EXPECT_EQ(out, "PASS refiner: uses a better transcript, keeps the live one on silence talk, a read-back hint, loops, "
                   "and dropped audio\n");
}

}  // namespace
}  // namespace murmelo
