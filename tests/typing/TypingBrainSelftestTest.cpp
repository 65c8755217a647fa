// The typing brain's golden run and its battery row: every check runs and passes, and a rule swapped
// through a seam makes exactly the checks that lean on it fail, in run order, controls included.
#include "app/Battery.h"
#include "typing/TypingBrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

namespace murmelo::TypingBrain {
namespace {

// Runs the golden run with one rule swapped, and puts the rule back whatever happens.
std::vector<std::string> failuresWith(std::atomic<bool>& seam) {
    seam.store(true);
    auto failed = selftest();
    seam.store(false);
    return failed;
}

TEST(TypingBrainSelftest, AllChecksRunAndPass) {
    const auto run = selftestRun();
    EXPECT_EQ(run.checks, 179);
    EXPECT_EQ(run.failed, std::vector<std::string>{});
    EXPECT_EQ(selftest(), run.failed);  // a second run answers the same
}

TEST(TypingBrainSelftest, ASwappedRuleNamesExactlyItsChecks) {
    struct Row {
        const char* rule;
        std::atomic<bool>* seam;
        std::vector<std::string> failed;
    };
    const std::vector<Row> rows = {
        {"a missing apostrophe costs like any letter", &seams().fullApostropheCost,
         {"typing/slip-apostrophe-nearly-free"}},
        // A decoy fails through its control: "on Thrusday" is no longer fixed.
        {"the slip cost forgets swapped letters", &seams().slipWithoutSwap,
         {"typing/swapped-at-the-end", "typing/own-name-near-miss", "typing/chosen-capital-is-a-name (decoy)",
          "typing/same-letters-beat-a-first-guess", "typing/swapped-in-a-short-word", "typing/proof-comma-after-number",
          "typing/proof-a-slip-may-become-a-word-of-a-long-entry", "typing/live-slip-in-the-tail-keeps-the-early-fix"}},
        {"the first-letter penalty reads letters as typed", &seams().firstLetterAsTyped, {"typing/capital-carried"}},
        {"the stance check is off", &seams().noStanceCheck,
         {"typing/proof-no-colon-refused (decoy)", "typing/proof-no-comma-refused (decoy)"}},
        {"short sentences get a budget of 2", &seams().wideBudget,
         {"typing/proof-plural-to-possessive-costs", "typing/proof-three-forms-refused (decoy)",
          "typing/proof-two-joins-refused (decoy)"}},
        // The older transposition step of `distance` changes no golden check.
        {"distance takes a swap for free", &seams().oldTransposition, {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(failuresWith(*r.seam), r.failed) << r.rule;
        const auto run = selftestRun();
        EXPECT_EQ(run.checks, 179) << r.rule;
    }
}

const BatteryRow& row(int number) {
    for (const auto& r : batteryRows()) {
        if (r.number == number) return r;
    }
    ADD_FAILURE() << "no battery row " << number;
    static const BatteryRow none{};
    return none;
}

std::string runRow(const BatteryRow& r, bool& ok) {
    testing::internal::CaptureStdout();
    ok = r.run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

TEST(TypingBrainBattery, RowNineteenPrintsOnePassLineBeforeTheKeyboardBrain) {
    const auto& r = row(19);
    EXPECT_EQ(r.name, "TypingBrain");
    bool ok = false;
    EXPECT_EQ(runRow(r, ok), "PASS typing-brain (shared with the iPhone)\n");
    EXPECT_TRUE(ok);
    const auto& rows = batteryRows();
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].number == 20) {
            EXPECT_EQ(rows[i - 1].number, 19);
        }
    }
}

TEST(TypingBrainBattery, FailedChecksPrintInRunOrderAndNoPassLine) {
    seams().wideBudget.store(true);
    seams().noStanceCheck.store(true);
    bool ok = true;
    const std::string out = runRow(row(19), ok);
    seams().wideBudget.store(false);
    seams().noStanceCheck.store(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "FAIL typing-brain/typing/proof-no-colon-refused (decoy)\n"
              "FAIL typing-brain/typing/proof-no-comma-refused (decoy)\n"
              "FAIL typing-brain/typing/proof-plural-to-possessive-costs\n"
              "FAIL typing-brain/typing/proof-three-forms-refused (decoy)\n"
              "FAIL typing-brain/typing/proof-two-joins-refused (decoy)\n");
}

}  // namespace
}  // namespace murmelo::TypingBrain
