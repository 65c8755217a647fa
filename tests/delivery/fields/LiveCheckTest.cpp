// The live instant-text check run in-process against the virtual desktop: where it refuses, what it
// reports in a field that behaves, a field that ignores an outside cursor move, and the report file.
#include "delivery/InstantText.h"

#include "tests/delivery/fields/FieldDesk.h"

#include "core/Stats.h"
#include "delivery/LiveWords.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FieldEffects.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/FocusedField.h"
#include "platform/Privacy.h"
#include "platform/RunningApps.h"
#include "platform/System.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace InstantText = murmelo::InstantText;
using namespace platform;

namespace {

// Each test starts on a fresh virtual desktop with live words forced on, a hypervisor reported,
// the guest variable at "1", and Notes focused on a field holding "Notes: ", which is the 7
// characters the report's first line names.
class LiveCheck : public testing::Test {
public:
    void SetUp() override {
        fielddesk::reset();
        murmelo::LiveWords::setForced(true);
        // These two settings together let the check run; the refusal test below takes them away
        // one at a time.
        System::setHypervisorPresent(1);
        setenv("MURMELO_INSTANT_LIVE_GUEST", "1", 1);
        notes = RunningApps::launch({.bundleIdentifier = "com.example.notes", .localizedName = "Notes"});
        field = AX::Script::focusField(notes, "Notes: ");
    }
    void TearDown() override {
        unsetenv("MURMELO_INSTANT_LIVE_GUEST");
        System::resetToDefaults();
        murmelo::LiveWords::setForced(std::nullopt);
        AX::Script::reset();
        RunningApps::reset();
        EventsScript::reset();
        FieldEffects::reset();
        murmelo::Stats::waitForQueue();
    }
    // The selftest flag is put first and both streams are cleared before each call. The return
    // value is liveCLI's exit code: the tests below show 0 when everything passes, 1 when there is
    // a FAIL, and 3 when the check refuses or measures nothing.
    int run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "--selftest-instant-live");
        out.str("");
        err.str("");
        return InstantText::liveCLI(args, out, err);
    }
    // The captured standard output is split into lines without their newlines.
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out.str());
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    pid_t notes = 0;
    AX::Element field;
    std::ostringstream out, err;
};

TEST_F(LiveCheck, RefusesOutsideAMarkedGuestAndTypesNothing) {
    struct Case {
        const char* name;
        std::optional<int> hypervisor;
        const char* guest;
    };
    // Each case removes one condition. The variable must be exactly "1", so "true" and "0" both
    // refuse. The hypervisor flag must read 1, so 0 and an unreadable flag both refuse.
    const Case cases[] = {
        {"no guest variable", 1, nullptr},
        {"guest variable true", 1, "true"},
        {"guest variable 0", 1, "0"},
        {"bare metal", 0, "1"},
        {"unreadable hypervisor flag", std::nullopt, "1"},
    };
    for (const auto& c : cases) {
        System::setHypervisorPresent(c.hypervisor);
        if (c.guest) setenv("MURMELO_INSTANT_LIVE_GUEST", c.guest, 1);
        else unsetenv("MURMELO_INSTANT_LIVE_GUEST");
        EXPECT_EQ(run(), 3) << c.name;
        EXPECT_EQ(out.str(), "REFUSED: the live instant-text test runs only inside a test virtual machine\n") << c.name;
        // The refusal comes before any keystroke is posted.
        EXPECT_TRUE(EventsScript::posted().empty()) << c.name;
    }
}

TEST_F(LiveCheck, WithoutTheGrantItAsksOnceAndMeasuresNothing) {
    // With the scripted privacy state reset there is no Accessibility grant, so the check prompts
    // exactly once and stops with 3.
    Privacy::Script::reset();
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(out.str(), "NOT MEASURED: no Accessibility grant yet (asked, so the row exists to grant)\n");
    EXPECT_EQ(Privacy::Script::promptCount(Privacy::accessibility), 1);
    EXPECT_TRUE(EventsScript::posted().empty());
}

TEST_F(LiveCheck, AnotherAppInFrontOrNoFieldEndsItBeforeTyping) {
    // The field line is printed before the front app is compared, so it appears even though the
    // bundle check then ends the run.
    EXPECT_EQ(run({"--expect-bundle", "com.other.app"}), 3);
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[0], "field: com.example.notes, typed false, 7 characters before");
    EXPECT_EQ(lines()[1], "NOT MEASURED: com.example.notes is in front, not com.other.app");
    EXPECT_TRUE(EventsScript::posted().empty());

    // With no focused field only the NOT MEASURED line is printed, and it names the app in front.
    AX::Script::clearFocus();
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(out.str(), "NOT MEASURED: no readable field in front (com.example.notes)\n");
}

TEST_F(LiveCheck, AFieldThatBehavesPassesEveryCheck) {
    EXPECT_EQ(run({"--expect-bundle", "com.example.notes"}), 0) << out.str();
    const auto l = lines();
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "field: com.example.notes, typed false, 7 characters before");
    EXPECT_EQ(l[1].rfind("person idle ", 0), 0u);
    int passes = 0;
    for (const auto& line : l) {
        EXPECT_EQ(line.rfind("FAIL", 0), std::string::npos) << line;
        if (line.rfind("PASS ", 0) == 0) ++passes;
    }
    // In a field that applies every write as asked there are 18 PASS lines and no FAIL.
    EXPECT_EQ(passes, 18);
    EXPECT_NE(out.str().find("PASS decoy-person-typed/left-alone: code moved-on, field unchanged"), std::string::npos);
    EXPECT_NE(out.str().find("PASS live-rewrite/typed-while-speaking: typed 25 characters, stopped false, field shows it"),
              std::string::npos);
    // The cursor 32,0 matches the 7 characters before plus the 25 typed in live-rewrite, with
    // nothing selected.
    EXPECT_NE(out.str().find("PASS control/cursor: cursor at 32,0, want 32,0"), std::string::npos);
}

TEST_F(LiveCheck, AFieldThatIgnoresOutsideSelectionMovesIsNeverWrittenAtTheWrongPlace) {
    // Such a field cannot have a stretch selected either: the swap leaves it alone ("untouched")
    // instead of writing at the caret, and the cursor decoy is reported unmeasured.
    AX::Script::setWritePolicy(notes, {.ignoresCursorMove = true});
    // Exit 1 means a check failed; the run was not refused.
    EXPECT_EQ(run(), 1) << out.str();
    EXPECT_NE(out.str().find("FAIL control/swap: code untouched, field differs"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("NOT MEASURED decoy-cursor-moved: this box ignores a cursor move from outside"),
              std::string::npos);
    EXPECT_EQ(out.str().find("decoy-cursor-moved/left-alone"), std::string::npos);
    // No write in this field uses AXSelectedText, so nothing was put in at a caret the box would
    // not move.
    for (const auto& w : AX::Script::writes(field)) EXPECT_EQ(w.rfind("AXSelectedText ", 0), std::string::npos) << w;
}

TEST_F(LiveCheck, TheReportFileHoldsTheLinesAndTheExitCode) {
    // The report file holds the same lines as standard output followed by an "exit N" line.
    const std::string path = Paths::temporaryDirectory() + "/live-report.txt";
    EXPECT_EQ(run({"--out", path}), 0);
    const auto report = Files::read(path);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, out.str() + "exit 0\n");

    // A path that cannot be written only adds a warning on the error stream; the exit code still
    // comes from the check.
    EXPECT_EQ(run({"--out", "/nonexistent-folder/report.txt"}), 0);
    EXPECT_NE(err.str().find("could not write the report to /nonexistent-folder/report.txt"), std::string::npos);

    // A missing value after --out or --expect-bundle ends the run with 3 and an error-stream
    // message naming the flag.
    System::setHypervisorPresent(0);
    EXPECT_EQ(run({"--out"}), 3);
    EXPECT_NE(err.str().find("--out needs a file name"), std::string::npos);
    EXPECT_EQ(run({"--expect-bundle"}), 3);
    EXPECT_NE(err.str().find("--expect-bundle needs a bundle identifier"), std::string::npos);
}

}  // namespace
