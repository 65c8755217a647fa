#pragma once
// The permission wizard after launch, on the virtual clock and the virtual desktop: three scripted
// permissions (microphone, accessibility with a switch that can read ticked, and optional screen
// recording), a scripted record of what was held last run, a login an hour ago, any launch counted
// as an app's, the application in the background, and every decision line with the virtual time it
// was written at.
#include "tests/permissions/PermissionsFixture.h"

#include "core/Brand.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/LoginRecords.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/UserAccount.h"

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace murmelo::test {

class WizardScenario : public PermissionsTest {
protected:
    using W = QMPermissionWizard;
    using Lines = std::vector<std::string>;

    std::map<std::string, bool> held{{"microphone", true}, {"accessibility", true}, {"screen", true}};
    std::map<std::string, bool> ticked{{"accessibility", false}};
    std::vector<std::pair<double, std::string>> timed;  // seconds after the test began, line
    double began = 0;
    std::string scratch;

    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Log::startCapture();
        platform::Clock::useVirtual();
        began = platform::Clock::now();
        platform::Screens::reset();
        auto& app = platform::Application::shared();
        app.setActivationPolicy(platform::ActivationPolicy::regular);
        app.resignActive();
        ::setenv("QM_WIZARD_ANY_LAUNCH", "1", 1);
        scratch = platform::Paths::temporaryDirectory() + "/wizard-launch";
        platform::Files::removeTree(scratch);
        platform::Files::makeDirs(scratch);
        QMPermissionState::fileURLOverride() = scratch + "/permissions.json";
        W::StaleRestarts::fileURLOverride = scratch + "/stale-grant-restarts.json";
        W::StaleRestarts::settlingNow = [] { return false; };
        loginAgo(3600);
        QMLossNotice::resetForTests();  // before configure, which connects the notice's click to the window
        W::configure(QMWizardProduct("Murmelo", "murmelo"), Brand::wizard(), permissions(), false);
        W::setPrior({}, "no record yet");
        W::onDecision = [this](const std::string& line) { timed.emplace_back(platform::Clock::now() - began, line); };
        W::RestartSurvival::store(W::RestartSurvival::Failures{});
        W::RestartSurvival::clearPending();
        qmStore().remove(W::midSetupRelaunchKey);
        qmStore().remove(W::skippedKey());
        QMLossNotice::setSurfaced({});
    }

    void TearDown() override {
        // Whatever a test left waiting (a settle pass, a fresh answer) runs out while its state lives.
        settleTasks();
        platform::Clock::advance(400);
        settleTasks();
        W::close();
        if (W::broughtForwardToken) platform::NotificationCenter::defaultCenter().removeObserver(*W::broughtForwardToken);
        W::broughtForwardToken.reset();
        platform::RunLoop::main().drainPosted();
        W::StaleRestarts::fileURLOverride.reset();
        W::StaleRestarts::settlingNow = [] { return W::StaleRestarts::duringLoginSettle(); };
        W::liveWorkHold = nullptr;
        QMPermissionState::fileURLOverride().reset();
        QMLossNotice::resetForTests();
        qmStore().remove(W::midSetupRelaunchKey);
        qmStore().remove(W::skippedKey());
        ::unsetenv("QM_WIZARD_ANY_LAUNCH");
        platform::Screens::reset();
        platform::Application::shared().resignActive();
        platform::Clock::useReal();
        platform::Files::removeTree(scratch);
        platform::Log::stopCapture();
        PermissionsTest::TearDown();
    }

    std::vector<QMPermission> permissions() {
        namespace Pane = QMPermissionProbes::Pane;
        const auto probe = [this](std::string id) { return QMPermission::Probe([this, id] { return held[id]; }); };
        QMPermission microphone("microphone", "Microphone", "Murmelo hears what you dictate.", {"Hears you while you hold the key.", "Turns speech into text on this Mac.", "Stops the moment you let go."},
                                "Never listens unless you hold the key.", Pane::microphone(), probe("microphone"));
        QMPermission accessibility("accessibility", "Accessibility", "Murmelo types where your cursor is.",
                                   {"Types into the app in front.", "Keeps your clipboard as it was.", "Hears the key you hold."}, "Never reads what you type yourself.",
                                   Pane::accessibility(), probe("accessibility"),
                                   QMPermission::Probe([this] { return ticked["accessibility"]; }));
        QMPermission screen("screen", "Screen & System Audio Recording", "Murmelo hears both sides of a call.",
                            {"Records a meeting's other side.", "Keeps notes beside the call.", "Takes pictures of shared slides."}, "Never records unless you start notes.",
                            Pane::screenRecording(), probe("screen"), std::nullopt, std::nullopt, true,
                            "Meeting notes hear only you.");
        return {microphone, accessibility, screen};
    }

    // A console login `seconds` ago; none at all when negative.
    static void loginAgo(double seconds) {
        namespace Records = platform::LoginRecords;
        if (seconds < 0) {
            Records::Script::setRecords({});
            return;
        }
        Records::Script::setRecords({Records::make(Records::userProcess, platform::UserAccount::loginName(), "console",
                                                   static_cast<int64_t>(platform::Clock::now() - seconds))});
    }

    // The background tasks' answers, back on the main loop.
    static void settleTasks() {
        for (int i = 0; i < 3; ++i) {
            platform::Task::waitAll();
            platform::RunLoop::main().drainPosted();
        }
    }

    // The launch: the decision asked for, then its settle delay.
    void launchDecision() {
        W::presentIfNeeded();
        platform::Clock::advance(W::defaultSettle);
        settleTasks();
    }

    Lines lines() const {
        Lines out;
        for (const auto& [at, line] : timed) out.push_back(line);
        return out;
    }
    // The lines that begin with `prefix`, each with its time.
    std::vector<std::pair<double, std::string>> linesBeginning(const std::string& prefix) const {
        std::vector<std::pair<double, std::string>> out;
        for (const auto& entry : timed)
            if (entry.second.rfind(prefix, 0) == 0) out.push_back(entry);
        return out;
    }

    // Every window record titled as the wizard's.
    static std::vector<platform::AppWindow*> wizardWindows() {
        std::vector<platform::AppWindow*> out;
        for (auto* w : platform::AppWindows::all())
            if (w->title() == "Murmelo Permissions") out.push_back(w);
        return out;
    }
    static bool appActive() { return platform::Application::shared().isActive(); }
};

}  // namespace murmelo::test
