// Tone by kind of app: the single rules on their own and the choice of surface.
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include "format/Style.h"

using namespace murmelo;

namespace {

// One table row: the input text and the exact expected output.
struct Case {
    const char* in;
    const char* want;
};
// Lets the test framework print a Case as its quoted input in failure messages and parameter
// listings.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class InterjectionComma : public ::testing::TestWithParam<Case> {};
// The comma after a leading interjection is dropped only when more text follows on the same line.
// A comma after a closing quote counts too. The comma stays when only whitespace follows, when two
// words or a newline come before it, when the word is "Heyo", or when the text starts with it.
TEST_P(InterjectionComma, Drop) { EXPECT_EQ(StyleTones::dropLeadingInterjectionComma(GetParam().in), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, InterjectionComma,
                         ::testing::Values(Case{"Hey, are you", "Hey are you"}, Case{"\"Thanks!\", she", "\"Thanks!\" she"},
                                           Case{"Hey,", "Hey,"}, Case{"Hey,   ", "Hey,   "}, Case{",x", ",x"},
                                           Case{"Hey you, there", "Hey you, there"}, Case{"Hey\nyo, x", "Hey\nyo, x"},
                                           Case{"Heyo, x", "Heyo, x"}, Case{"no commas here", "no commas here"}),
    murmelo::test::ByInput());

class FinalFullStop : public ::testing::TestWithParam<Case> {};
// Only the last full stop is removed, and a trailing newline is kept after it. The stop stays
// after "Dr.", "vs." and "U.S.", and after a double period. A lone "." becomes empty, while "?"
// and empty input are left unchanged.
TEST_P(FinalFullStop, Drop) { EXPECT_EQ(StyleTones::dropFinalFullStop(GetParam().in), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, FinalFullStop,
                         ::testing::Values(Case{"Done. Shipped.\n", "Done. Shipped\n"}, Case{"Talk to Dr.", "Talk to Dr."},
                                           Case{"Apples vs.", "Apples vs."}, Case{"U.S.", "U.S."}, Case{".", ""},
                                           Case{"wait..", "wait.."}, Case{"Ok?", "Ok?"}, Case{"", ""}),
    murmelo::test::ByInput());

// moreExclamations turns the final full stop into "!" and keeps the trailing spaces. It has no
// abbreviation guard ("Dr." becomes "Dr!") yet leaves "a.m." alone. lowercased keeps a standalone
// "I" and its contractions with either apostrophe, words in the keep list matched regardless of
// case, and a word with an inner capital. The very casual tone keeps leading whitespace,
// lowercases, and drops both the interjection comma and the final stop.
TEST(Tones, ExcitedAndLowercased) {
    EXPECT_EQ(StyleTones::moreExclamations("Talk to Dr. Smith.  "), "Talk to Dr. Smith!  ");
    EXPECT_EQ(StyleTones::moreExclamations("Talk to Dr."), "Talk to Dr!");  // no abbreviation list here
    EXPECT_EQ(StyleTones::moreExclamations("at 9 a.m."), "at 9 a.m.");
    EXPECT_EQ(StyleTones::lowercased("Hello  World\n\nI'm Here (Today) I\u2019ll", {}),
              "hello  world\n\nI'm here (today) I\u2019ll");
    EXPECT_EQ(StyleTones::lowercased("\u00C9cole \"Quarrow\" iPhone", {"quarrow"}), "\u00e9cole \"Quarrow\" iPhone");
    EXPECT_EQ(StyleTones::applied(StyleTone::veryCasual, "\t Hey, Ana.", {}), "\t hey ana");
}

// App keys in styleApps match regardless of case. An unknown surface word is passed over in favour
// of the built-in table, which also places the helper id under work. A missing app id gives the
// other surface. Tone words are case-sensitive, so "Casual" is ignored and work falls back to
// formal. setTone stores the lowercase word, and apply resolves app, then surface, then tone.
TEST(Surfaces, ExplicitAssignmentsAndTable) {
    FormatterConfig c;
    c.styleApps = {{"COM.EXAMPLE.CHAT", "work"}, {"com.apple.mail", "nonsense"}};
    EXPECT_EQ(c.surface(std::string("com.example.chat")), StyleSurface::work);
    EXPECT_EQ(c.surface(std::string("com.apple.mail")), StyleSurface::email);  // unknown word passed over
    EXPECT_EQ(c.surface(std::string("com.google.gmail")), StyleSurface::email);
    EXPECT_EQ(c.surface(std::string("com.microsoft.teams.helper")), StyleSurface::work);
    EXPECT_EQ(c.surface(std::string("com.apple.notes")), StyleSurface::other);
    EXPECT_EQ(c.surface(std::nullopt), StyleSurface::other);
    c.styleTones = {{"work", "Casual"}};
    EXPECT_EQ(c.tone(StyleSurface::work), StyleTone::formal);  // words are case-sensitive
    c.setTone(StyleTone::formal, StyleSurface::email);
    EXPECT_EQ(c.styleTones.at("email"), "formal");
    c.setTone(StyleTone::excited, StyleSurface::work);
    EXPECT_EQ(c.toneForApp(std::string("com.example.chat")), StyleTone::excited);
    EXPECT_EQ(Style::apply("Great.", c, std::string("com.example.chat")), "Great!");
}

// Display titles, rule names and the tones offered per surface come from fixed tables. Parsing a
// raw value is case-sensitive, so "Work" gives nullopt.
TEST(Surfaces, TextsAndOffers) {
    EXPECT_EQ(StyleSurfaces::title(StyleSurface::email), "Email");
    EXPECT_EQ(StyleTones::title(StyleTone::veryCasual), "very casual");
    EXPECT_EQ(StyleTones::rule(StyleTone::excited), "More exclamations");
    EXPECT_EQ(StyleSurfaces::faces(StyleSurface::other).size(), 3u);
    EXPECT_EQ(StyleSurfaces::tones(StyleSurface::personal).back(), StyleTone::veryCasual);
    EXPECT_EQ(StyleTones::example(StyleTone::excited, StyleSurface::email),
              "It was great talking with you today. Looking forward to our next chat!");
    EXPECT_EQ(styleToneFromRaw("veryCasual"), StyleTone::veryCasual);
    EXPECT_EQ(styleSurfaceFromRaw("Work"), std::nullopt);
}

}  // namespace
