// The launched app's stale-grant wiring: a grant a fresh copy holds but this process cannot see
// takes the quiet restart rather than a dialog, live work holds that restart, and the stale-grant
// self-test discards its scratch suite through the app.
#include "tests/app/launch/LaunchFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "update/MurmeloLiveWork.h"

namespace murmelo::test {
namespace {

TEST_F(Launch, TheStaleGrantHooksAreSetAtLaunch) {
    launch();
    ASSERT_TRUE(QMPermissionWizard::liveWorkHold);
    ASSERT_TRUE(QMPermissionWizard::discardScratch);
    MurmeloLiveWork::reset();
    EXPECT_EQ(QMPermissionWizard::liveWorkHold(), std::nullopt);
    MurmeloLiveWork::noteCapturing(true);
    EXPECT_EQ(QMPermissionWizard::liveWorkHold(), std::optional<std::string>("a dictation is being captured"));
    MurmeloLiveWork::noteCapturing(false);

    // The placeholder declined without a word; the quiet restart names the unseen grant first.
    const auto product = QMPermissionWizard::product();
    const auto permissions = QMPermissionWizard::configuredPermissions();
    const std::string pane = QMPermissionProbes::Pane::accessibility();
    QMPermissionWizard::setConfigured(product, {QMPermission("accessibility", "Accessibility", "b", {}, "n", pane,
                                                             [] { return false; })});
    std::vector<std::string> lines;
    const auto onDecision = QMPermissionWizard::onDecision;
    QMPermissionWizard::onDecision = [&lines](const std::string& line) { lines.push_back(line); };
    const auto restart = QMPermissionWizard::restartThisProcess;
    QMPermissionWizard::restartThisProcess.reset();  // nothing may actually restart the test
    EXPECT_FALSE(QMPermissionWizard::restartForUnseen(pane));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "wizard: PERMISSION HELD BUT UNSEEN at Allow: a fresh copy holds accessibility; restarting "
                             "instead of showing macOS's dialog");
    QMPermissionWizard::restartThisProcess = restart;
    QMPermissionWizard::onDecision = onDecision;
    QMPermissionWizard::setConfigured(product, permissions);
}

}  // namespace
}  // namespace murmelo::test
