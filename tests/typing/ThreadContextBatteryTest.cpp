// The conversation readers' row in the "--selftest" battery: its PASS line without and with the
// system's labels file (in the person's language or English), and its FAIL line naming the cases a
// wrong rule breaks.
#include "app/Battery.h"
#include "typing/ThreadContext.h"

#include "platform/Files.h"
#include "platform/Locale.h"
#include "platform/MacFiles.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace murmelo {
namespace {

// Finds a battery row by its number, or nullptr if there is none.
const BatteryRow* row(int number) {
    for (const auto& r : batteryRows())
        if (r.number == number) return &r;
    return nullptr;
}

// Runs row 9 with stdout captured. The flush comes before reading, so buffered output is included.
std::string runRow(bool& ok) {
    testing::internal::CaptureStdout();
    ok = row(9)->run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

// The shared start of the PASS line; after the colon comes either NOT MEASURED or the system
// labels found.
const std::string passHead =
    "PASS thread-context: Messages, WhatsApp web and Slack read with who said it, 14 decoys send nothing, 12 "
    "messages and 2,000 characters at most (system labels: ";

class ThreadContextBattery : public testing::Test {
protected:
    // The labels file path is resolved on disk and removed before and after each test, so every
    // test starts without the file.
    void SetUp() override {
        path = platform::MacFiles::onDisk(ThreadContext::labelsFile);
        platform::Files::remove(path);
    }
    void TearDown() override {
        platform::Files::remove(path);
        platform::Locale::Script::reset();
    }
    // Creates the parent directories first, then writes the bytes at mode 0644.
    void install(const std::string& bytes) {
        platform::Files::makeDirs(path.substr(0, path.rfind('/')), 0755);
        ASSERT_TRUE(platform::Files::atomicWrite(path, bytes, 0644));
    }
    std::string path;
};

TEST_F(ThreadContextBattery, RowNinePassesWithoutTheSystemLabels) {
    ASSERT_TRUE(row(9));
    EXPECT_EQ(row(9)->name, "ThreadContext");
    bool ok = false;
    EXPECT_EQ(runRow(ok), passHead + "NOT MEASURED)\n");
    EXPECT_TRUE(ok);
}

// Labels come from the table for the first preferred language whose base has one ("es-ES" uses
// "es"). Empty strings and unknown keys are dropped. "fr" has no table, so English is used. Binary
// and XML property lists both load. The PASS line lists the labels in set order, joined by " / ".
TEST_F(ThreadContextBattery, LabelsFromTheFileInThePersonsLanguage) {
    const nlohmann::json table = {
        {"en", {{"balloon.your.imessage", "Your iMessage"}, {"balloon.your.textmessage", "Your Text Message"}}},
        {"es", {{"balloon.your.imessage", "Tu iMessage"}, {"balloon.your.textmessage", ""}, {"other", "x"}}},
    };
    struct Case {
        std::vector<std::string> languages;
        bool binary;
        std::set<std::string> want;
    };
    for (const auto& c : std::vector<Case>{{{"es-ES", "en"}, true, {"Tu iMessage"}},
                                          {{"fr"}, false, {"Your iMessage", "Your Text Message"}},
                                          {{"en-GB"}, true, {"Your iMessage", "Your Text Message"}}}) {
        SCOPED_TRACE(c.languages.front());
        platform::Locale::Script::setPreferredLanguages(c.languages);
        install(platform::PropertyList::serialize(table, c.binary));
        EXPECT_EQ(ThreadContext::mineLabels(), c.want);
    }
    platform::Locale::Script::setPreferredLanguages({"en"});
    bool ok = false;
    EXPECT_EQ(runRow(ok), passHead + "Your Text Message / Your iMessage)\n");
    EXPECT_TRUE(ok);
}

// Each byte string is malformed in a different way: not a property list, an array at the top, a
// language mapped to a string instead of a table, and a label that is a number.
TEST_F(ThreadContextBattery, AnUnreadableOrOddLabelsFileGivesNoLabels) {
    for (const std::string& bytes : {std::string("not a property list"),
                                    platform::PropertyList::serialize(nlohmann::json::array({"en"}), false),
                                    platform::PropertyList::serialize({{"en", "Your iMessage"}}, false),
                                    platform::PropertyList::serialize({{"de", {{"balloon.your.imessage", 3}}}}, false)}) {
        install(bytes);
        EXPECT_TRUE(ThreadContext::mineLabels().empty());
    }
}

// Each seam is an atomic flag that switches in a wrong rule. The FAIL line must name exactly the
// cases that guard that rule, and the flag is cleared right after the run so it can't affect later
// rows.
TEST_F(ThreadContextBattery, AWrongRuleFailsTheCasesThatGuardIt) {
    auto& s = ThreadContext::seams();
    struct Case {
        std::atomic<bool>& seam;
        std::string line;
    };
    const std::vector<Case> cases = {
        {s.labelOverSide, "FAIL thread-context: decoy-my-label-on-the-left, decoy-a-name-on-the-right, "
                          "decoy-one-bad-row-spoils-all\n"},
        {s.quotesCounted, "FAIL thread-context: whatsapp-web-reads-the-conversation\n"},
    };
    for (const auto& c : cases) {
        c.seam = true;
        bool ok = true;
        const std::string out = runRow(ok);
        c.seam = false;
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, c.line);
    }
}

}  // namespace
}  // namespace murmelo
