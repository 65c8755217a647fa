// The wizard's launch rules: process kinds, the skipped set, the lookups on the configured list,
// settle and presentation.
#include "PermissionsFixture.h"

#include "core/CaptureDefaults.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Defaults.h"
#include "tests/support/CaseName.h"

using namespace murmelo;
using murmelo::test::PermissionsTest;
namespace Pane = murmelo::QMPermissionProbes::Pane;
using W = murmelo::QMPermissionWizard;

namespace {

// Before any setConfigured call the wizard holds the "App" product with no headline, an empty
// configured list, no prior grants or record reason, both process flags false, the settle timings
// 60, 180 and 600 seconds and five build-folder markers; lookups on the empty list find nothing.
TEST_F(PermissionsTest, BeforeConfigureTheProductIsAppAndNothingIsConfigured) {
    EXPECT_EQ(W::product().name, "App");
    EXPECT_EQ(W::product().slug, "app");
    EXPECT_FALSE(W::product().headline);
    EXPECT_TRUE(W::configuredPermissions().empty());
    EXPECT_TRUE(W::priorGranted().empty());
    EXPECT_TRUE(W::priorRecordReason().empty());
    EXPECT_FALSE(W::freshProcessGrants);
    EXPECT_FALSE(W::restartThisProcess);
    EXPECT_EQ(W::regrantSettleSeconds, 60);
    EXPECT_EQ(W::loginSettleSeconds, 180);
    EXPECT_EQ(W::loginUptimeSeconds, 600);
    EXPECT_EQ(W::toolRunBuildFolders,
              (std::vector<std::string>{"/build.noindex/", "/.build/", "/DerivedData/", "/build/", "/dist/"}));
    EXPECT_EQ(W::permissionID(Pane::microphone()), std::nullopt);
    EXPECT_TRUE(W::permissionTitles({"microphone"}).empty());
}

// One row of the tool-run table: the full argument vector including the program path, the bundle
// path, and the expected isToolRun result; name becomes the case label through ByName.
struct ToolRunRow {
    std::string name;
    std::vector<std::string> arguments;
    std::string bundlePath;
    bool toolRun;
};
// Parameterised fixture over ToolRunRow; every row in the instantiation below runs the single
// check.
class ToolRun : public testing::TestWithParam<ToolRunRow> {};

// Calls the two-argument isToolRun directly, so the rows do not depend on the process's real
// arguments or bundle.
TEST_P(ToolRun, DashArgumentsAndBuildFoldersMakeAToolRun) {
    const auto& row = GetParam();
    EXPECT_EQ(W::isToolRun(row.arguments, row.bundlePath), row.toolRun);
}

// Installed, mounted and downloaded bundles are not tool runs; a "--" argument after the program
// path or any of the five build-folder markers makes one, while a single-dash argument, a folder
// name that only starts with "build" and an empty argument list do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRun,
    testing::Values(
        ToolRunRow{"installed_bare", {"/Applications/App.app/Contents/MacOS/App"}, "/Applications/App.app", false},
        ToolRunRow{"mounted_volume", {"x"}, "/Volumes/App/App.app", false},
        ToolRunRow{"downloads", {"x"}, "/Users/me/Downloads/App.app", false},
        ToolRunRow{"dash_argument", {"x", "--selftest"}, "/Applications/App.app", true},
        // Only arguments after the program path count.
        ToolRunRow{"dash_program_path", {"--odd-name"}, "/Applications/App.app", false},
        ToolRunRow{"single_dash", {"x", "-psn_0_1"}, "/Applications/App.app", false},
        ToolRunRow{"build_noindex", {"x"}, "/src/build.noindex/App.app", true},
        ToolRunRow{"package_build", {"x"}, "/src/.build/out/Products/Debug", true},
        ToolRunRow{"derived_data", {"x"}, "/Users/me/Library/Developer/Xcode/DerivedData/App/App.app", true},
        ToolRunRow{"build", {"x"}, "/src/repo/build/App.app", true},
        ToolRunRow{"dist", {"x"}, "/src/repo/dist/App.app", true},
        // Markers are folder names: a folder merely starting with "build" is no build folder.
        ToolRunRow{"builds_folder", {"x"}, "/Users/me/builds/App.app", false},
        ToolRunRow{"no_arguments", {}, "/Applications/App.app", false}),
    murmelo::test::ByName());

// The argument-free isToolRun and isCLIQuestion read the scripted arguments and bundle path:
// "--permission-check" makes both true, and a bundle under a "/build/" folder makes a tool run
// even with a bare program name.
TEST_F(PermissionsTest, TheProcessFormsReadTheProcessArgumentsAndBundlePath) {
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo"});
    EXPECT_FALSE(W::isToolRun());
    EXPECT_FALSE(W::isCLIQuestion());
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo", "--permission-check"});
    EXPECT_TRUE(W::isToolRun());
    EXPECT_TRUE(W::isCLIQuestion());
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"murmelo"});
    platform::Bundle::setBundlePath("/src/murmelo/build/Murmelo.app");
    EXPECT_TRUE(W::isToolRun());
}

// Only exact, case-sensitive matches of the four flags count, in any position of the vector; a
// value suffix, other letter case, another dash flag or an empty vector is no question.
TEST(CLIQuestion, OnlyTheFourFlagsExactly) {
    for (const char* flag : {"--permission-lint", "--permission-check", "--permission-windowshot",
                             "--permission-repair-legacy"}) {
        EXPECT_TRUE(W::isCLIQuestion({"murmelo", flag})) << flag;
        EXPECT_TRUE(W::isCLIQuestion({flag})) << flag;  // the first argument counts too
    }
    EXPECT_FALSE(W::isCLIQuestion({"murmelo", "--permission-lint=1"}));
    EXPECT_FALSE(W::isCLIQuestion({"murmelo", "--Permission-Lint"}));
    EXPECT_FALSE(W::isCLIQuestion({"murmelo", "--selftest"}));
    EXPECT_FALSE(W::isCLIQuestion({}));
}

// launchedAsApp takes the bundle path, the parent process ID and an environment map: a path ending
// in ".app" with parent 1 counts, but a trailing slash or any other parent does not;
// QM_WIZARD_ANY_LAUNCH set to exactly "1" overrides both checks, while "true" or "1 " does not.
TEST(LaunchedAsApp, TheSystemLaunchesAppsWithParentOne) {
    const std::map<std::string, std::string> none;
    EXPECT_TRUE(W::launchedAsApp("/Applications/X.app", 1, none));
    EXPECT_FALSE(W::launchedAsApp("/src/.build/out/Products/Debug", 1, none));  // no ".app"
    EXPECT_FALSE(W::launchedAsApp("/Applications/X.app", 4242, none));          // from a shell
    EXPECT_TRUE(W::launchedAsApp("/Applications/X.app", 4242, {{"QM_WIZARD_ANY_LAUNCH", "1"}}));
    EXPECT_TRUE(W::launchedAsApp("/src/.build/out/Products/Debug", 4242, {{"QM_WIZARD_ANY_LAUNCH", "1"}}));
    EXPECT_FALSE(W::launchedAsApp("/Applications/X.app", 4242, {{"QM_WIZARD_ANY_LAUNCH", "true"}}));
    EXPECT_FALSE(W::launchedAsApp("/Applications/X.app", 4242, {{"QM_WIZARD_ANY_LAUNCH", "1 "}}));
    EXPECT_FALSE(W::launchedAsApp("/Applications/X.app/", 1, none));
}

// Unscripted, parentProcessIdentifier returns the real getppid(); after
// Script::setParentProcessIdentifier(1) it returns the scripted value instead.
TEST_F(PermissionsTest, TheParentProcessIsReadAndScriptable) {
    EXPECT_EQ(platform::ProcessInfo::parentProcessIdentifier(), ::getppid());
    platform::ProcessInfo::Script::setParentProcessIdentifier(1);
    EXPECT_EQ(platform::ProcessInfo::parentProcessIdentifier(), 1);
}

// ---- the skipped set ----

TEST_F(PermissionsTest, SkippedIDsReadTheStringArrayUnderTheProductsKey) {
    // The skip key is "QMPermissionWizard.skipped." followed by the configured product's slug, so
    // a product must be configured before the key is read.
    W::setConfigured(QMWizardProduct("Murmelo", "murmelo"), {});
    EXPECT_EQ(W::skippedKey(), "QMPermissionWizard.skipped.murmelo");
    EXPECT_TRUE(W::skippedIDs().empty());  // no key
    // The stored array holds "screen" twice; skippedIDs returns a std::set, so the duplicate
    // collapses.
    qmStore().set(W::skippedKey(), platform::DefaultsValue::array({"screen", "microphone", "screen"}));
    EXPECT_EQ(W::skippedIDs(), (std::set<std::string>{"microphone", "screen"}));
    // Anything but an array of texts reads empty, as the Mac's string-array read does.
    qmStore().setString(W::skippedKey(), "screen");
    // A plain string under the key reads as no skips.
    EXPECT_TRUE(W::skippedIDs().empty());
    qmStore().set(W::skippedKey(), platform::DefaultsValue::array({"screen", 3}));
    // A single non-string element empties the whole result; the string elements are not kept.
    EXPECT_TRUE(W::skippedIDs().empty());
    qmStore().set(W::skippedKey(), platform::DefaultsValue::array(nlohmann::json::array({{"screen"}})));
    // A nested array element likewise reads empty.
    EXPECT_TRUE(W::skippedIDs().empty());
    // Another product's skips are its own.
    qmStore().set(W::skippedKey(), platform::DefaultsValue::array({"screen"}));
    // Reconfiguring with slug "other" changes skippedKey, so the entry written under the murmelo
    // key is no longer seen.
    W::setConfigured(QMWizardProduct("Other", "other"), {});
    EXPECT_TRUE(W::skippedIDs().empty());
}

// Compared by address: qmStore and captureDefaults must return the same object.
TEST_F(PermissionsTest, TheStoreIsTheCaptureSuiteWhenNamed) {
    EXPECT_EQ(&qmStore(), &captureDefaults());
}

// ---- lookups ----

TEST_F(PermissionsTest, PaneAndTitleLookupsFollowTheConfiguredOrder) {
    // Only ID, title and pane link vary between the permissions built here; the remaining
    // arguments are fixed and the check callable always returns true.
    auto make = [](std::string id, std::string title, std::string url) {
        return QMPermission(id, title, "b", {"1", "2", "3"}, "never", url, [] { return true; });
    };
    // Two permissions share the microphone pane link, so permissionID has to choose by list order.
    W::setConfigured(QMWizardProduct("Murmelo", "murmelo"),
                     {make("screen", "Screen", Pane::screenRecording()), make("microphone", "Microphone", Pane::microphone()),
                      make("mic2", "Second microphone", Pane::microphone())});
    EXPECT_EQ(W::permissionID(Pane::microphone()), "microphone");  // the first holder of the link
    EXPECT_EQ(W::permissionID(Pane::camera()), std::nullopt);
    // The link must match exactly: a trailing slash finds nothing.
    EXPECT_EQ(W::permissionID(Pane::microphone() + "/"), std::nullopt);
    // Titles come out in configured-list order, not request order, and unknown IDs are dropped:
    // asking for microphone, screen, nothing gives Screen, Microphone.
    EXPECT_EQ(W::permissionTitles({"microphone", "screen", "nothing"}),
              (std::vector<std::string>{"Screen", "Microphone"}));
    EXPECT_TRUE(W::permissionTitles({}).empty());
}

// ---- settle ----

struct SettleRow {
    std::string name;
    std::vector<std::string> outstanding;
    std::set<std::string> previously;
    // The expected result of shouldSettleBeforePresenting for the row.
    bool settles;
};
class Settle : public testing::TestWithParam<SettleRow> {};

// Settling requires at least one outstanding ID and every one of them in the previously-held set;
// an empty outstanding list gives false, and extra held IDs such as "x" make no difference.
TEST_P(Settle, OnlyWhenAllOutstandingWereHeldBefore) {
    EXPECT_EQ(W::shouldSettleBeforePresenting(GetParam().outstanding, GetParam().previously), GetParam().settles);
}

INSTANTIATE_TEST_SUITE_P(Cases, Settle,
                         testing::Values(SettleRow{"held_before", {"screen"}, {"screen"}, true},
                                         SettleRow{"never_held", {"screen"}, {}, false},
                                         SettleRow{"one_never_held", {"screen", "microphone"}, {"screen"}, false},
                                         SettleRow{"nothing_outstanding", {}, {"screen"}, false},
                                         SettleRow{"both_held", {"screen", "microphone"}, {"screen", "microphone", "x"}, true}),
                         murmelo::test::ByName());

// Arguments below loginUptimeSeconds (600) give the larger of loginSettleSeconds and
// regrantSettleSeconds, so 599.9 gives 180; from 600 on only regrantSettleSeconds counts, giving
// 60.
TEST_F(PermissionsTest, SettleWindowAndRecheckDelay) {
    EXPECT_EQ(W::settleWindow(120), 180);
    EXPECT_EQ(W::settleWindow(599.9), 180);
    EXPECT_EQ(W::settleWindow(600), 60);
    EXPECT_EQ(W::settleWindow(3600), 60);
    // The larger of the two inside the login window.
    W::regrantSettleSeconds = 300;
    EXPECT_EQ(W::settleWindow(120), 300);
    EXPECT_EQ(W::settleWindow(3600), 300);
    // The field is static and shared, so the default 60 is put back for the recheck checks and
    // later tests.
    W::regrantSettleSeconds = 60;
    // Arguments below 15 give a 0.5 second recheck delay; 15 and above give 5.
    EXPECT_EQ(W::settleRecheckDelay(0), 0.5);
    EXPECT_EQ(W::settleRecheckDelay(14.9), 0.5);
    EXPECT_EQ(W::settleRecheckDelay(15), 5);
    EXPECT_EQ(W::settleRecheckDelay(400), 5);
}

// presentation(true) activates and presentation(false) fronts without focus; launchPresentation
// waits until brought forward only when both flags are false and presents now otherwise.
TEST(Presentation, BackgroundLaunchesStayQuietUntilBroughtForward) {
    EXPECT_EQ(W::presentation(true), W::Presentation::activate);
    EXPECT_EQ(W::presentation(false), W::Presentation::frontWithoutFocus);
    EXPECT_EQ(W::launchPresentation(false, false), W::LaunchPresentation::whenBroughtForward);
    EXPECT_EQ(W::launchPresentation(true, false), W::LaunchPresentation::now);
    EXPECT_EQ(W::launchPresentation(false, true), W::LaunchPresentation::now);
    EXPECT_EQ(W::launchPresentation(true, true), W::LaunchPresentation::now);
}

}  // namespace
