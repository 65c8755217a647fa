// The whole pipeline: end cue, stage order, whitespace, capitals and joining to the text before the cursor.
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include "format/Formatter.h"
#include "format/Shadow.h"
#include "platform/SerialQueue.h"

using murmelo::Formatter;
using murmelo::FormatterConfig;
using murmelo::Substitution;

namespace {

// Passes false as apply's last argument; the tests that check the substitution count pass true
// instead.
std::string fmt(const std::string& text, const FormatterConfig& c = FormatterConfig(),
                std::optional<std::string> preceding = std::nullopt) {
    return Formatter::apply(text, c, preceding, false);
}

TEST(EndCue, CutAtTheVeryEnd) {
    // The cue is cut along with the comma before it, while a sentence-ending period before the cue
    // stays.
    EXPECT_EQ(fmt("Ship the build. Hey Hollo, send it."), "Ship the build.");
    EXPECT_EQ(fmt("ship the build, okay perfect HOLLO, that's it"), "Ship the build");
    EXPECT_EQ(fmt("ship the build. hey hollo. stop."), "Ship the build.");
    EXPECT_EQ(fmt("Notes are done. Hollomir, send it."), "Notes are done.");
    // Split and hyphenated spellings of the name still match.
    EXPECT_EQ(fmt("Notes are done. Hol lo-mir, send it."), "Notes are done.");
    // A take that is only the cue leaves nothing.
    EXPECT_EQ(fmt("hey hollo send it"), "");
    EXPECT_EQ(fmt("  Hey Hollos, submit it please!  "), "");
    EXPECT_EQ(fmt("draft ready hi hollo meer could you send now"), "Draft ready");
    // Each of these endings counts as a cue after the greeting and the name.
    for (const char* ending : {"end", "finish dictating", "done typing", "finished typing", "end dictation", "finish",
                               "stop typing"}) {
        EXPECT_EQ(fmt(std::string("the report, hi hollo, ") + ending + "."), "The report") << ending;
    }
}

TEST(EndCue, DecoysStay) {
    // These miss the cue: it is followed by more words, has no greeting, has the wrong greeting,
    // has the name alone, or has the name only inside a longer word. Each comes back exactly as
    // given.
    for (const char* text : {"Hey Hollo, send it to the team tomorrow.", "Looks good, send it.",
                             "Ask Hollo, send it.", "Hollo meer, done.", "Hollo meer, send it.",
                             "Hollo meer finish, done.", "I said hey hollowmen send it"}) {
        std::string out = fmt(text);
        EXPECT_EQ(out, text) << text;
    }
    // dropHolloCue alone also trims the spaces left in front of the cue.
    EXPECT_EQ(Formatter::dropHolloCue("keep this  hey hollo send it"), "keep this");
    EXPECT_EQ(Formatter::dropHolloCue("keep this. Hey hollo send it"), "keep this.");
}

TEST(Pipeline, CommandsFillersAndCase) {
    // Spoken commands become line breaks. The word after a break keeps its lower case, and only
    // the first letter of the take is raised.
    EXPECT_EQ(fmt("first item new line second item"), "First item\nsecond item");
    EXPECT_EQ(fmt("intro new paragraph body"), "Intro\n\nbody");
    EXPECT_EQ(fmt("um, bring the umbrella"), "Bring the umbrella");
    // A filler before a period takes the period with it.
    EXPECT_EQ(fmt("send it uh. tomorrow"), "Send it tomorrow");
    FormatterConfig off;
    off.spokenCommands = off.removeFillers = off.capitalizeFirst = false;
    // With these three switches off, filler, command and case all pass through unchanged.
    EXPECT_EQ(fmt("um new line word", off), "um new line word");
}

TEST(Pipeline, OnlyWhitespaceOrCueKeepsTheCount) {
    // The count is seeded at 5 so that any reset would show.
    Formatter::setLastSubstitutionCount(5);
    EXPECT_EQ(Formatter::apply("   \n ", FormatterConfig(), std::nullopt, true), "");
    EXPECT_EQ(Formatter::apply("hey hollo, send it", FormatterConfig(), std::string("x"), true), "");
    // Whitespace-only and cue-only takes end early, before the substitution count is touched.
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 5);
    Formatter::apply("plain words", FormatterConfig(), std::nullopt, true);
    // A normal take resets the count to the number of matching entries, 0 here.
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 0);
}

TEST(Pipeline, CommandAtTheStartAndFillersOnly) {
    // The line break made by the leading command is trimmed away with the other surrounding
    // whitespace.
    EXPECT_EQ(fmt("new line hello there"), "Hello there");
    EXPECT_EQ(fmt("um uh"), "");
    // A take the stages empty delivers nothing, even after text that would take a space.
    EXPECT_EQ(fmt("um uh", FormatterConfig(), std::string("Hello")), "");
}

TEST(Pipeline, StageOrderSubstitutionsBeforeNumbers) {
    FormatterConfig c;
    c.substitutions = {{"quarrow", "Quarrow"}, {"dose", "five mg"}};
    // Substitutions run before the number stages, so the inserted "five mg" is itself turned into
    // "5 mg".
    EXPECT_EQ(fmt("um quarrow takes the dose at 3 p.m.", c), "Quarrow takes the 5 mg at 3pm.");
    EXPECT_EQ(fmt("Call me at 3 p.m."), "Call me at 3pm.");
    // The small number 3 becomes a word, but stays a digit before a unit, in decimals and in
    // ranges.
    EXPECT_EQ(fmt("I saw 3 cats"), "I saw three cats");
    EXPECT_EQ(fmt("take five mg"), "Take 5 mg");
    EXPECT_EQ(fmt("lift 3 kilograms"), "Lift 3 kg");
    EXPECT_EQ(fmt("it costs 2.5 dollars from 1.5 to 2.5"), "It costs 2.5 dollars from 1.5 to 2.5");
    EXPECT_EQ(fmt("pages 3-5 of 10"), "Pages 3-5 of 10");
}

TEST(Pipeline, Styles) {
    FormatterConfig c;
    c.timeStyle = "24h";
    c.percentStyle = "word";
    c.unitStyle = "spoken";
    c.smallNumbers = "digits";
    // Each style changes its own stage. The hour becomes 15:00, "two rooms" becomes "2 rooms", the
    // spoken unit stays spoken and the percent sign becomes a word.
    EXPECT_EQ(fmt("at three o'clock book two rooms, 5 milligrams, up 5%", c),
              "At 15:00 book 2 rooms, 5 milligrams, up 5 percent");
    // "two" is not turned into a digit here, as smallDigits likewise leaves "a two day trip".
    EXPECT_EQ(fmt("a two hour slot", c), "A two hour slot");
    c.houseNumbers = false;
    // With houseNumbers off, none of the time, number or percent styles run.
    EXPECT_EQ(fmt("at three o'clock book 2 rooms up five percent", c), "At three o'clock book 2 rooms up five percent");
}

TEST(Pipeline, WhitespaceCollapse) {
    // Runs of spaces shrink to one, spaces around a line break are dropped and the ends are
    // trimmed, but a tab between words stays.
    EXPECT_EQ(Formatter::collapseWhitespace("  a    b \n  c\t d  "), "a b\nc\t d");
    // A no-break space and a line separator count as whitespace too.
    EXPECT_EQ(Formatter::collapseWhitespace(" \u00a0x\u2028"), "x");
}

struct JoinCase {
    const char* text;
    const char* preceding;
    const char* want;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << '"' << c.text << "\" after \"" << c.preceding << '"'; }

class SmartSpacing : public ::testing::TestWithParam<JoinCase> {};
TEST_P(SmartSpacing, Join) {
    FormatterConfig c;
    c.vocabulary = {"quarrow", "iPhone"};
    // Lower-case vocabulary entries still protect capitalised forms, because the comparison
    // ignores case.
    EXPECT_EQ(Formatter::apply(GetParam().text, c, std::string(GetParam().preceding), false), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, SmartSpacing,
                         ::testing::Values(JoinCase{"and then continue", "if I stop here", " and then continue"},
                                           JoinCase{"And then continue", "if I stop here", " and then continue"},
                                           JoinCase{"and then continue", "I stopped here.", " And then continue"},
                                           JoinCase{"and then continue", "", "And then continue"},
                                           JoinCase{"more words", "already spaced ", "more words"},
                                           JoinCase{"next line", "first\n", "Next line"},
                                           JoinCase{"next line", "first\r\n", "Next line"},
                                           JoinCase{"inside", "text (", "inside"},
                                           JoinCase{"quoted", "he said \u201C", "quoted"},
                                           JoinCase{"I agree", "well", " I agree"},
                                           JoinCase{"I'm in", "well", " I'm in"},
                                           JoinCase{"NASA called", "so", " NASA called"},
                                           JoinCase{"Quarrow shipped", "and", " Quarrow shipped"},
                                           JoinCase{"IPhone sales", "and", " IPhone sales"},
                                           JoinCase{"after a colon", "Note:", " After a colon"},
                                           JoinCase{"blank before", "   ", "Blank before"}),
    [](const ::testing::TestParamInfo<JoinCase>& i) {
        // The index keeps names unique when two inputs give the same case name.
        return std::to_string(i.index) + "_" + murmelo::test::caseName(i.param.text);
    });

TEST(SmartSpacingOff, CapitalizeFirstOffLowersAfterAnyText) {
    FormatterConfig c;
    c.capitalizeFirst = false;
    // With capitalizeFirst off, the first letter is lowered even after a sentence end. Spacing
    // still follows the preceding text, with a space after "Done." but none after a newline.
    EXPECT_EQ(fmt("Then we go", c, std::string("Done.")), " then we go");
    EXPECT_EQ(fmt("Then we go", c, std::string("Done\n")), "then we go");
    EXPECT_EQ(fmt("Then we go", c, std::string("")), "then we go");
}

TEST(SmartSpacingOff, AbsentPrecedingOrSwitchOff) {
    FormatterConfig c;
    // With no preceding text, the take is treated as a fresh start: a capital and no space.
    EXPECT_EQ(fmt("and then", c), "And then");
    c.smartSpacing = false;
    // With smart spacing off, the preceding text is ignored entirely.
    EXPECT_EQ(fmt("and then", c, std::string("x")), "And then");
    c.leadingSpace = true;
    // leadingSpace adds one space only on this path, where smart spacing is off.
    EXPECT_EQ(fmt("word", c), " Word");
    c.smartSpacing = true;
    EXPECT_EQ(fmt("word", c, std::string("x")), " word");  // leadingSpace is not consulted by join
}

TEST(Join, EmptyTextStaysEmpty) {
    FormatterConfig c;
    // An empty take stays empty whatever comes before it, so no lone space is inserted.
    EXPECT_EQ(Formatter::join("", "Hello", c), "");
    EXPECT_EQ(Formatter::join("", "", c), "");
}

TEST(Case, FirstLetterIsAWholeCharacter) {
    // Case changes apply to whole characters: ß raises to two letters, and a combining accent
    // stays on its base letter.
    EXPECT_EQ(Formatter::capitalizingFirstLetter("\u00dfig"), "SSig");
    EXPECT_EQ(Formatter::capitalizingFirstLetter("e\u0301t\u00e9"), "E\u0301t\u00e9");
    EXPECT_EQ(Formatter::capitalizingFirstLetter(""), "");
    EXPECT_EQ(Formatter::decapitalizingFirstWord("\u00c9cole ferme", {}), "\u00e9cole ferme");
    // A first word in the vocabulary keeps its case, however the entry is written.
    EXPECT_EQ(Formatter::decapitalizingFirstWord("Quarrow, said", {"QUARROW"}), "Quarrow, said");
    EXPECT_EQ(Formatter::decapitalizingFirstWord("Quarrow, said", {}), "quarrow, said");
    // A word opened by a quote mark is left alone.
    EXPECT_EQ(Formatter::decapitalizingFirstWord("\"Hello\" she", {}), "\"Hello\" she");
    // The second character of a decomposed acronym is its second letter, not the accent.
    EXPECT_EQ(Formatter::decapitalizingFirstWord("E\u0301COLE ferme", {}), "E\u0301COLE ferme");
    // Only the base letter is lowered; the combining accent after it is untouched.
    EXPECT_EQ(Formatter::decapitalizingFirstWord("E\u0301cole ferme", {}), "e\u0301cole ferme");
}

TEST(Deliverable, SegmentsWinOverRawAndAlwaysCount) {
    FormatterConfig c;
    c.substitutions = {{"calvane", "Calvane"}};
    Formatter::setLastSubstitutionCount(9);
    // With segments given, the raw text is ignored. The segments are joined with a space and
    // formatted, and the delivered text ends with a period.
    EXPECT_EQ(Formatter::deliverable("ignored", {"Send the memo to", "calvane this week"}, c, std::nullopt),
              "Send the memo to Calvane this week.");
    // The count is always rewritten: 1 entry matched, replacing the seeded 9.
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 1);
    // With no segments, the raw text is formatted and joined after "So", and the count drops to 0.
    EXPECT_EQ(Formatter::deliverable("raw text", {}, c, std::string("So")), " raw text");
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 0);
}

TEST(Config, AtLevelAndKeepingEveryWord) {
    FormatterConfig c;
    c.substitutions = {{"a", "b"}};
    c.capitalizeFirst = false;
    // Level none turns off fillers, commands and corrections, but keeps the substitutions and the
    // capitalizeFirst setting.
    FormatterConfig none = c.at(murmelo::CleanupLevel::none);
    EXPECT_FALSE(none.removeFillers || none.spokenCommands || none.dropCorrections);
    EXPECT_EQ(none.substitutions, c.substitutions);
    EXPECT_FALSE(none.capitalizeFirst);
    // Light and medium leave the config exactly as it was.
    EXPECT_EQ(c.at(murmelo::CleanupLevel::light).encoded(), c.encoded());
    EXPECT_EQ(c.at(murmelo::CleanupLevel::medium).encoded(), c.encoded());
    EXPECT_EQ(c.keepingEveryWord().encoded(), none.encoded());
    // Filler, command and correction marker all stay; only the first letter is raised.
    EXPECT_EQ(fmt("um new line scratch that ok", FormatterConfig().keepingEveryWord()), "Um new line scratch that ok");
}

TEST(Warm, NeverChangesTheCount) {
    Formatter::setLastSubstitutionCount(3);
    FormatterConfig c;
    c.substitutions = {{"warm", "cold"}};
    const size_t before = Formatter::regexCacheCount();
    // warm works on a task queue, so the test waits for all tasks before checking the count and
    // the regex cache.
    Formatter::warm(c);
    platform::Task::waitAll();
    EXPECT_EQ(Formatter::lastSubstitutionCount(), 3);
    // What it leaves behind is the compiled expression of the dictionary entry.
    EXPECT_GT(Formatter::regexCacheCount(), before);
}

}  // namespace
