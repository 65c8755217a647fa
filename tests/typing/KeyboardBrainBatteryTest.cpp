// The keyboard brain's row in the "--selftest" battery: its PASS line, and one FAIL line per failed
// case with the battery fails.
#include "app/Battery.h"
#include "typing/KeyboardBrain.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace murmelo {
namespace {

// Finds a battery row by number. A missing row records a failure and returns a default row, so the
// test goes on.
const BatteryRow& row(int number) {
    for (const auto& r : batteryRows()) {
        if (r.number == number) return r;
    }
    ADD_FAILURE() << "no battery row " << number;
    static const BatteryRow none{};
    return none;
}

// Captures everything the row prints. The flush makes sure buffered output is in the capture.
std::string runRow(const BatteryRow& r, bool& ok) {
    testing::internal::CaptureStdout();
    ok = r.run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

TEST(KeyboardBrainBattery, RowTwentyPrintsOnePassLine) {
    const auto& r = row(20);
    EXPECT_EQ(r.name, "KeyboardBrain");
    bool ok = false;
    EXPECT_EQ(runRow(r, ok), "PASS keyboard-brain (shared with the iPhone)\n");
    EXPECT_TRUE(ok);
    // It runs between the rows around it.
    const auto& rows = batteryRows();
    // Row numbers strictly increase.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].number, rows[i].number);
}

TEST(KeyboardBrainBattery, AFailedCaseIsNamedAndFailsTheRow) {
    // Turning on this seam makes exactly two keyboard cases fail. It is switched off right after
    // the run, before any check.
    KeyboardBrain::seams().lenientIgnoresCorrections.store(true);
    bool ok = true;
    const std::string out = runRow(row(20), ok);
    KeyboardBrain::seams().lenientIgnoresCorrections.store(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "FAIL keyboard-brain/keyboard/facts-keeps-a-spoken-correction\n"
              "FAIL keyboard-brain/keyboard/facts-allows-a-dropped-number\n");
}

TEST(KeyboardBrainBattery, PolishPlanRowKeepsItsLine) {
    bool ok = false;
    // Row 61 prints its own single line.
    EXPECT_EQ(runRow(row(61), ok), "PASS polish-plan, polish-diff (shared with the iPhone)\n");
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace murmelo
