// Typing assistance's rows in the "--selftest" battery: the watched-apps migration (row 6), whose
// scratch suites go through the self-tests' shared discard the row sets, and the suggestion history
// (row 11), each printing its one PASS line.
#include "app/Battery.h"
#include "app/selftest/SelftestDefaults.h"
#include "delivery/TypeAssistPrefs.h"
#include "typing/TypeAssistBrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <vector>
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

TEST(TypeAssistBattery, RowFourPrintsThePassLine) {
    const auto* four = row(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->name, "TypeAssistBrain");
    bool ok = false;
    EXPECT_EQ(runRow(*four, ok), "PASS type-assist: typed sentences proofread once, pastes and dictations left alone, "
                                 "one card per paused message, the card leaves when the text moves on, Slack bullets "
                                 "read and written with single line breaks\n");
    EXPECT_TRUE(ok);
}

// Each seam puts back one wrong rule; the cases that guard it fail by name, with what came out, and
// the row ends with its FAIL line.
TEST(TypeAssistBattery, RowFourNamesTheCasesAWrongRuleBreaks) {
    using TypeAssistBrain::seams;
    struct Case {
        std::atomic<bool>& seam;
        std::string failing;  // the lines expected, in order
    };
    const std::vector<Case> cases = {
        {seams().suggestWithoutEdit,
         "FAIL type-assist/a-draft-merely-focused-is-not-sent (decoy) suggest \"hey can you send me the deck when you "
         "get a chance\"\n"},
        {seams().pasteIsTyping,
         "FAIL type-assist/short-paste-is-not-proofread (decoy) proofread \"Their going to the store today.\"\n"},
        {seams().tightenEveryBlank,
         "FAIL type-assist/paragraph-break-kept (control) \"First paragraph.\nSecond one.\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        c.seam = true;
        bool ok = true;
        const std::string out = runRow(*row(4), ok);
        c.seam = false;
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find(c.failing), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - std::string("FAIL type-assist\n").size()), "FAIL type-assist\n");
        EXPECT_EQ(out.find("PASS"), std::string::npos);
    }
}

}  // namespace
}  // namespace murmelo
