#pragma once
// Every screen test starts from the same machine: the virtual clock, the wizard configured for
// Murmelo with the standard brand, no fresh-copy hook, no relaunch marks, no other copies of the app,
// nothing cleared by the legacy repair, System Settings not running, the relauncher started as a
// harmless tool and quitting counted instead of done.
#include "permscreens/PermissionScreen.h"
#include "permissions/QMBundleTwins.h"
#include "permscreens/QMDragCompanion.h"
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "tests/permissions/PermissionsFixture.h"

#include "core/Brand.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace murmelo::test {

namespace Pane = QMPermissionProbes::Pane;

// The readings and staged flags a screen is built with.
struct Staged {
    bool granted = false, dead = false, asked = false, relaunched = false, legacy = false, flat = false;
    long long index = 0, total = 1;
};

class ScreensTest : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        // The running copy is the installed app: no other name to look for in the lists.
        platform::Bundle::setBundlePath("/Applications/Murmelo.app");
        platform::Clock::useVirtual();
        platform::URLOpener::reset();
        platform::Privacy::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::AccessibilityDisplay::reset();
        QMBundleTwins::resetAllForTesting();
        QMLegacyIdentityRepair::resetRunForTesting();
        QMSystemSettingsRefresh::resetForTesting();
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        QMPermissionWizard::configure({"Murmelo", "murmelo"}, Brand::wizard(), {}, false);
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
        QMPermissionWizard::successorShell = "/bin/true";
        QMPermissionWizard::terminateApp = [this] { ++quits; };
        for (const char* id : {"mic", "accessibility", "screen", "disk"}) QMPermissionWizard::clearRelaunchAttempted(id);
    }
    void TearDown() override {
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        QMDragCompanion::shared().hide();
        QMDragCompanion::shared().reset();
        QMPermissionWizard::freshProcessGrants.reset();
        QMPermissionWizard::restartThisProcess.reset();
        QMPermissionWizard::successorShell = "/bin/sh";
        QMPermissionWizard::terminateApp = [] { platform::Application::shared().terminate(); };
        for (const char* id : {"mic", "accessibility", "screen", "disk"}) QMPermissionWizard::clearRelaunchAttempted(id);
        QMLegacyIdentityRepair::resetRunForTesting();
        QMSystemSettingsRefresh::resetForTesting();
        QMBundleTwins::resetAllForTesting();
        platform::AccessibilityDisplay::reset();
        platform::Privacy::Script::reset();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::URLOpener::reset();
        platform::Clock::useReal();
        PermissionsTest::TearDown();
    }

    static QMResolvedBrand brand(bool dark = false) { return QMResolvedBrand(Brand::wizard(), dark); }
    static QMWizardProduct murmelo() { return {"Murmelo", "murmelo"}; }

    // A plain permission of `url`; texts short and distinct.
    static QMPermission plain(const std::string& id, const std::string& title, const std::string& url,
                              bool optional = false) {
        return QMPermission(id, title, title + " benefit.", {title + " bullet one.", title + " bullet two."},
                            title + " boundary.", url, [] { return false; }, std::nullopt, std::nullopt, optional);
    }
    static QMPermission mic() { return plain("mic", "Microphone", Pane::microphone()); }

    PermissionScreen screen(QMPermission p, Staged s = Staged(), QMWizardProduct product = murmelo(), bool dark = false) {
        return PermissionScreen(brand(dark), dark, std::move(product), std::move(p), s.index, s.total, s.granted, s.dead,
                                s.asked, s.relaunched, s.legacy, s.flat, [this] { ++skips; }, [this] { ++continues; });
    }

    int quits = 0, skips = 0, continues = 0;
};

}  // namespace murmelo::test
