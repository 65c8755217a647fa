// "--permission-lint" as a process under a scratch HOME with the app's own permission list: the
// lint's verdict, the record-file collision, the self-test battery and the drag demo's refusal.
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

// Runs "murmelo <arguments>" in the scratch HOME; standard error apart.
CommandRun runVerb(const std::string& arguments, std::string& errors, const std::string& environment = "") {
    // Builds one shell line: cd into the scratch HOME, then any environment assignments for the
    // child, then the offscreen Qt platform so no display is needed. The 120 s timeout ends a hung
    // run. Standard output comes back in run.output. Standard error goes through home()/verb.err
    // and comes back in errors. With the default empty environment only a space is added.
    return runCommandErrorsApart("cd \"$HOME\" && " + environment + " QT_QPA_PLATFORM=offscreen timeout 120 " +
                                     std::string(MURMELO_EXECUTABLE) + " " + arguments,
                                 home() + "/verb.err", errors);
}

TEST(PermissionLintVerb, TheAppsOwnListMeetsTheBar) {
    std::string errors;
    // The empty assignment blanks MURMELO_ENGINE for the child, so a value in the test's own
    // environment cannot reach the lint.
    const auto run = runVerb("--permission-lint", errors, "MURMELO_ENGINE=");
    EXPECT_EQ(run.status, 0) << errors;
    // The whole output must match exactly, trailing line end included: a verdict line with a count
    // of 3 and nothing else.
    EXPECT_EQ(run.output, "permission-lint: 3 permission(s) meet the bar\n");
    EXPECT_FALSE(std::filesystem::exists(home() + "/.murmelo/permissions.json")) << "the lint writes no record";
}

TEST(PermissionLintVerb, AnotherWritersRecordGivesOnlyTheCollisionLine) {
    std::filesystem::create_directories(home() + "/.murmelo");
    // Writes a record with a version and a grants object before the run, so the lint finds a file
    // it did not write.
    std::ofstream(home() + "/.murmelo/permissions.json") << R"({"version": 3, "grants": {"mic": true}})";
    std::string errors;
    const auto run = runVerb("--permission-lint", errors, "MURMELO_ENGINE=");
    // Status 1 marks the collision. The next check holds the output to that single line, so no
    // verdict line may follow it.
    EXPECT_EQ(run.status, 1) << errors;
    EXPECT_EQ(run.output, "state-file-collision: " + home() +
                              "/.murmelo/permissions.json is written by something other than this wizard, so the two "
                              "erase each other's record every launch. Fix: set QMPermissionState.fileName = "
                              "\"permissions-wizard.json\" before configure().\n");
}

TEST(PermissionLintVerb, TheSelftestsPrintFiveOKLines) {
    std::string errors;
    const auto run = runVerb("--permission-lint --selftest", errors);
    EXPECT_EQ(run.status, 0) << run.output << errors;
    std::istringstream in(run.output);
    int ok = 0;
    // A line counts when it holds " selftest OK" anywhere; the bool adds 0 or 1.
    for (std::string l; std::getline(in, l);) ok += l.find(" selftest OK") != std::string::npos;
    EXPECT_EQ(ok, 5) << run.output;
    EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
}

TEST(PermissionLintVerb, TheDragDemoIsRefusedWithoutItsSwitch) {
    std::string errors;
    // QM_DRAG_DEMO is blanked, so the demo's switch is off whatever the test's own environment
    // says.
    const auto run = runVerb("--permission-lint --drag-demo", errors, "QM_DRAG_DEMO=");
    EXPECT_EQ(run.status, 9) << errors;
    // The whole standard output must parse as one JSON value; parse throws on anything else.
    const auto line = nlohmann::json::parse(run.output);
    EXPECT_EQ(line.at("refused"), "needs QM_DRAG_DEMO=1 and 120 s with nobody at this Mac");
    // Only the type of idle_s is checked, since its value depends on how long the machine has sat
    // idle.
    EXPECT_TRUE(line.at("idle_s").is_number_integer());
    EXPECT_EQ(run.output.back(), '\n');
    // The first line end is also the last character, so the JSON object is the only line printed.
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "the only output";
}

}  // namespace
}  // namespace murmelo::test
