// "--permission-lint": the wizard's one command-line entry for checking itself without a window. It
// runs the self-test battery, starts one of the two demos, or lints the configured permissions' copy
// and warns when the record file is shared with another writer.
#include "permscreens/QMDragCompanion.h"
#include "permissions/QMPermissionSpecLint.h"
#include "permissions/QMPermissionState.h"
#include "permwizard/QMPermissionWizard.h"
#include "permissions/QMSurvivalCore.h"

#include "platform/Task.h"

#include <algorithm>
#include <iostream>

namespace murmelo {

namespace {
bool contains(const std::vector<std::string>& args, const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

void printLine(const std::string& line) { std::cout << line << "\n" << std::flush; }
}  // namespace

std::function<void(int status)> QMPermissionWizard::exitProcess = [](int status) {
    const bool settled = platform::Task::settleForExit();
    platform::Task::endProcess(status, settled);
};

int QMPermissionWizard::runLintCLI(const std::vector<std::string>& args) {
    if (contains(args, "--selftest")) {
        // Every self-test runs whatever the ones before it gave, so one run shows every failure.
        bool passed = QMPermissionSpecLint::selftest();
        passed = staleSelftest() && passed;
        passed = QMDragCompanion::selftest() && passed;
        passed = QMSurvivalCore::selftest() && passed;
        passed = checklistSelftest() && passed;
        return passed ? 0 : 1;
    }
    if (contains(args, "--checklist-demo")) return runChecklistDemo(args);
    if (contains(args, "--drag-demo")) {
        const auto at = std::find(args.begin(), args.end(), "--drag-demo");
        const std::string pane = at + 1 != args.end() ? *(at + 1) : "accessibility";
        return runDragDemo(pane, args);
    }

    const auto& permissions = configuredPermissions();
    if (permissions.empty()) {
        std::cerr << "permission-lint: NOT MEASURED (configure() has not run, or this app declares no permissions)\n"
                  << std::flush;
        return 2;
    }
    const auto findings = QMPermissionSpecLint::check(permissions);
    const bool collision = QMPermissionState::defaultFileHeldByAnotherWriter();
    if (collision)
        printLine("state-file-collision: " + QMPermissionState::fileURL() +
                  " is written by something other than this wizard, so the two erase each other's record every "
                  "launch. Fix: set QMPermissionState.fileName = \"permissions-wizard.json\" before configure().");
    if (findings.empty() && !collision) {
        printLine("permission-lint: " + std::to_string(permissions.size()) + " permission(s) meet the bar");
        return 0;
    }
    for (const auto& f : findings) printLine("[" + f.permissionID + "] " + f.rule + ": " + f.detail);
    return 1;
}

}  // namespace murmelo
