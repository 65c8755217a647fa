// The local tidy rules: the shared cleaning and reason cases, the self-test, and long texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "polish/Tidy.h"
#include "polish/TidyRules.h"
#include "polish/TidyRulesCases.h"

using namespace murmelo;

namespace {

TEST(TidyRules, CleaningCases) {
    // Each shared case must come out of clean exactly as expected, and its name labels any
    // failure.
    for (const auto& c : tidyRulesCleanCases()) EXPECT_EQ(TidyRules::clean(c.input), c.expected) << c.name;
}

TEST(TidyRules, ReasonCases) {
    // A case with includes unset must match the reason list exactly, order included; in either
    // mode every expected reason must be present.
    for (const auto& c : tidyRulesReasonCases()) {
        const auto got = TidyRules::reasons(c.input);
        const auto has = [&](const std::string& r) { return std::find(got.begin(), got.end(), r) != got.end(); };
        if (!c.includes) {
            EXPECT_EQ(got, c.expected) << c.name;
        }
        for (const auto& r : c.expected) EXPECT_TRUE(has(r)) << c.name << " lacks " << r;
        // An empty absent field means the case names no reason that must be missing.
        if (!c.absent.empty()) {
            EXPECT_FALSE(has(c.absent)) << c.name;
        }
    }
}

TEST(TidyRules, ApplyReasonsComeFromTheCleanedText) {
    const auto r = TidyRules::apply("It is, you know, too late for that.");
    EXPECT_EQ(r, (TidyRules::Result{"It is too late for that.", {}}));
    // The stutter collapses to "we ship", and the reasons are taken from that cleaned text: it
    // starts lower-case and has no closing punctuation.
    EXPECT_EQ(TidyRules::apply("we we ship"), (TidyRules::Result{"we ship", {"lower-start", "unfinished"}}));
}

TEST(TidyRules, KeepsLinesAndSpaces) {
    // Runs of spaces shrink to one and a spaces-only line becomes empty, but every newline is
    // kept, so three line breaks still separate b from c.
    EXPECT_EQ(TidyRules::clean("a  b\n   \n\nc"), "a b\n\n\nc");
    EXPECT_EQ(TidyRules::clean("Send it\tnow"), "Send it\tnow");  // a tab is no separator
}

TEST(TidyRules, GuardAcceptsTheCleanedSample) {
    const std::string said = "It is, you know, too late, and I don't want to to send it.";
    // The guard is given the cleaned text, what was said and a vocabulary name, and must accept
    // this cleaning.
    EXPECT_TRUE(Tidy::keepsCore(TidyRules::clean(said), said, {"Dana Whitfield"})) << TidyRules::clean(said);
}

TEST(TidyRules, SelftestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = TidyRules::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out,
              "PASS tidyrules: stutters and asides go, negations, numbers, names and emphasis stay; what needs a "
              "model is named\n");
}

TEST(TidyRules, LongRepeatsStayLinear) {
    std::string text;
    // 20000 repeats of "the" collapse to a single one, and the two-second bound catches work that
    // grows with the square of the length.
    for (int i = 0; i < 20000; ++i) text += "the ";
    text += "end.";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TidyRules::clean(text), "the end.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
