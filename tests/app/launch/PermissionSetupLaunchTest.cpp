// The launched app's own permission setup: the launch configures the wizard with the app's list and
// starts the stale-grant poll, and a dictation or a meeting that finds a permission never asked about
// brings the wizard up for it.
#include "tests/app/launch/LaunchFixture.h"

#include "app/MurmeloPermissionWizard.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/Application.h"
#include "speech/DictationSupport.h"
#include "speech/SpeechHooks.h"

namespace murmelo::test {
namespace {

std::vector<std::string> ids(const std::vector<QMPermission>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

TEST_F(Launch, ThePermissionSetupIsConfiguredAtLaunchAndAnUndecidedMicrophoneOpensTheWizard) {
    MurmeloPermissionWizard::stopPollForTesting();
    QMPermissionWizard::resetConfiguration();
    platform::Defaults::standard().remove(MurmeloPermissionWizard::screenRowIntroducedKey);
    launch();
    ASSERT_TRUE(LaunchNeighbours::permissionSetupConfigure);
    ASSERT_TRUE(SpeechHooks::openWizardForUndecided);
    // The launch configured the wizard with the app's own list, wrote the one-time marker and started
    // the poll.
    EXPECT_EQ(QMPermissionWizard::product().slug, "murmelo");
    EXPECT_EQ(ids(QMPermissionWizard::configuredPermissions()), ids(MurmeloPermissionWizard::permissions()));
    EXPECT_TRUE(platform::Defaults::standard().boolean(MurmeloPermissionWizard::screenRowIntroducedKey).value_or(false));
    EXPECT_TRUE(MurmeloPermissionWizard::pollStarted());
    EXPECT_TRUE(QMPermissionWizard::freshProcessGrants.has_value());
    EXPECT_EQ(QMPermissionDragHelper::remoteDesktopBundleIDs(),
              (std::vector<std::string>{"com.norvane.ternwickdesktop", "com.norvane.ternwick"}));

    // The microphone was never asked about: the engine's check brings the wizard up, on the main loop.
    std::vector<bool> presented;
    const auto saved = QMPermissionWizard::presentWizard;
    QMPermissionWizard::presentWizard = [&presented](bool activate) { presented.push_back(activate); };
    ASSERT_EQ(platform::Privacy::state(platform::Privacy::microphone), platform::Privacy::State::notDetermined);
    EXPECT_FALSE(DictationSupport::microphoneOrWizard());
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(presented.size(), 1u);
    // Meeting notes ask for the screen row, which is offered again even after a skip.
    QMPermissionWizard::markSkipped("screen");
    SpeechHooks::openWizard("screen");
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(presented.size(), 2u);
    EXPECT_EQ(QMPermissionWizard::skippedIDs().count("screen"), 0u);
    QMPermissionWizard::presentWizard = saved;
    MurmeloPermissionWizard::stopPollForTesting();
}

}  // namespace
}  // namespace murmelo::test
