// The copy rules' row in the "--selftest" battery: its verdict line, and the failure lines when a
// rule is switched off.
#include "app/Battery.h"
#include "permissions/QMPermissionSpecLint.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace murmelo {
namespace {

// Scans batteryRows() for the row numbered 92 and returns a pointer into that list, or nullptr
// when no row has that number; each test turns nullptr into a fatal ASSERT before dereferencing.
const BatteryRow* row92() {
    for (const auto& r : batteryRows())
        if (r.number == 92) return &r;
    return nullptr;
}

TEST(PermissionLintBattery, RowNinetyTwoPrintsTheVerdict) {
    const BatteryRow* r = row92();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "QMPermissionSpecLint");
    // Both streams are captured before run(), so the verdict on stdout and any failure lines on
    // stderr can be compared exactly; cout is flushed first so buffered output reaches the
    // capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = r->run();
    std::cout.flush();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "permission-lint selftest OK (1 control clean, decoy caught by 5 rules)\n");
    EXPECT_EQ(err.find("SELFTEST FAIL"), std::string::npos);
}

TEST(PermissionLintBattery, ASwitchedOffRuleFailsTheRow) {
    const BatteryRow* r = row92();
    ASSERT_NE(r, nullptr);
    // With one rule off, the decoy is no longer caught by every rule, so the row must name that
    // rule on stderr and print only FAILED on stdout.
    QMPermissionSpecLint::Seams::disableRule("deep-link");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = r->run();
    std::cout.flush();
    std::cerr.flush();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // nullopt switches every rule back on; this runs before the expectations, so a failing EXPECT
    // cannot leave the rule off for later tests.
    QMPermissionSpecLint::Seams::disableRule(std::nullopt);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "SELFTEST FAIL: decoy was not caught by rule 'deep-link'\n");
    EXPECT_EQ(out, "permission-lint selftest FAILED\n");
}

}  // namespace
}  // namespace murmelo
