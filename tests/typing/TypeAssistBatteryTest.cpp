// Typing assistance's rows in the "--selftest" battery: the watched-apps migration (row 6), whose
// scratch suites go through the self-tests' shared discard the row sets, and the suggestion history
// (row 11), each printing its one PASS line.
#include "app/Battery.h"
#include "app/selftest/SelftestDefaults.h"
#include "delivery/TypeAssistPrefs.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace murmelo {
namespace {

const BatteryRow* row(int number) {
    for (const auto& r : batteryRows())
        if (r.number == number) return &r;
    return nullptr;
}

std::string runRow(const BatteryRow& r, bool& ok) {
    testing::internal::CaptureStdout();
    ok = r.run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

TEST(TypeAssistBattery, RowsSixAndElevenPrintTheirPassLines) {
    const auto* six = row(6);
    const auto* eleven = row(11);
    ASSERT_TRUE(six && eleven);
    const auto saved = TypeAssistPrefs::discardScratch;
    TypeAssistPrefs::discardScratch = nullptr;
    bool ok = false;
    EXPECT_EQ(runRow(*six, ok), "PASS type-assist-apps-migration: an old list gains Slack once, Slack turned off "
                                "stays off, a fresh install is unchanged\n");
    EXPECT_TRUE(ok);
    const auto* target = TypeAssistPrefs::discardScratch.target<void (*)(const std::string&)>();
    ASSERT_TRUE(target) << "the row sets the scratch discard";
    EXPECT_EQ(*target, &SelftestDefaults::discard);
    TypeAssistPrefs::discardScratch = saved;
    EXPECT_EQ(runRow(*eleven, ok), "PASS suggestions: saved newest first, de-duplicated, marked used, kept across a "
                                   "relaunch, capped at 100, owner-only\n");
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace murmelo
