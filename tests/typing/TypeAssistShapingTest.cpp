// Shaping a model's answer into an offer: the marked word diff, the offer test, the fit into the
// replaced text's blank edges, list tightening and readable bullets; and the controller's two text
// tests (quoted mail, the fix note).
#include "typing/TypeAssist.h"
#include "typing/TypeAssistBrain.h"

#include <gtest/gtest.h>

#include <string>

namespace murmelo::TypeAssistBrain {
namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The offer written with each new word in brackets.
std::string marked(const std::string& message, const std::string& offer) {
    std::string out;
    for (const auto& p : pieces(message, offer)) out += p.changed ? "[" + p.text + "]" : p.text;
    return out;
}

TEST(TypeAssistShaping, PiecesMarkTheNewWords) {
    struct Case {
        std::string message, offer, want;
    };
    const std::vector<Case> cases = {
        {"hey can you send the deck", "Hey, can you please send the deck?", "Hey, can you [please] send the deck?"},
        {"All good.", "All good.", "All good."},
        {"", "Hi there", "[Hi] [there]"},
        {"anything", "", ""},
        {"a b", "  \n ", "  \n "},
        // Punctuation-only words have an empty key and match each other.
        {"wait - what", "Wait \u2014 what?", "Wait \u2014 what?"},
        {"\u00bfqu\u00e9?", "Qu\u00e9", "Qu\u00e9"},
        // Canonically equal words are the same word.
        {"cafe\u0301 open", "Caf\u00e9 open!", "Caf\u00e9 open!"},
        // Tie: "b a" against "a b": passing the message word over keeps "a" rather than "b".
        {"b a", "a b", "a [b]"},
        {"x y z", "z y x", "z [y] [x]"},
        // White space runs keep their exact form (line breaks, tabs, several spaces).
        {"one two", "one\r\n\ttwo  three", "one\r\n\ttwo  [three]"},
        // Emoji with skin tones and ZWJ sequences are whole characters of a word.
        {"ok \U0001F44D\U0001F3FD", "OK \U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469",
         "OK \U0001F44D\U0001F3FD [\U0001F468\u200D\U0001F469]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " -> " + c.offer);
        EXPECT_EQ(marked(c.message, c.offer), c.want);
        std::string joined;
        for (const auto& p : pieces(c.message, c.offer)) {
            joined += p.text;
            EXPECT_FALSE(p.text.empty());
        }
        EXPECT_EQ(joined, c.offer);
    }
}

TEST(TypeAssistShaping, NoDiffAbove600WordsOnEitherSide) {
    const std::string w600 = repeat("w ", 599) + "w";
    const std::string offer600 = repeat("w ", 599) + "new";
    const std::string offer601 = repeat("w ", 600) + "new";
    struct Case {
        const char* name;
        std::string message, offer;
        bool marks;
    };
    for (const auto& c : std::vector<Case>{{"600 and 600", w600, offer600, true},
                                          {"601 in the message", w600 + " w", "w new", false},
                                          {"601 in the offer", "w", offer601, false}}) {
        SCOPED_TRACE(c.name);
        bool any = false;
        for (const auto& p : pieces(c.message, c.offer)) any = any || p.changed;
        EXPECT_EQ(any, c.marks);
    }
}

TEST(TypeAssistShaping, Offerable) {
    const std::string greeting = "hey anna can you call me";
    struct Case {
        const char* name;
        std::string answer, message;
        bool want;
    };
    const std::string m40 = repeat("x", 40);
    const std::string m39 = repeat("x", 39);
    const std::vector<Case> cases = {
        {"a real answer", "Hey Anna, can you call me?", greeting, true},
        {"empty", "", greeting, false},
        {"white space only", " \n\t ", greeting, false},
        {"equal apart from blank edges", "\n  " + greeting + " ", greeting, false},
        {"equal in another normal form", "caf\u00e9 now", "cafe\u0301 now", false},
        {"3x of a long message", repeat("y", 750), repeat("x", 250), true},
        {"3x + 1 of a long message", repeat("y", 751), repeat("x", 250), false},
        {"message + 400", repeat("y", 500), repeat("x", 100), true},
        {"message + 401", repeat("y", 501), repeat("x", 100), false},
        {"40-character message, 14 kept", repeat("y", 14), m40, true},
        {"40-character message, 13 kept", repeat("y", 13), m40, false},
        {"39-character message, 1 kept", "y", m39, true},
        {"a third counted in characters, not bytes", repeat("\U0001F44D\U0001F3FD", 14), m40, true},
        {"empty message", "Hello.", "", true},
        {"punctuation only", "...", "hm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offerable(c.answer, c.message), c.want);
    }
}

TEST(TypeAssistShaping, FittedKeepsTheReplacedTextsBlankEdges) {
    struct Case {
        std::string answer, into, want;
    };
    const std::vector<Case> cases = {
        {"Hi Anna.", "\n hi anna. \n\n", "\n Hi Anna. \n\n"},
        {"  Hi Anna.\n", "hi anna", "Hi Anna."},
        {"Hi.", "   ", "   Hi."},
        {"Hi.", "", "Hi."},
        {"", "\thi\r\n", "\t\r\n"},
        {"Hi.", "\u2028hi\u00a0", "\u2028Hi.\u00a0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.into);
        EXPECT_EQ(fitted(c.answer, c.into), c.want);
    }
}

TEST(TypeAssistShaping, TightListsDropsOnlyBlankLinesBetweenListItems) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"Ideas:\n\n\u2022 a\n\n\u2022 b\n\n\n- c", "Ideas:\n\n\u2022 a\n\u2022 b\n- c"},
        {"1. a\n\n2) b", "1. a\n2) b"},
        {"First paragraph.\n\nSecond one.", "First paragraph.\n\nSecond one."},
        {"\u2022 a\n\u2022 b\n\nThanks!", "\u2022 a\n\u2022 b\n\nThanks!"},
        {"\n\u2022 a", "\n\u2022 a"},                  // a blank first line stays
        {"\u2022 a\n\n", "\u2022 a\n\n"},              // nothing below: kept
        {"  * a\n \t \n\t\u2013 b", "  * a\n\t\u2013 b"},  // indented items, a blank of spaces and tabs
        {"\u25e6 a\n\n\u25aa b", "\u25e6 a\n\u25aa b"},
        {"123. a\n\n7) b", "123. a\n7) b"},
        {"1234. a\n\n7) b", "1234. a\n\n7) b"},       // four digits is no item
        {"1.a\n\n2. b", "1.a\n\n2. b"},               // no space after the mark
        {"-a\n\n- b", "-a\n\n- b"},
        {"- a\r\n\r\n- b", "- a\r\n\r\n- b"},           // a CR is not a blank
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tightLists(c.in), c.want);
    }
}

TEST(TypeAssistShaping, ReadableTurnsBulletGlyphsIntoBullets) {
    struct Case {
        std::string in, want;
    };
    const std::vector<Case> cases = {
        {"Ideas:\n\uE506remove dates\n\uE506fix slide 4", "Ideas:\n\u2022 remove dates\n\u2022 fix slide 4"},
        {"Ideas:\n\u2022 a\n\u2022 b", "Ideas:\n\u2022 a\n\u2022 b"},
        {"mid\uE000line", "midline"},                              // inside a line: dropped
        {"  \uF8FFindented", "  \u2022 indented"},                  // only spaces before it: a bullet
        {"a\r\n\uE506b", "a\r\n\u2022 b"},                          // after CR LF
        {"a\r\uE506b\u2028\uE506c\u0085\uE506d", "a\r\u2022 b\u2028\u2022 c\u0085\u2022 d"},
        {"\U000F0001 outside the basic plane", "\U000F0001 outside the basic plane"},  // kept
        {"\uE506\u0301 with a mark", "\uE506\u0301 with a mark"},   // two code points: kept
        {"\uE506\uE506x", "\u2022 x"},                              // the second is inside the line
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(readable(c.in), c.want);
    }
}

TEST(TypeAssistText, WhatChanged) {
    struct Case {
        std::string from, to, want;
    };
    const std::vector<Case> cases = {
        {"Their going to the store tomorow.", "They're going to the store tomorrow.",
         "Fixed: Their \u2192 They're, tomorow \u2192 tomorrow"},
        {"a b c", "a b c d", "Fixed a slip"},
        {"a b c d", "a c d", "Fixed a slip"},
        {"a  b\nc", "a b c", "Fixed a slip"},
        {"x y z", "X Y Z", "Fixed: x \u2192 X, y \u2192 Y"},
        {"(teh)", "\"the\"!", "Fixed: teh \u2192 the"},
        {"caf\u00e9 ok", "cafe\u0301 ok", "Fixed a slip"},
        {"", "", "Fixed a slip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(TypeAssist::whatChanged(c.from, c.to), c.want);
    }
}

TEST(TypeAssistText, HoldsQuotedMail) {
    struct Case {
        std::string text;
        bool want;
    };
    const std::vector<Case> cases = {
        {"Thanks!\n> earlier words", true},
        {"Sure.\n\nOn Mon, 3 May, Ana wrote:", true},
        {"Sure.\n   From: Ana <ana@example.com>", true},
        {"Hi\r\n---------- Forwarded message ---------\r\nFrom x", true},
        {"-----Original Message-----", true},
        {"\t> quoted after a tab", true},
        {"On Monday we ship.", false},
        {"On Monday she wrote: fine", false},
        {"Plain note.\nNothing quoted here.", false},
        {"I said > that", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TypeAssist::holdsQuotedMail(c.text), c.want);
    }
}

}  // namespace
}  // namespace murmelo::TypeAssistBrain
