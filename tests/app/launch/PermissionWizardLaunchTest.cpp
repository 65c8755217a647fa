// The permission wizard in the launched app: the launch asks it whether to open, the menu's
// "Permissions…" action and the loss notice's click open its window with focus, and the launch's
// all-granted reading follows the wizard's configured list. Started from a shell, it says once why
// it stays shut.
#include "tests/app/launch/AppProcess.h"
#include "tests/app/launch/LaunchFixture.h"

#include "app/MenuNeighbours.h"
#include "permissions/QMLossNotice.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Menu.h"
#include "platform/UserNotifications.h"

#include <string>
#include <unistd.h>

namespace murmelo::test {
namespace {

std::vector<platform::AppWindow*> wizardWindows() {
    std::vector<platform::AppWindow*> out;
    for (auto* w : platform::AppWindows::all())
        if (w->title() == "Murmelo Permissions" && w->isVisible()) out.push_back(w);
    return out;
}

class WizardLaunch : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        platform::Application::shared().resignActive();
    }
    void TearDown() override {
        QMPermissionWizard::close();
        platform::RunLoop::main().drainPosted();
        ::unsetenv("QM_WIZARD_ANY_LAUNCH");
        platform::Application::shared().resignActive();
        Launch::TearDown();
    }
};

TEST_F(WizardLaunch, TheLaunchAsksTheWizardWhichOpensForWhatIsMissingOnceTheAppIsActive) {
    // The launch's own hook, not the fixture's recorder.
    LaunchNeighbours::permissionWizardPresentIfNeeded = nullptr;
    ::setenv("QM_WIZARD_ANY_LAUNCH", "1", 1);
    launch();
    ASSERT_TRUE(LaunchNeighbours::permissionWizardPresentIfNeeded);
    QMPermissionWizard::freshProcessGrants.reset();  // no child copy of the test program
    EXPECT_TRUE(wizardWindows().empty()) << "the decision waits its settle delay";
    platform::Application::shared().becomeActive();
    platform::Clock::advance(QMPermissionWizard::defaultSettle);
    platform::RunLoop::main().drainPosted();
    // Nothing was granted in this scratch home: the microphone leads what the window asks for.
    const auto presenting = consoleWith("QMPermissionWizard: wizard: presenting for microphone");
    EXPECT_EQ(presenting.size(), 1u);
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());
}

TEST_F(WizardLaunch, ThePermissionsActionAndTheLossNoticesClickOpenTheWindowWithFocus) {
    launch();
    ASSERT_TRUE(MenuNeighbours::permissionWizardPresent);
    auto item = platform::MenuItem::make("Permissions\u2026", "openPermissions");
    EXPECT_TRUE(app->perform("openPermissions", *item));
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());
    EXPECT_TRUE(platform::Application::shared().isActive());
    // Again: the same window comes forward.
    platform::AppWindow* first = wizardWindows().front();
    EXPECT_TRUE(app->perform("openPermissions", *item));
    EXPECT_EQ(wizardWindows(), std::vector<platform::AppWindow*>{first});

    QMPermissionWizard::close();
    platform::RunLoop::main().drainPosted();
    platform::Application::shared().resignActive();
    platform::UserNotifications::Response click;
    click.request.identifier = QMLossNotice::requestID;
    EXPECT_TRUE(QMLossNotice::handle(click));
    platform::RunLoop::main().drainPosted();
    ASSERT_EQ(wizardWindows().size(), 1u);
    EXPECT_TRUE(wizardWindows().front()->isKey());

    // A restart given up on presents it too.
    QMPermissionWizard::close();
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(QMPermissionWizard::restartOrPresent({"microphone"}, std::nullopt, true));
    EXPECT_EQ(wizardWindows().size(), 1u);
}

TEST_F(WizardLaunch, AllGrantedFollowsTheConfiguredProbesOnceTheListIsConfigured) {
    // Before the wizard holds a list: the three services every dictation needs.
    QMPermissionWizard::resetConfiguration();
    grantAll();
    EXPECT_TRUE(LaunchNeighbours::allGranted());
    platform::Privacy::Script::set(platform::Privacy::microphone, platform::Privacy::State::denied);
    EXPECT_FALSE(LaunchNeighbours::allGranted());

    launch();
    ASSERT_FALSE(QMPermissionWizard::configuredPermissions().empty());
    const auto product = QMPermissionWizard::product();
    const auto list = QMPermissionWizard::configuredPermissions();
    bool required = true, optional = false;
    const auto entry = [](std::string id, bool* reading, bool isOptional) {
        return QMPermission(id, id, "b", {}, "n", "x-apple.systempreferences:" + id, [reading] { return *reading; },
                            std::nullopt, std::nullopt, isOptional);
    };
    QMPermissionWizard::setConfigured(product, {entry("required", &required, false), entry("optional", &optional, true)});
    // The microphone service is still denied: the configured probes decide, an optional one never blocks.
    EXPECT_TRUE(LaunchNeighbours::allGranted());
    required = false;
    grantAll();
    EXPECT_FALSE(LaunchNeighbours::allGranted());
    QMPermissionWizard::setConfigured(product, list);
}

TEST(WizardProcess, MurmeloStartedFromAShellSaysOnceWhyTheWizardStaysShut) {
    AppProcess app("wizard-from-shell");
    const std::string line = "QMPermissionWizard: wizard: not opened: this copy was not started as an app (parent pid " +
                             std::to_string(getpid()) + ", ";
    ASSERT_TRUE(app.waitFor(line, 120)) << app.output();
    // Nothing was scheduled, so nothing more can be decided before the app ends.
    EXPECT_EQ(app.terminate(), 0);
    EXPECT_EQ(app.count("QMPermissionWizard: wizard: "), 1) << app.output();
    EXPECT_EQ(app.count("wizard: presenting for "), 0);
}

}  // namespace
}  // namespace murmelo::test
