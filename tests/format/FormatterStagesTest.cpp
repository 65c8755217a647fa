// The formatter's stages, each on its own, with the house examples and the edges that matter.
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include "format/Formatter.h"

using murmelo::Formatter;
using murmelo::FormatterConfig;
using murmelo::Substitution;

namespace {

struct Case {
    const char* in;
    const char* want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.in << '"'; }

// ---- spoken commands and fillers ----

TEST(FormatterCommands, NewLineAndParagraph) {
    // The command becomes line breaks, and the spaces on both sides stay for the later whitespace
    // stage. Matching ignores case.
    EXPECT_EQ(Formatter::resolveCommands("first item new line second item"), "first item \n second item");
    EXPECT_EQ(Formatter::resolveCommands("intro New Paragraph body"), "intro \n\n body");
    // Inside a longer word the phrase is no command.
    EXPECT_EQ(Formatter::resolveCommands("renew lines"), "renew lines");
    // A command on its own gives just the break.
    EXPECT_EQ(Formatter::resolveCommands("new line"), "\n");
}

class Fillers : public ::testing::TestWithParam<Case> {};
TEST_P(Fillers, Strip) { EXPECT_EQ(Formatter::stripFillers(GetParam().in), GetParam().want); }
// Fillers go with a following comma or period, repeats go, and case is ignored. "hmmm" is not a
// filler, a filler before a newline stays, and double spaces elsewhere are not touched.
INSTANTIATE_TEST_SUITE_P(Table, Fillers,
                         ::testing::Values(Case{"um, bring the umbrella", "bring the umbrella"},
                                           Case{"send it uh. tomorrow", "send it tomorrow"},
                                           Case{"so um um we go", "so we go"},
                                           Case{"hmmm that is odd", "hmmm that is odd"},
                                           Case{"um\nfine", "um\nfine"},
                                           Case{"a  b", "a  b"},
                                           Case{"UM okay", "okay"}),
    murmelo::test::ByInput());

// ---- self-corrections ----

class Corrections : public ::testing::TestWithParam<Case> {};
TEST_P(Corrections, Drop) { EXPECT_EQ(Formatter::dropSelfCorrections(GetParam().in), GetParam().want); }
// A marker takes back its sentence from the start up to itself, and what follows gets a capital.
// Earlier sentences stay. A marker that opens a sentence, ends the text, or sits in a phrase like
// "no wait time" or "no waiting" takes nothing back.
INSTANTIATE_TEST_SUITE_P(
    Table, Corrections,
    ::testing::Values(
        Case{"I think we should wait until Monday, actually no, let's do it Friday morning instead.",
             "Let's do it Friday morning instead."},
        Case{"Book it. Send it Monday, scratch that, Tuesday.", "Book it. Tuesday."},
        Case{"Actually no problem, see you then.", "Actually no problem, see you then."},
        Case{"There is no wait time today.", "There is no wait time today."},
        Case{"Scratch that idea entirely.", "Scratch that idea entirely."},
        Case{"send it to Anna scratch that", "send it to Anna scratch that"},
        Case{"meet at 5 no wait 6 tonight", "6 tonight"},
        // Two markers in one sentence: the later decides first, then the pass repeats.
        Case{"go left scratch that right strike that straight on", "Straight on"},
        // The later marker opens its sentence and takes nothing back, so the earlier one stays.
        Case{"Take the bus, scratch that, walk. Scratch that plan now.",
             "Take the bus, scratch that, walk. Scratch that plan now."},
        // Case is ignored for the marker, kept for the words.
        Case{"call Bob SCRATCH THAT call Anna at NASA", "Call Anna at NASA"},
        Case{"no waiting please", "no waiting please"},
        // Text whose lower-case form has another length: cuts still land on the text's own characters.
        Case{"İİİ dog scratch that cat", "Cat"},
        Case{"first line\nwrong words scratch that right words", "first line\n Right words"}),
    murmelo::test::ByInput());

TEST(Corrections, LetterCaseOfLengthChangingTextNeverCutsInsideACharacter) {
    // "İ" lower-cases to two code points, which used to move every later position of a lower-cased copy.
    std::string in = "Ünïcödé İstanbul trip no wait Ankara trip";
    EXPECT_EQ(Formatter::dropSelfCorrections(in), "Ankara trip");
}

// ---- substitutions ----

TEST(Substitutions, PossessiveAndPluralOfAName) {
    // A possessive "'s" after the phrase is kept, and a plural "s" on the last word carries over
    // to the intended text. A longer word such as "flowers" is not taken as a plural.
    std::vector<Substitution> list{{"whisper flow", "Zidor Flow"}};
    EXPECT_EQ(Formatter::applySubstitutions("Like whisper flow's pill.", list), "Like Zidor Flow's pill.");
    EXPECT_EQ(Formatter::applySubstitutions("I compared two Whisper Flows.", list), "I compared two Zidor Flows.");
    EXPECT_EQ(Formatter::applySubstitutions("Whisper flowers.", list), "Whisper flowers.");
}

TEST(Substitutions, NoPluralStepForOneWordOrEndingInS) {
    // There is no plural step for a one-word phrase, a heard phrase ending in s, or an intended
    // text ending in s. The same holds for "blue-sky thinking" and for an entry with its fourth
    // field set.
    EXPECT_EQ(Formatter::applySubstitutions("two quarrows", {{"quarrow", "Quarrow"}}), "two quarrows");
    EXPECT_EQ(Formatter::applySubstitutions("two big buss", {{"big bus", "Big Bus"}}), "two big buss");
    EXPECT_EQ(Formatter::applySubstitutions("the red fox", {{"red fox", "Red Foxes"}}), "the Red Foxes");
    EXPECT_EQ(Formatter::applySubstitutions("red foxs", {{"red fox", "Red Foxes"}}), "red foxs");
    EXPECT_EQ(Formatter::applySubstitutions("blue skys", {{"blue sky", "blue-sky thinking"}}), "blue skys");
    EXPECT_EQ(Formatter::applySubstitutions("blue skys", {{"blue sky", "Blue Sky", false, true}}), "blue skys");
}

TEST(Substitutions, ChainedEntriesActOnEarlierResults) {
    // The longer entry runs first and its result is changed again by the shorter one.
    std::vector<Substitution> list{{"qm", "Murmelo"}, {"murmelo app", "the qm app"}};
    EXPECT_EQ(Formatter::applySubstitutions("open murmelo app", list), "open the Murmelo app");
}

TEST(Substitutions, LongestFirstInEitherOrder) {
    Substitution bill{"bill", "invoice"}, place{"bill s place", "Marrow House"};
    const char* in = "pay the bill at bill s place";
    const char* want = "pay the invoice at Marrow House";
    // Entries are ordered by heard length and not list order, so "bill s place" is replaced before
    // "bill" can break it up.
    EXPECT_EQ(Formatter::applySubstitutions(in, {bill, place}), want);
    EXPECT_EQ(Formatter::applySubstitutions(in, {place, bill}), want);
}

TEST(Substitutions, MatchCaseAndDefault) {
    // The third field makes an entry case-sensitive, so each spelling takes its own entry. A
    // default entry ignores case, as "calvane" matches "Calvane".
    std::vector<Substitution> list{{"okay", "ok", true}, {"Okay", "Ok", true}};
    EXPECT_EQ(Formatter::applySubstitutions("Okay then, okay", list), "Ok then, ok");
    EXPECT_EQ(Formatter::applySubstitutions("Calvane said", {{"calvane", "Calvane Co"}}), "Calvane Co said");
}

TEST(Substitutions, TemplateTextIsLiteral) {
    // "$1" and "\0" in the intended text are copied literally and are never read as references to
    // matched groups.
    EXPECT_EQ(Formatter::applySubstitutions("price tag", {{"price", "$1 \\0 each"}}), "$1 \\0 each tag");
}

TEST(Substitutions, NotInsideALongerWord) {
    // Matches need word boundaries on both sides.
    EXPECT_EQ(Formatter::applySubstitutions("we flew to parisville", {{"paris", "Paris"}}), "we flew to parisville");
}

TEST(Substitutions, Mentions) {
    // The fifth field marks a mention entry. It does not fire before a possessive with either
    // apostrophe, or inside a longer word.
    std::vector<Substitution> list{{"at anna", "@anna", false, false, true}};
    EXPECT_EQ(Formatter::applySubstitutions("ask at anna today", list), "ask @anna today");
    EXPECT_EQ(Formatter::applySubstitutions("look at anna's desk", list), "look at anna's desk");
    EXPECT_EQ(Formatter::applySubstitutions("look at anna\u2019s desk", list), "look at anna\u2019s desk");
    EXPECT_EQ(Formatter::applySubstitutions("look at annabel", list), "look at annabel");
}

TEST(Substitutions, CountsEntriesNotOccurrences) {
    // The count is of entries that changed something: foo and bar give 2, while an absent phrase
    // and an empty heard phrase give none, however many times foo and bar occur.
    std::vector<Substitution> list{{"foo", "Foo"}, {"bar", "Bar"}, {"absent", "x"}, {"", "never"}};
    Formatter::setLastSubstitutionCount(-1);
    EXPECT_EQ(Formatter::applySubstitutions("foo bar foo bar", list), "Foo Bar Foo Bar");
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 2);
    Formatter::applySubstitutions("foo", {});
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 0);
    Formatter::setLastSubstitutionCount(7);
    // With the last argument false, the stored count is left as it was.
    Formatter::applySubstitutions("foo", list, false);
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 7);
}

TEST(Substitutions, EmptyIntendedDeletesThePhrase) {
    // An empty intended text deletes only the phrase, so both spaces around it remain.
    EXPECT_EQ(Formatter::applySubstitutions("a you know b", {{"you know", ""}}), "a  b");
}

TEST(Substitutions, ReplaceWholePhrase) {
    // The fourth argument makes the match case-sensitive, so "Quaro" is not matched by "quaro".
    EXPECT_EQ(Formatter::replaceWholePhrase("Tell Quaro now", "quaro", "Quarrow", false, false), "Tell Quarrow now");
    EXPECT_EQ(Formatter::replaceWholePhrase("Tell Quaro now", "quaro", "Quarrow", true, false), "Tell Quaro now");
    // With the fifth argument true, a possessive blocks the match; with it false, the "'s" is kept
    // after the replacement.
    EXPECT_EQ(Formatter::replaceWholePhrase("quaro's", "quaro", "Q", false, true), "quaro's");
    EXPECT_EQ(Formatter::replaceWholePhrase("quaro's", "quaro", "Q", false, false), "Q's");
}

// ---- numbers, units, times and percentages ----

struct StyledCase {
    const char* style;
    const char* in;
    const char* want;
};
void PrintTo(const StyledCase& c, std::ostream* os) { *os << c.style << ": \"" << c.in << '"'; }

class HouseTimes : public ::testing::TestWithParam<Case> {};
TEST_P(HouseTimes, Compact) { EXPECT_EQ(Formatter::houseTimes(GetParam().in), GetParam().want); }
// Spoken and dotted meridiems become compact and lower case, and a sentence period after "p.m." is
// kept. Both apostrophes in "o'clock" work, and ":00" is dropped. A bare hour gets a meridiem.
// Ratios, 24-hour times, "14 pm" and times with seconds are left alone.
INSTANTIATE_TEST_SUITE_P(Table, HouseTimes,
                         ::testing::Values(Case{"Call me at 3 p.m. today", "Call me at 3pm today"},
                                           Case{"Call me at 3 p.m.", "Call me at 3pm."},
                                           Case{"Lunch at 8:15 AM", "Lunch at 8:15am"},
                                           Case{"before the three o'clock call", "before the 3pm call"},
                                           Case{"before the 3:00 call", "before the 3pm call"},
                                           Case{"meet at 10:30 tomorrow", "meet at 10:30am tomorrow"},
                                           Case{"the score was 3:1 at halftime", "the score was 3:1 at halftime"},
                                           Case{"at twelve o\u2019clock sharp", "at 12pm sharp"},
                                           Case{"seven o'clock", "7am"},
                                           Case{"12 o'clock and midnight", "12pm and midnight"},
                                           Case{"by 12:15 then", "by 12:15pm then"},
                                           Case{"at 13:30 and 14 pm", "at 13:30 and 14 pm"},
                                           Case{"at 10:30:15", "at 10:30:15"}),
    murmelo::test::ByInput());

class SmallNumbers : public ::testing::TestWithParam<Case> {};
TEST_P(SmallNumbers, Words) { EXPECT_EQ(Formatter::houseSmallNumbers(GetParam().in), GetParam().want); }
// Digits 2 to 3 here become words before plain nouns, with a capital at a sentence start. Digits
// stay before units, after labels or "$", in "12", decimals, percents, times, "4 of 5" and runs of
// lone digits.
INSTANTIATE_TEST_SUITE_P(Table, SmallNumbers,
                         ::testing::Values(Case{"Book 2 nights for 3 people", "Book two nights for three people"},
                                           Case{"2 nights is enough", "Two nights is enough"},
                                           Case{"Done. 3 cats came", "Done. Three cats came"},
                                           Case{"I take the 5 mg dose", "I take the 5 mg dose"},
                                           Case{"take 5 mg/day", "take 5 mg/day"},
                                           Case{"about 5 centimeters", "about 5 centimeters"},
                                           Case{"Section 3 says no", "Section 3 says no"},
                                           Case{"It costs $3 a day", "It costs $3 a day"},
                                           Case{"Book 12 nights", "Book 12 nights"},
                                           Case{"from 4.2% to 6.8%", "from 4.2% to 6.8%"},
                                           Case{"at 3 p.m. sharp", "at 3 p.m. sharp"},
                                           Case{"rated 4 of 5", "rated 4 of 5"},
                                           Case{"1 0 9", "1 0 9"}),
    murmelo::test::ByInput());

TEST(Numbers, UnitDigits) {
    // Only number words before abbreviated units become digits, so "ten milligrams" stays.
    EXPECT_EQ(Formatter::unitDigits("I've been taking the five mg, not ten milligrams"),
              "I've been taking the 5 mg, not 10 milligrams");
    EXPECT_EQ(Formatter::unitDigits("five mg/day"), "5 mg/day");
    // One-letter units, compound or decimal numbers and a comma between the number and the unit
    // block the change.
    EXPECT_EQ(Formatter::unitDigits("five g and nine l"), "five g and nine l");
    EXPECT_EQ(Formatter::unitDigits("twenty five mg or one point five mg"), "twenty five mg or one point five mg");
    EXPECT_EQ(Formatter::unitDigits("five, mg"), "five, mg");
    // "units" is not a unit, so houseSmallNumbers later turns the digit 2 before it into a word.
    EXPECT_EQ(Formatter::houseSmallNumbers(Formatter::unitDigits("five units of work and 2 units of work")),
              "five units of work and two units of work");
}

TEST(Numbers, SmallDigits) {
    // The reverse of the small-number words, except after "no", in compounds, before a modifier
    // like "two day", after "half" and in hyphenated forms.
    EXPECT_EQ(Formatter::smallDigits("Book two nights for three people"), "Book 2 nights for 3 people");
    EXPECT_EQ(Formatter::smallDigits("no one came and twenty two people left"), "no one came and twenty two people left");
    EXPECT_EQ(Formatter::smallDigits("a two day trip and half three days"), "a two day trip and half three days");
    EXPECT_EQ(Formatter::smallDigits("twenty-two people"), "twenty-two people");
}

class TimeStyles : public ::testing::TestWithParam<StyledCase> {};
TEST_P(TimeStyles, Restyle) { EXPECT_EQ(Formatter::timeStyled(GetParam().in, GetParam().style), GetParam().want); }
// "spaced" and "dotted" move the meridiem apart. Dotted absorbs a sentence period, so no double
// dot appears. "24h" pads the hour, with 12am as 00:00 and 12pm as 12:00. An invalid hour, an
// unknown style word, "compact" and text glued to a version number stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeStyles,
    ::testing::Values(StyledCase{"spaced", "Call at 3pm or 8:15am", "Call at 3 PM or 8:15 AM"},
                      StyledCase{"spaced", "Call at 3pm.", "Call at 3 PM."},
                      StyledCase{"dotted", "Call at 3pm", "Call at 3 p.m."},
                      StyledCase{"dotted", "Call at 3pm. Then go.", "Call at 3 p.m. Then go."},
                      StyledCase{"24h", "Call at 3pm, 12am or 8:15am", "Call at 15:00, 00:00 or 08:15"},
                      StyledCase{"24h", "noon is 12pm.", "noon is 12:00."},
                      StyledCase{"spaced", "the 3pm spam and 14pm", "the 3 PM spam and 14pm"},
                      StyledCase{"compact", "Call at 3pm", "Call at 3pm"},
                      StyledCase{"Spaced", "Call at 3pm", "Call at 3pm"},
                      StyledCase{"spaced", "v1.3pm", "v1.3pm"}),
    murmelo::test::ByInput());

TEST(Numbers, UnitsShort) {
    // Spelled units after a number are shortened, matching in any case. The result can keep a
    // capital, as in "mL". Text with no number, and "liters", stay.
    EXPECT_EQ(Formatter::unitsShort("take 5 milligrams and 2.5 milliliters"), "take 5 mg and 2.5 mL");
    EXPECT_EQ(Formatter::unitsShort("a few grams of sugar"), "a few grams of sugar");
    EXPECT_EQ(Formatter::unitsShort("3 Kilograms and 2 liters"), "3 kg and 2 liters");
}

class Percents : public ::testing::TestWithParam<StyledCase> {};
TEST_P(Percents, Style) { EXPECT_EQ(Formatter::percentStyled(GetParam().in, GetParam().style), GetParam().want); }
// In sign style, a digit or single number word before "percent" becomes a number with "%".
// Compound number words and numbers joined to a word before them stay. Word style spells out "%"
// but leaves "%20" inside a web address. An unknown style acts like sign.
INSTANTIATE_TEST_SUITE_P(
    Table, Percents,
    ::testing::Values(StyledCase{"sign", "up five percent, then 12.5 percent", "up 5%, then 12.5%"},
                      StyledCase{"sign", "five percent, then twenty five percent", "5%, then twenty five percent"},
                      StyledCase{"sign", "two five percent", "two five percent"},
                      StyledCase{"sign", "half-five percent", "half-five percent"},
                      StyledCase{"word", "up 5%", "up 5 percent"},
                      StyledCase{"word", "see example.com/sale/5%20off and 5% off",
                                 "see example.com/sale/5%20off and 5 percent off"},
                      StyledCase{"other", "nine percent", "9%"}),
    murmelo::test::ByInput());

TEST(Numbers, Helpers) {
    // unitCore keeps the part of a unit before "/", and drops a trailing period and a leading
    // slash; slashes alone give an empty string.
    EXPECT_EQ(Formatter::unitCore("mg/day"), "mg");
    EXPECT_EQ(Formatter::unitCore("ml."), "ml");
    EXPECT_EQ(Formatter::unitCore("/kg"), "kg");
    EXPECT_EQ(Formatter::unitCore("//"), "");
    // Bare hours from 7 to 11 read as am, while 12 and an hour such as 6 read as pm.
    EXPECT_EQ(Formatter::meridiem(7), "am");
    EXPECT_EQ(Formatter::meridiem(11), "am");
    EXPECT_EQ(Formatter::meridiem(12), "pm");
    EXPECT_EQ(Formatter::meridiem(6), "pm");
}

}  // namespace
