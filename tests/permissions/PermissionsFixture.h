#pragma once
// Every permission test starts from the same machine: macOS 26, our own bundle with its default
// facts, no arguments or parent scripted, the wizard unconfigured, rows allowed to grow, no style
// chosen anywhere.
#include "permscreens/QMChecklistFit.h"
#include "permissions/QMPermissionState.h"
#include "permissions/QMPermission.h"
#include "permissions/QMPermissionSpecLint.h"
#include "permwizard/QMPermissionWizard.h"
#include "permissions/QMWizardStyle.h"
#include "platform/Bundle.h"
#include "platform/LoginRecords.h"
#include "platform/ProcessInfo.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace murmelo::test {

class PermissionsTest : public testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }
    static void restore() {
        platform::System::setOSVersion({26, 0, 0});
        platform::Bundle::resetToDefaults();
        platform::ProcessInfo::Script::setArguments(std::nullopt);
        platform::ProcessInfo::Script::setParentProcessIdentifier(std::nullopt);
        QMPermissionWizard::resetConfiguration();
        QMPermissionWizard::connectScreens();  // the screens reach the controller, as in the app
        QMPermissionWizard::regrantSettleSeconds = 60;
        QMPermissionWizard::loginSettleSeconds = 180;
        QMPermissionWizard::loginUptimeSeconds = 600;
        QMChecklistFit::setGrowRows(true);
        QMWizardStyles::setAppPreference(std::nullopt);
        QMPermissionSpecLint::Seams::disableRule(std::nullopt);
        QMPermissionState::resetProcessState();
        platform::LoginRecords::Script::reset();
        platform::System::setHardwareModel(defaultHardwareModel());
        ::unsetenv(QMWizardStyles::environmentVariable);
        ::unsetenv("DROVEMARK_CAPTURE_DEFAULTS_SUITE");
    }

    static const std::string& defaultHardwareModel() {
        static const std::string model = platform::System::hardwareModel();
        return model;
    }

    // An entry for `url` whose texts all hold the word "Accessibility".
    static QMPermission entry(const std::string& url, std::string id = "accessibility") {
        return QMPermission(id, "Accessibility", "Accessibility lets it type for you.",
                            {"Opens the Accessibility list.", "Accessibility's switch", "uses accessibility features"},
                            "Only types where you ask, never reads Accessibility data.", url, [] { return true; },
                            std::nullopt, std::nullopt, true, "Without Accessibility nothing is typed.",
                            {"Murmelo Accessibility helper"}, "Tick Accessibility for both rows.", true,
                            "Accessibility-dialog");
    }
};

}  // namespace murmelo::test
