// The clean-enough test: one row per text with the answer it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "polish/Tidy.h"

using namespace murmelo;

namespace {

// "Ship" followed by w1 … wn and a period, so words(2) is "Ship w1 w2.", which is n + 1 words.
std::string words(int n) {
    std::string s = "Ship";
    for (int i = 1; i <= n; ++i) s += " w" + std::to_string(i);
    return s + ".";
}

TEST(CleanEnough, SharedCases) {
    // Checking the count first makes a row added to or dropped from the shared table fail the test
    // visibly.
    ASSERT_EQ(Tidy::cleanCases().size(), 14u);
    for (const auto& c : Tidy::cleanCases()) EXPECT_EQ(Tidy::alreadyClean(c.text), c.clean) << c.text;
}

TEST(CleanEnough, Table) {
    // "So" plus 37 × "ship" makes 38 words, closed by a period.
    std::string run38 = "So";
    for (int i = 0; i < 37; ++i) run38 += " ship";
    run38 += ".";
    std::string thirteen;
    // Thirteen copies of a six-word sentence make 78 words, ending in a trailing space.
    for (int i = 0; i < 13; ++i) thirteen += "This is a short sentence here. ";
    // words(25) has 26 words and words(24) has 25, so the row pair places the word limit between
    // them. Blank, empty and wordless texts are never clean.
    const std::vector<Tidy::CleanCase> rows = {
        {"Can we move the call to Thursday? I think Friday is too late.", true},
        {"Um, can we move the call to Thursday.", false},
        {"It is, you know, too late for Friday.", false},
        {"Ship it on Tuesday, no wait, Thursday.", false},
        {"Scratch that, ship it on Friday.", false},
        {"We should ship the the build today.", false},
        {"Can we move the call to Thursday", false},
        {"can we move the call to Thursday.", false},
        {run38, false},
        {thirteen, false},
        {"  ", false},
        {"", false},
        {"So we ship the build on Friday.", false},
        {"Add milk comma eggs and bread.", false},
        {words(25), false},
        {words(24), true},
        {"The ordered water arrived.", true},
        {"We shipped it (finally.)", true},
        {"\"Ship it.\"", true},
        {"42 rooms are booked.", true},
        {"No wait is needed here.", false},
        {"No, thanks.", false},
        {"We can dotcom it.", true},
        {"Ship it.\u201D", false},   // a curly closing quote is not among the three closers
        {"!!!", false},             // no words
        {"\u00C9milie signed the form.", true},
    };
    for (const auto& r : rows) EXPECT_EQ(Tidy::alreadyClean(r.text), r.clean) << r.text;
}

}  // namespace
