/*
 * Tests QMVoiceLearn, which works out the word pairs a user changed in dictated text. learn
 * compares delivered and edited texts position by position, and fixes compares the delivered text
 * with a whole field that may hold more typing. Small helpers decide whether a pair is teachable,
 * how alike two words are, and whether a pair is learned at once or names something new. Tables of
 * named cases drive learn and fixes, and an injected English-word test makes the English checks
 * predictable.
 */
#include "dictionary/QMVoiceLearn.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace murmelo {
// Declared in the murmelo namespace so GoogleTest finds it by argument-dependent lookup and prints
// pairs readably in failure messages.
void PrintTo(const QMVoiceLearn::Pair& p, std::ostream* os) { *os << "(" << p.heard << " -> " << p.intended << ")"; }
}  // namespace murmelo
using P = QMVoiceLearn::Pair;
using Pairs = std::vector<P>;

namespace {
// Exactly three strings count as English; the test is case-sensitive, so "There" is listed on its
// own.
const QMVoiceLearn::EnglishWordTest english = [](const std::string& w) {
    return w == "there" || w == "their" || w == "There";
};
}

struct EditCase {
    const char* name;
    const char* delivered;
    const char* edited;
    Pairs want;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class LearnTable : public testing::TestWithParam<EditCase> {};

TEST_P(LearnTable, PositionByPosition) {
    const auto& c = GetParam();
    EXPECT_EQ(QMVoiceLearn::learn(c.delivered, c.edited), c.want) << c.name;
}

// learn yields pairs only when one or two words change in place: three changes, any insertion or
// deletion, case changes, numbers, tiny words or punctuation alone yield nothing, and surrounding
// punctuation is trimmed from a learned word.
INSTANTIATE_TEST_SUITE_P(
    Cases, LearnTable,
    testing::Values(EditCase{"one name", "Please call Katrin today.", "Please call Katrien today.", {{"Katrin", "Katrien"}}},
                    EditCase{"punctuation kept", "It was Jonh.", "It was John.", {{"Jonh", "John"}}},
                    EditCase{"two", "Ask Jonh and Mirra.", "Ask John and Mira.", {{"Jonh", "John"}, {"Mirra", "Mira"}}},
                    EditCase{"three void", "Jonh Mirra Katrin", "John Mira Katrien", {}},
                    EditCase{"rewrite", "we should probably ship it on thursday", "let us definitely launch this on friday", {}},
                    EditCase{"insertion", "ship it thursday", "ship it on thursday", {}},
                    EditCase{"deletion", "ship it on thursday", "ship it thursday", {}},
                    EditCase{"case only", "meet on thursday", "meet on Thursday", {}},
                    EditCase{"number", "it costs 400 dollars", "it costs 450 dollars", {}},
                    EditCase{"tiny word", "send a memo", "send the memo", {}},
                    EditCase{"punctuation only", "call Katrin", "call Katrin!", {}},
                    EditCase{"unchanged", "all the same", "all the same", {}},
                    EditCase{"empty", "", "", {}},
                    EditCase{"tabs do not split", "a\tb Katrin", "a\tb Katrien", {{"Katrin", "Katrien"}}}),
    murmelo::test::ByName());

struct FieldCase {
    const char* name;
    const char* delivered;
    const char* field;
    Pairs want;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FixesTable : public testing::TestWithParam<FieldCase> {};

TEST_P(FixesTable, ByWordDifference) {
    const auto& c = GetParam();
    EXPECT_EQ(QMVoiceLearn::fixes(c.delivered, c.field), c.want) << c.name;
}

// fixes tolerates text typed after the dictation and keeps at most two pairs, dropping a third,
// while insertions, removed words, unlike replacements and an empty delivery yield nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixesTable,
    testing::Values(
        FieldCase{"in place", "Did you ask Kathrin?", "Did you ask Katharine?", {{"Kathrin", "Katharine"}}},
        FieldCase{"more typed after", "Meet Jonathon at noon.", "Meet Jonathan at noon. See you there, bring the notes.",
                  {{"Jonathon", "Jonathan"}}},
        FieldCase{"last word fixed, more typed after", "Did you ask Kathrin?",
                  "Did you ask Katharine? See you over there.", {{"Kathrin", "Katharine"}}},
        FieldCase{"DECOY last word removed, more typed after", "Did you ask Kathrin?",
                  "Did you ask? Kathrin is not here.", {}},
        FieldCase{"change of mind", "See you on Monday.", "See you on Tuesday.", {}},
        FieldCase{"rewrite", "can you send me the deck by thursday please",
                  "could we get the slides over before the weekend please", {}},
        FieldCase{"untouched", "See you on Monday.", "See you on Monday.", {}},
        FieldCase{"word added", "see you soon", "see you very soon", {}},
        FieldCase{"text before the dictation is not compared", "Kathrin is here", "Kathrin is here", {}},
        FieldCase{"a third fix is dropped", "Jonathon met Kathrin and Mirella", "Jonathan met Katharine and Mirela",
                  {{"Jonathon", "Jonathan"}, {"Kathrin", "Katharine"}}},
        FieldCase{"too many places", "one Jonathon two three four five six",
                  "one Jonathan two x three y four z five six", {}},
        FieldCase{"empty delivery", "", "anything", {}}),
    murmelo::test::ByName());

TEST(QMVoiceLearn, FieldBeyondTheDeliveredCountPlusSixIsIgnored) {
    // The changed word sits past delivered-count + 6 words: not compared, so nothing is learned.
    EXPECT_TRUE(QMVoiceLearn::fixes("Kathrin said hi", "Kathrin said hi a b c d e f Kathrin").empty());
    // Two delivered words allow 8 field words, and nothing differs within them, so nothing is
    // learned.
    EXPECT_TRUE(QMVoiceLearn::fixes("ab cd", "ab cd e f g h i j k").empty());
}

TEST(QMVoiceLearn, TeachableAndAlike) {
    EXPECT_TRUE(QMVoiceLearn::isTeachable("Kathrin", "Katrien"));
    // Heard text with an apostrophe or a hyphen is not teachable, nor is a pair that shrinks from
    // three characters to one.
    EXPECT_FALSE(QMVoiceLearn::isTeachable("rock'n", "rocking"));
    EXPECT_FALSE(QMVoiceLearn::isTeachable("co-op", "coop"));
    EXPECT_FALSE(QMVoiceLearn::isTeachable("abc", "a"));
    EXPECT_TRUE(QMVoiceLearn::isTeachable("Zoë", "Zoey"));  // letters of any script count by character
    EXPECT_DOUBLE_EQ(QMVoiceLearn::alike("", "word"), 0.0);
    EXPECT_DOUBLE_EQ(QMVoiceLearn::alike("Word", "wORD"), 1.0);
    // Comparison ignores case; Monday to Tuesday takes four edits against a longer length of 7,
    // giving 1 − 4/7.
    EXPECT_NEAR(QMVoiceLearn::alike("Monday", "Tuesday"), 1.0 - 4.0 / 7.0, 1e-9);
    // bare trims surrounding punctuation, curly quotes and brackets included; words splits on any
    // whitespace and drops empty pieces.
    EXPECT_EQ(QMVoiceLearn::bare("(“Kathrin?”)"), "Kathrin");
    EXPECT_EQ(QMVoiceLearn::words(" a\tb\nc  "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(QMVoiceLearn, AtOnceAndNewNames) {
    // A pair whose heard text is not English is learned at once; an English heard text is learned
    // at once only when the intended text is already in the vocabulary, matched ignoring case.
    EXPECT_TRUE(QMVoiceLearn::learnsAtOnce({"Kathrin", "Katharine"}, {}, english));
    EXPECT_TRUE(QMVoiceLearn::learnsAtOnce({"there", "Thera"}, {"THERA"}, english));
    EXPECT_FALSE(QMVoiceLearn::learnsAtOnce({"there", "their"}, {}, english));
    // isNewName wants a capitalised intended text that is not in the vocabulary (ignoring case)
    // and is not itself an English word.
    EXPECT_TRUE(QMVoiceLearn::isNewName({"kathrin", "Katharine"}, {}, english));
    EXPECT_FALSE(QMVoiceLearn::isNewName({"kathrin", "Katharine"}, {"katharine"}, english));
    EXPECT_FALSE(QMVoiceLearn::isNewName({"kathrin", "katharine"}, {}, english));
    EXPECT_FALSE(QMVoiceLearn::isNewName({"thre", "There"}, {}, english));
}

TEST(QMVoiceLearn, SelfChecksAllPassInTheirOrder) {
    std::vector<std::string> names;
    bool all = true;
    QMVoiceLearn::checks([&](const std::string& n, bool ok) {
        names.push_back(n);
        all = all && ok;
    });
    EXPECT_TRUE(all);
    // Sixteen named self-checks run in a fixed order, and all of them pass.
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "learn: a single fix");
    EXPECT_EQ(names.back(), "learn: a new name joins the list once");
}
