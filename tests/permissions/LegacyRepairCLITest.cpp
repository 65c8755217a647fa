// The repair's command line and its self-test, against the in-tree tool stand-ins when a case places
// them: exit codes, the head line, the plan lines and the count, the self-test's live arm.
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/Tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace murmelo {
namespace {

using nlohmann::json;
using Repair = QMLegacyIdentityRepair;
namespace Pane = QMPermissionProbes::Pane;
namespace Tools = platform::Tools;

// Fixture for runCLI and identitySelftest: each test compares exit codes and the exact printed
// text.
class LegacyRepairCLITest : public test::PermissionsTest {
protected:
    // Same preparation as the apply tests: a fresh lsregister lookup and the virtual clock.
    void SetUp() override {
        PermissionsTest::SetUp();
        Repair::resetLsregisterPathForTesting();
        platform::Clock::useVirtual();
    }
    void TearDown() override {
        Repair::resetLsregisterPathForTesting();
        PermissionsTest::TearDown();
    }
    // Symlinks all three tool paths to MURMELO_MACTOOLS. Without this call, no tool exists and the
    // live arms report NOT MEASURED.
    static void placeTools() {
        for (const char* mac : {Tools::kLsregister, Tools::kTccutil, Tools::kCodesign}) {
            const std::string at = platform::Paths::system(mac);
            platform::Files::makeDirs(platform::Paths::parent(at));
            ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
        }
    }
    // Configures a product with the given legacy ids, one owned folder at ~/Applications with the
    // rename disposition, and a single Screen Recording entry. Its probe returns screenOn, which
    // defaults to off.
    static void configure(std::vector<std::string> legacy, bool screenOn = false) {
        QMWizardProduct product("Murmelo", "murmelo", std::nullopt, std::nullopt, std::nullopt, std::move(legacy),
                                {{"~/Applications", QMOwnedBundleFolder::Disposition::rename}});
        QMPermissionWizard::setConfigured(product, {entry(Pane::screenRecording(), "screen").replacingProbe([screenOn] { return screenOn; })});
    }
    // Captures everything runCLI prints to stdout and returns it with the exit code, so tests can
    // compare both as one pair.
    static std::pair<int, std::string> cli(const std::vector<std::string>& args) {
        testing::internal::CaptureStdout();
        const int code = Repair::runCLI(args);
        return {code, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(LegacyRepairCLITest, ExitCodesForWhatCannotBeMeasuredOrIsMisused) {
    // Before configure() has run, a dry run cannot be measured: it exits 2 and prints the reason.
    EXPECT_EQ(cli({"--permission-repair-legacy", "--dry-run"}),
              (std::pair<int, std::string>{2, "legacy repair: NOT MEASURED (configure() has not run)\n"}));
    configure({"com.example.old"});
    const std::string usage = "usage: --permission-repair-legacy --dry-run | --apply | --selftest\n";
    // No verb, or two exclusive verbs, gives the usage line with exit 2. --selftest is the
    // exception, as a later test shows.
    EXPECT_EQ(cli({"--permission-repair-legacy"}), (std::pair<int, std::string>{2, usage}));
    EXPECT_EQ(cli({"--permission-repair-legacy", "--dry-run", "--apply"}), (std::pair<int, std::string>{2, usage}));
}

TEST_F(LegacyRepairCLITest, ADryRunWithoutLsregisterPrintsItsPlanAndChangesNothing) {
    configure({"com.example.old"});
    const auto [code, out] = cli({"--permission-repair-legacy", "--dry-run"});
    EXPECT_EQ(code, 0);
    // The owned path is resolved from "~/Applications", so the expected text matches whatever home
    // the fixture sets.
    const std::string owned = QMOwnedBundleFolder{"~/Applications", QMOwnedBundleFolder::Disposition::rename}.resolvedPath();
    // The dump reads NOT READ because no lsregister is placed. With no copy registered, the legacy
    // id goes through a stub, the own Screen Recording reset is left to run time, and the count is
    // 0.
    EXPECT_EQ(out, "legacy repair (dry run, nothing changed): own id com.norvane.murmelo; legacy ids: com.example.old; "
                   "LaunchServices dump: NOT READ; owned folders: " + owned + " (rename)\n"
                   "  reset ScreenCapture for legacy id com.example.old (no copy registered: via a stub bundle)\n"
                   "  note: own Screen Recording reset decided at run time: only when it reads off here and in a fresh process\n"
                   "  0 copies found\n");
    // A dry run does not mark any stub done.
    EXPECT_TRUE(Repair::stubDone("murmelo").empty());
}

TEST_F(LegacyRepairCLITest, AnApplyRunResetsARegisteredEarlierIdentityAndItsOwnOffGrant) {
    placeTools();
    const std::string copy = platform::Paths::home() + "/Old/Murmelo Old.app";
    platform::Files::makeDirs(copy + "/Contents", 0755);
    platform::Files::atomicWrite(copy + "/Contents/Info.plist",
                                 platform::PropertyList::serialize(json{{"CFBundleIdentifier", "com.example.old"}}, false), 0644);
    platform::LaunchServices::registerBundle(copy);
    // A copy of the app under its own id is installed and registered as well.
    platform::LaunchServices::registerBundle(platform::InstalledApps::install("com.norvane.murmelo", "Murmelo"));
    platform::Privacy::Script::set("ScreenCapture", platform::Privacy::State::granted, "com.example.old");
    configure({"com.example.old"});
    // screenOn keeps its default of off, which leads to the own reset line checked below.
    const auto [code, out] = cli({"--permission-repair-legacy", "--apply"});
    EXPECT_EQ(code, 0);
    // The dump is read now that lsregister is placed.
    EXPECT_NE(out.find("; LaunchServices dump: read;"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  reset ScreenCapture for legacy id com.example.old\n"), std::string::npos) << out;
    // The count reads "1 copy", where the dry run above read "0 copies".
    EXPECT_NE(out.find("\n  1 copy found\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  legacy repair: reset ScreenCapture for com.example.old: ok\n"), std::string::npos) << out;
    // Action lines are printed two spaces in, under the plan lines.
    EXPECT_NE(out.find("\n  legacy repair: unregistered " + copy + "  [com.example.old, legacy id] ok; the file is still there"),
              std::string::npos) << out;
    EXPECT_NE(out.find("\n  legacy repair: reset own ScreenCapture (com.norvane.murmelo) so its prompt re-arms: ok\n"),
              std::string::npos) << out;
    EXPECT_EQ(platform::Privacy::Script::stateOf("ScreenCapture", "com.example.old"), platform::Privacy::State::notDetermined);
}

TEST_F(LegacyRepairCLITest, SelftestAmongOtherVerbsRunsAloneWithOrWithoutTheLiveArm) {
    // With --selftest among other verbs, only the self-test runs and the exit code is 0.
    auto [code, out] = cli({"--permission-repair-legacy", "--apply", "--selftest"});
    EXPECT_EQ(code, 0);
    // The live arms that cannot run are reported NOT MEASURED, yet the self-test still passes as a
    // whole.
    EXPECT_EQ(out, "legacy repair selftest: live arm NOT MEASURED (no lsregister on this Mac)\n"
                   "legacy repair selftest OK (parser; plan: 3 branches + control; live decoy by id; by-name decoy + live control: "
                   "NOT MEASURED; settings quit live: NOT MEASURED (could not build the decoy); owned folders live: NOT "
                   "MEASURED (could not build the stubs))\n");
    placeTools();
    // Reset after placing the tools, so the next run looks the lsregister path up again.
    Repair::resetLsregisterPathForTesting();
    // The live arms end real processes: their waits run on the real clock.
    platform::Clock::useReal();
    std::tie(code, out) = cli({"--selftest"});
    EXPECT_EQ(code, 0) << out;
    // Either ending is accepted, depending on whether the decoy quits when asked or has to be
    // forced.
    EXPECT_TRUE(out.find("live control: measured; settings quit live: quit; owned folders live: measured)") != std::string::npos ||
                out.find("live control: measured; settings quit live: forced; owned folders live: measured)") != std::string::npos)
        << out;
    // Back to the virtual clock once the live run is over.
    platform::Clock::useVirtual();
    EXPECT_EQ(platform::Files::list(platform::Paths::caches() + "/qmwizard-selftest/tcc-stub"), std::vector<std::string>{})
        << "the decoy stub is removed";

    // A stub that cannot be signed is a failure of the live arm, reported by its text.
    Tools::setBehaviour("codesign", Tools::Behaviour{1, std::nullopt, 0});
    std::tie(code, out) = cli({"--selftest"});
    // A live arm that fails turns the exit code to 1 and prints a single FAILED line.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "legacy repair selftest FAILED: live decoy: could not build the stub\n");
}

TEST_F(LegacyRepairCLITest, SelftestCatchesEachEarlierRuleSwappedBackIn) {
    // Each entry pairs a seam flag with the failure text the self-test must print while that flag
    // is on.
    const struct {
        bool* seam;
        const char* failure;
    } decoys[] = {
        {&Repair::Seams::dumpKeepsEveryPath, "parser: one .app record, suffix stripped, appex ignored"},
        {&Repair::Seams::ownResetEvenWhenOn, "plan: unregistered legacy id goes via a stub; a working own grant is never reset"},
    };
    for (const auto& d : decoys) {
        *d.seam = true;
        const auto [code, out] = cli({"--selftest"});
        *d.seam = false;
        EXPECT_EQ(code, 1) << d.failure;
        EXPECT_NE(out.find("legacy repair selftest FAILED: " + std::string(d.failure)), std::string::npos) << out;
    }
    // With every seam back off, the same self-test passes again.
    EXPECT_EQ(cli({"--selftest"}).first, 0) << "the control passes again";
}

TEST_F(LegacyRepairCLITest, IdentityBatteryRunsEveryCheckInOrderAndLeavesNoScratchBehind) {
    placeTools();
    platform::Clock::useReal();  // the quit arm ends a real process
    std::vector<std::pair<bool, std::string>> checks;
    // The callback records each check's result and name in order. The return value is the notes
    // string with the live outcomes.
    const std::string notes = Repair::identitySelftest([&](bool ok, const std::string& name) { checks.emplace_back(ok, name); });
    platform::Clock::useVirtual();
    // Quit or forced, for the same reason as in the self-test above.
    EXPECT_TRUE(notes == "settings quit live: quit; owned folders live: measured" ||
                notes == "settings quit live: forced; owned folders live: measured")
        << notes;
    for (const auto& [ok, name] : checks) EXPECT_TRUE(ok) << name;
    std::vector<std::string> names;
    for (const auto& c : checks) names.push_back(c.second);
    // The pure checks, the three quit checks, then two owned rounds (the rename round adds the
    // renamed-copy check), the missing-folder control and the three plus-line checks.
    ASSERT_EQ(names.size(), 40u);
    // Spot checks at chosen indexes pin the order: pure checks first, quit checks from 18, live
    // checks from 24, owned rounds from 27 and plus-line checks from 37.
    const std::map<size_t, std::string> at = {
        {0, "record decoy: a record written by the old id holds nothing for the new one"},
        {9, "the login decoy of a Mac started an hour ago"},
        {18, "settings decoy: a System Settings opened before the identity change is quit"},
        {23, "settings control: not running, nothing to quit"},
        {24, "live control: a decoy started after the cutoff is left running"},
        {26, "live control: an id that is not running is reported as such and nothing is touched"},
        {27, "owned decoy (remove): the legacy copy in the owned folder is found, and only it"},
        {31, "owned decoy (rename): the legacy copy in the owned folder is found, and only it"},
        {33, "owned decoy (rename): it is kept under a name LaunchServices does not read as a bundle"},
        {36, "owned control: a folder that does not exist yields nothing"},
        {37, "plus decoy: Screen Recording names the + path and the folder up front"},
        {39, "plus control: a home-folder install names that folder"},
    };
    for (const auto& [i, name] : at) EXPECT_EQ(names[i], name) << i;
    // Index 25 carries the same quit-or-forced variation as the notes.
    EXPECT_TRUE(names[25] == "live decoy: the quitter finds the running decoy by id and it exits (quit)" ||
                names[25] == "live decoy: the quitter finds the running decoy by id and it exits (forced)")
        << names[25];
    // No scratch folder whose name starts with "owned-" may remain.
    for (const auto& entry : platform::Files::list(platform::Paths::caches() + "/qmwizard-selftest"))
        EXPECT_NE(entry.rfind("owned-", 0), 0u) << "scratch folder left behind: " << entry;
    EXPECT_EQ(platform::Files::list(platform::Paths::caches() + "/qmwizard-selftest/tcc-stub"), std::vector<std::string>{})
        << "the quit decoy is removed";
    // rfind with position 0 returns 0 only for a prefix match, so no running app's id may start
    // with the quit prefix.
    for (const auto& app : platform::RunningApps::list())
        EXPECT_EQ(app.bundleIdentifier.value_or("").rfind("com.qmwizard.selftest.quit-", 0), std::string::npos)
            << "the quit decoy still runs";
}

TEST_F(LegacyRepairCLITest, IdentityBatteryCatchesADifferentLoginSettleTime) {
    // The hour-old Mac must get exactly the ordinary regrant settle, whatever its value.
    QMPermissionWizard::regrantSettleSeconds = 90;
    std::vector<std::string> failed;
    Repair::identitySelftest([&](bool ok, const std::string& name) {
        if (!ok) failed.push_back(name);
    });
    EXPECT_EQ(failed, std::vector<std::string>{}) << "the check follows the configured value";
    QMPermissionWizard::loginUptimeSeconds = 4000;  // an hour-old Mac now still counts as just started
    // failed collects across both runs. The first run added nothing, so the list holds only the
    // second run's failures.
    Repair::identitySelftest([&](bool ok, const std::string& name) {
        if (!ok) failed.push_back(name);
    });
    EXPECT_EQ(failed, std::vector<std::string>{"the login decoy of a Mac started an hour ago"});
}

}  // namespace
}  // namespace murmelo
