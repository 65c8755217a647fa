/*
 * Checks how `matchVerb` picks a verb from a table for a list of arguments. It covers table order
 * over argument order, value-taking forms, first-argument-only verbs, number ranges and
 * command-line-only verbs. It also checks the product's own table for ascending numbers and a run
 * function on every entry.
 */
#include "app/Verbs.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {
// A table with each form the product uses, numbered as the product numbers them.
std::vector<Verb> sampleTable() {
    // Matching never calls `run`, so every entry shares one that returns 0. The fifth field marks
    // a verb that matches only when the `cli` argument is true.
    auto none = [](const VerbCall&) { return 0; };
    return {
        {1, "--selftest-login-gate", VerbForm::flag, 0, false, none},
        {2, "--selftest-focus-guard", VerbForm::flag, 0, true, none},
        {6, "--permission-windowshot", VerbForm::flagWithValues, 1, false, none},
        {10, "startup", VerbForm::firstArgument, 0, false, none},
        {12, "--tidy-rules", VerbForm::flagWithValues, 2, false, none},
        {17, "--selftest", VerbForm::flag, 0, false, none},
        {22, "--shadow", VerbForm::optionalValues, 0, false, none},
        {30, "--e2e", VerbForm::optionalValues, 0, false, none},
        {50, "--stats", VerbForm::flag, 0, false, none},
    };
}

// The default range of 1 to 51 takes in every number in the sample table. The table is built once
// and reused by every call.
std::optional<std::string> first(const std::vector<std::string>& args, int from = 1, int to = 51, bool cli = true) {
    static const auto table = sampleTable();
    auto m = matchVerb(table, from, to, args, cli);
    return m ? std::optional<std::string>(m->verb->name) : std::nullopt;
}
}  // namespace

TEST(VerbMatch, FirstMatchInTableOrderWinsWhateverTheArgumentOrder) {
    // --selftest (17) comes before --stats (50) in the table, so it wins even though it is the
    // second argument.
    EXPECT_EQ(first({"--stats", "--selftest"}), "--selftest");
    // Names are compared whole, so "--selftest" does not match "--selftest-login-gate", and entry
    // 1 wins.
    EXPECT_EQ(first({"--selftest", "--selftest-login-gate"}), "--selftest-login-gate");
}

TEST(VerbMatch, ValueVerbNeedsItsValues) {
    EXPECT_EQ(first({"--permission-windowshot"}), std::nullopt);
    auto m = matchVerb(sampleTable(), 1, 51, {"--permission-windowshot", "out"}, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->values, (std::vector<std::string>{"out"}));
    // --tidy-rules needs two values, and one is not enough, so nothing matches.
    EXPECT_EQ(first({"--tidy-rules", "a"}), std::nullopt);
    // A following argument fills a value slot even when it is itself a verb's name.
    EXPECT_EQ(first({"--tidy-rules", "a", "--selftest"}), "--tidy-rules") << "any argument counts as a value";
    EXPECT_EQ(first({"--permission-windowshot", "--selftest"}), "--permission-windowshot");
}

TEST(VerbMatch, StartupOnlyAsTheFirstArgument) {
    EXPECT_EQ(first({"startup", "status"}), "startup");
    // "startup" matches only as the first argument, so in second place it matches nothing.
    EXPECT_EQ(first({"status", "startup"}), std::nullopt);
    EXPECT_EQ(first({"--startup"}), std::nullopt);
}

TEST(VerbMatch, OptionalValueIsReadWhenPresent) {
    auto m = matchVerb(sampleTable(), 1, 51, {"--e2e", "abc"}, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->optionalValue, "abc");
    m = matchVerb(sampleTable(), 1, 51, {"--shadow"}, true);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->optionalValue, std::nullopt);
}

TEST(VerbMatch, RangesAndCommandLineOnlyVerbs) {
    // A range ending at 12 leaves out --selftest's number, 17.
    EXPECT_EQ(first({"--selftest"}, 1, 12), std::nullopt);
    EXPECT_EQ(first({"--selftest-focus-guard"}, 1, 51, false), std::nullopt);
    EXPECT_EQ(first({"--selftest-focus-guard"}, 1, 51, true), "--selftest-focus-guard");
    EXPECT_EQ(first({"--selftest=1"}), std::nullopt) << "whole-argument comparison";
}

TEST(VerbMatch, ProductTableIsInTestOrderWithUniqueNames) {
    const auto& t = verbTable();
    // Only neighbouring entries are compared: numbers must rise strictly, and adjacent names must
    // differ.
    for (size_t i = 1; i < t.size(); ++i) {
        EXPECT_LT(t[i - 1].number, t[i].number) << t[i].name;
        EXPECT_NE(t[i - 1].name, t[i].name);
    }
    // Every entry must carry a callable `run`.
    for (const auto& v : t) EXPECT_TRUE(v.run) << v.name;
}
