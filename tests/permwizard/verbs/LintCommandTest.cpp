// "--permission-lint": which branch the arguments choose, the copy findings and the record-file
// collision, the empty list, and the self-test battery with one self-test made to fail.
#include "app/MurmeloPermissionWizard.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permissions/QMPermissionSpecLint.h"
#include "permissions/QMPermissionState.h"
#include "permwizard/QMPermissionWizard.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace murmelo::test {
namespace {

// Writes a permissions.json under the test home whose shape differs from the one in
// ARecordOfOurOwnFormatIsNoCollision, so the lint reports the file as written by something else.
void writeForeignRecord() {
    std::filesystem::create_directories(home() + "/.murmelo");
    std::ofstream(home() + "/.murmelo/permissions.json") << R"({"version": 3, "grants": {"mic": true}})";
}

// Splits on newlines; getline drops each newline and adds no empty last entry when the text ends
// with one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Only the tail of the collision line is stored; the test puts "state-file-collision: " and the
// state file's URL in front of it.
const std::string kCollision =
    " is written by something other than this wizard, so the two erase each other's record every launch. Fix: set "
    "QMPermissionState.fileName = \"permissions-wizard.json\" before configure().";

class LintCommand : public testing::Test {
protected:
    // The app names its remote-desktop viewers at launch; the drag helper's self-test checks their skin.
    void SetUp() override { QMPermissionDragHelper::setRemoteDesktopBundleIDs({"com.example.remote", "com.example.view"}); }
    // Every process-wide setting a test may change is put back here: the viewer IDs, a disabled
    // lint rule, the wizard's configuration and the state file's process state, so no test sees
    // another's leftovers.
    void TearDown() override {
        QMPermissionDragHelper::setRemoteDesktopBundleIDs({});
        QMPermissionSpecLint::Seams::disableRule(std::nullopt);
        QMPermissionWizard::resetConfiguration();
        QMPermissionState::resetProcessState();
    }
    static void configureApp() {
        QMPermissionWizard::setConfigured(MurmeloPermissionWizard::product(), MurmeloPermissionWizard::permissions());
    }
    // Both streams are captured around runLintCLI, and its return value is the exit status: 0 when
    // all passes, 1 for findings or a failed self-test, 2 when nothing was measured.
    static int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = QMPermissionWizard::runLintCLI(args);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }
};

TEST_F(LintCommand, AnEmptyListIsNotMeasured) {
    std::string out, err;
    // Nothing is configured here, so the verb exits with 2, writes its reason to stderr and leaves
    // stdout empty.
    EXPECT_EQ(run({"--permission-lint"}, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "permission-lint: NOT MEASURED (configure() has not run, or this app declares no permissions)\n");
}

TEST_F(LintCommand, FindingsFollowTheCollisionLineInOrder) {
    auto list = MurmeloPermissionWizard::permissions();
    // Cutting the first permission to one bullet and blanking the second one's boundary each break
    // a copy rule; the assert below needs at least two findings so that their order is tested.
    list[0].bullets.resize(1);
    list[1].boundary = "";
    QMPermissionWizard::setConfigured(MurmeloPermissionWizard::product(), list);
    // The expected text is built from the linter's own findings, so this test pins the line format
    // and order rather than any rule's wording.
    const auto findings = QMPermissionSpecLint::check(list);
    ASSERT_GE(findings.size(), 2u);

    std::string out, err;
    EXPECT_EQ(run({"--permission-lint"}, out, err), 1);
    std::string expected;
    for (const auto& f : findings) expected += "[" + f.permissionID + "] " + f.rule + ": " + f.detail + "\n";
    EXPECT_EQ(out, expected);

    // Once a foreign record exists, its collision line comes first and the same findings follow;
    // the status stays 1.
    writeForeignRecord();
    EXPECT_EQ(run({"--permission-lint"}, out, err), 1);
    EXPECT_EQ(out, "state-file-collision: " + QMPermissionState::fileURL() + kCollision + "\n" + expected);
}

TEST_F(LintCommand, ARecordOfOurOwnFormatIsNoCollision) {
    configureApp();
    std::filesystem::create_directories(home() + "/.murmelo");
    // A record holding a "permissions" list is taken as this wizard's own format, so no collision
    // is reported and the status is 0.
    std::ofstream(home() + "/.murmelo/permissions.json") << R"({"permissions": [{"id": "microphone"}]})";
    std::string out, err;
    EXPECT_EQ(run({"--permission-lint"}, out, err), 0);
    EXPECT_EQ(out, "permission-lint: " + std::to_string(MurmeloPermissionWizard::permissions().size()) +
                       " permission(s) meet the bar\n");
}

// The summary lines of the five self-tests in their order; the drag companion's own runs the drag
// helper's first.
const char* const kSelftests[] = {"permission-lint selftest", "stale-grant selftest", "drag-helper selftest",
                                  "drag-companion adapter selftest", "permission survival selftest",
                                  "checklist selftest"};

// Keeps every output line that contains "selftest", in output order; these are the summary lines
// compared with kSelftests.
std::vector<std::string> summaries(const std::string& out) {
    std::vector<std::string> found;
    for (const auto& l : lines(out))
        if (l.find("selftest") != std::string::npos) found.push_back(l);
    return found;
}

TEST_F(LintCommand, AFailingSelftestFailsTheRunWhileTheOthersStillRun) {
    configureApp();
    std::string out, err;
    // With nothing switched off, the run exits 0 and prints six summaries, each starting with its
    // name from kSelftests in order and containing OK.
    ASSERT_EQ(run({"--selftest"}, out, err), 0) << out << err;
    auto found = summaries(out);
    ASSERT_EQ(found.size(), 6u) << out;
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(found[i].rfind(kSelftests[i], 0), 0u) << found[i];
        EXPECT_NE(found[i].find("OK"), std::string::npos) << found[i];
    }

    // A copy rule switched off lets a decoy through, so the first self-test fails; the rest still run.
    QMPermissionSpecLint::Seams::disableRule("three-bullets");
    // The failing self-test turns the status into 1, yet all six summaries still appear, and only
    // the first lacks OK.
    EXPECT_EQ(run({"--selftest"}, out, err), 1);
    found = summaries(out);
    ASSERT_EQ(found.size(), 6u) << out << err;
    EXPECT_EQ(found[0].find("OK"), std::string::npos) << found[0];
    for (size_t i = 1; i < 6; ++i) EXPECT_NE(found[i].find("OK"), std::string::npos) << found[i];
}

// The first rule that applies decides; the self-tests come before both demos.
TEST_F(LintCommand, TheSelftestFlagWinsOverTheDemos) {
    configureApp();
    std::string out, err;
    // All three flags are given, yet only the self-tests run: no drag-demo JSON with "refused"
    // appears and no lint summary line does.
    EXPECT_EQ(run({"--permission-lint", "--drag-demo", "--selftest"}, out, err), 0) << out;
    EXPECT_EQ(out.find("{\"refused\""), std::string::npos) << out;
    EXPECT_EQ(out.find("meet the bar"), std::string::npos) << out;
}

}  // namespace
}  // namespace murmelo::test
