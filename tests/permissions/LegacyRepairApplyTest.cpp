// Carrying a plan out against the in-tree lsregister, tccutil and codesign stand-ins: direct and stub
// resets, earlier copies unregistered with their advice, owned copies, the identity change, own resets.
#include "permissions/QMLegacyIdentityRepair.h"
#include "permwizard/QMPermissionWizard.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace murmelo {
namespace {

using nlohmann::json;
using Repair = QMLegacyIdentityRepair;
using Disposition = QMOwnedBundleFolder::Disposition;
using Lines = std::vector<std::string>;
using platform::Privacy::State;
namespace Tools = platform::Tools;
namespace Privacy = platform::Privacy;

// Fixture for Repair::apply: each test builds a Repair::Plan by hand, then checks the returned set
// of cleared services, the exact log lines and the privacy state that is left.
class LegacyRepairApplyTest : public test::PermissionsTest {
protected:
    // The lsregister path is reset so each test looks the tool up afresh. The virtual clock lets
    // the stub's two-second wait pass without real sleeping, and the stub test still measures that
    // wait.
    void SetUp() override {
        PermissionsTest::SetUp();
        Repair::resetLsregisterPathForTesting();
        platform::Clock::useVirtual();
    }
    // The lsregister path is reset again before the base teardown, so the next test does not start
    // from this test's lookup.
    void TearDown() override {
        Repair::resetLsregisterPathForTesting();
        PermissionsTest::TearDown();
    }
    // Symlinks each tool's system path to MURMELO_MACTOOLS. Passing false leaves lsregister out,
    // so a test can watch apply run without it. An ASSERT failure here returns only from this
    // helper, not from the calling test.
    static void placeTools(bool withLsregister = true) {
        for (const char* mac : {Tools::kLsregister, Tools::kTccutil, Tools::kCodesign}) {
            if (!withLsregister && std::string(mac) == Tools::kLsregister) continue;
            const std::string at = platform::Paths::system(mac);
            platform::Files::makeDirs(platform::Paths::parent(at));
            ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
        }
    }
    static std::string home() { return platform::Paths::home(); }
    // Builds the smallest bundle the tests need: an empty Contents/MacOS and an Info.plist that
    // holds only CFBundleIdentifier. It returns the path so the call can nest inside
    // registerBundle.
    static std::string bundle(const std::string& path, const std::string& id) {
        platform::Files::makeDirs(path + "/Contents/MacOS", 0755);
        platform::Files::atomicWrite(path + "/Contents/Info.plist",
                                     platform::PropertyList::serialize(json{{"CFBundleIdentifier", id}}, false), 0644);
        return path;
    }
    Lines lines;
    // Returns a sink that appends every log line to lines in order, so each test compares the
    // whole output exactly.
    std::function<void(const std::string&)> log() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    // The epoch is present only when apply recorded an identity change; an empty optional means
    // nothing was recorded.
    static std::optional<double> identityEpoch() { return qmStore().real("QMSystemSettingsRefresh.identityEpoch.murmelo"); }
};

TEST_F(LegacyRepairApplyTest, ARegisteredLegacyIdentityIsResetDirectly) {
    placeTools();
    platform::LaunchServices::registerBundle(bundle(home() + "/Old.app", "com.example.old"));
    Privacy::Script::set("ScreenCapture", State::granted, "com.example.old");
    Privacy::Script::set("Accessibility", State::denied, "com.example.old");
    Repair::Plan plan;
    // The third field false makes the entry a direct tccutil reset; the next test sets it to true
    // to send the id through a stub bundle.
    plan.legacyResets = {{"com.example.old", {"ScreenCapture", "Accessibility"}, false}};
    // No own resets are planned, so no recheck callback is passed.
    const auto cleared = Repair::apply(plan, "com.norvane.murmelo", "murmelo", nullptr, log());
    // A direct reset that succeeds reports every one of its services as cleared.
    EXPECT_EQ(cleared, (std::set<std::string>{"ScreenCapture", "Accessibility"}));
    EXPECT_EQ(lines, Lines{"legacy repair: reset ScreenCapture,Accessibility for com.example.old: ok"});
    EXPECT_EQ(Privacy::Script::stateOf("ScreenCapture", "com.example.old"), State::notDetermined);
    EXPECT_EQ(Privacy::Script::stateOf("Accessibility", "com.example.old"), State::notDetermined);
    EXPECT_TRUE(identityEpoch()) << "a legacy reset records the identity change";
}

TEST_F(LegacyRepairApplyTest, AnUnregisteredIdentityGoesThroughAStubThatIsGoneAfterwards) {
    placeTools();
    Privacy::Script::set("ScreenCapture", State::granted, "com.example.old");
    Repair::Plan plan;
    plan.legacyResets = {{"com.example.old", {"ScreenCapture"}, true}};
    // The start time is read on the virtual clock, so the difference taken later shows the wait
    // apply itself made.
    const double before = platform::Clock::monotonic();
    const auto cleared = Repair::apply(plan, "com.norvane.murmelo", "murmelo", nullptr, log());
    EXPECT_TRUE(cleared.empty()) << "stub resets are not counted as cleared";
    EXPECT_EQ(lines, Lines{"legacy repair: reset ScreenCapture for com.example.old via a stub: ok"});
    EXPECT_EQ(Privacy::Script::stateOf("ScreenCapture", "com.example.old"), State::notDetermined);
    // The id is recorded as stub-done under "murmelo". The run test marks an id this way so that a
    // later plan leaves it out.
    EXPECT_EQ(Repair::stubDone("murmelo"), std::set<std::string>{"com.example.old"});
    const std::string stub = platform::Paths::caches() + "/murmelo/tcc-stub/com.example.old.app";
    EXPECT_FALSE(platform::Files::exists(stub));
    // The stub is unregistered as well as deleted, so LaunchServices keeps no URL for the old id.
    EXPECT_TRUE(platform::LaunchServices::urlsForApplications("com.example.old").empty());
    EXPECT_GE(platform::Clock::monotonic() - before, 2.0) << "the stub is given two seconds";
    // The call log is compared whole, so order matters. The stub is signed ad hoc and
    // force-registered before tccutil runs, and it is unregistered after the reset.
    const std::vector<Tools::Call> expected = {
        {"codesign", {"--force", "-s", "-", stub}},
        {"lsregister", {"-f", "-R", stub}},
        {"tccutil", {"reset", "ScreenCapture", "com.example.old"}},
        {"lsregister", {"-u", stub}},
    };
    EXPECT_EQ(Tools::calls(), expected);
}

TEST_F(LegacyRepairApplyTest, OneFailingServiceStillTriesTheOthersAndLeavesTheStubUndone) {
    placeTools();
    Privacy::Script::set("ScreenCapture", State::granted, "com.example.old");
    Repair::Plan plan;
    // The unknown service comes first, to show that its failure does not stop the reset of
    // ScreenCapture that follows it.
    plan.legacyResets = {{"com.example.old", {"NoSuchService", "ScreenCapture"}, true}};
    EXPECT_TRUE(Repair::apply(plan, "com.norvane.murmelo", "murmelo", nullptr, log()).empty());
    EXPECT_EQ(lines, Lines{"legacy repair: reset NoSuchService,ScreenCapture for com.example.old via a stub: FAILED"});
    EXPECT_EQ(Privacy::Script::stateOf("ScreenCapture", "com.example.old"), State::notDetermined) << "still reset";
    // The stub-done mark is written only when every service succeeds.
    EXPECT_TRUE(Repair::stubDone("murmelo").empty()) << "planned again next launch";

    lines.clear();
    // The second half checks the direct path. A failing service placed after a good one still
    // turns the whole entry into FAILED and leaves the cleared set empty.
    platform::LaunchServices::registerBundle(bundle(home() + "/Older.app", "com.example.older"));
    plan.legacyResets = {{"com.example.older", {"ScreenCapture", "NoSuchService"}, false}};
    EXPECT_TRUE(Repair::apply(plan, "com.norvane.murmelo", "murmelo", nullptr, log()).empty());
    EXPECT_EQ(lines, Lines{"legacy repair: reset ScreenCapture,NoSuchService for com.example.older: FAILED"});
}

TEST_F(LegacyRepairApplyTest, WithoutLsregisterStubsAndCopiesFailButOwnedCopiesAreStillMoved) {
    // lsregister is left out while tccutil and codesign are still placed.
    placeTools(false);
    const std::string owned = bundle(home() + "/Applications/Old.app", "com.example.old");
    // Nothing is created at the loose path. The true in each copy entry matches the "legacy id"
    // tag in that copy's log line.
    const std::string loose = home() + "/Downloads/Old.app";
    Repair::Plan plan;
    // No bundle with this id exists anywhere, so it can only go through a stub, and the stub
    // cannot register without lsregister.
    plan.legacyResets = {{"com.example.gone", {"ScreenCapture"}, true}};
    plan.copies = {{loose, "com.example.old", true}, {owned, "com.example.old", true}};
    // The owned action still runs after the unregistration of the same path has failed.
    plan.ownedActions = {{owned, "com.example.old", Disposition::remove}};
    EXPECT_TRUE(Repair::apply(plan, "com.norvane.murmelo", "murmelo", nullptr, log()).empty());
    // Lines follow the plan order: legacy resets, then the copies as listed, then owned actions.
    // Only the copy that stays on disk gets the advice to remove the file.
    const Lines expected = {
        "legacy repair: stub for com.example.gone did not register; its grants were not reset",
        "legacy repair: unregistered " + loose +
            "  [com.example.old, legacy id] FAILED; the file is still there, remove it so Spotlight cannot register it again",
        "legacy repair: unregistered " + owned + "  [com.example.old, legacy id] FAILED",
        "legacy repair: removed " + owned + " [com.example.old], a copy in a folder this app owns, so Spotlight cannot register it again",
    };
    EXPECT_EQ(lines, expected);
    // Even a stub that failed to register leaves no folder behind.
    EXPECT_FALSE(platform::Files::exists(platform::Paths::caches() + "/murmelo/tcc-stub/com.example.gone.app"));
    EXPECT_FALSE(platform::Files::exists(owned));
    EXPECT_TRUE(identityEpoch()) << "recorded even when every action failed";
}

TEST_F(LegacyRepairApplyTest, OwnResetsFollowTheRecheckAndRecordNoIdentityChange) {
    placeTools();
    platform::LaunchServices::registerBundle(bundle(home() + "/Applications/Murmelo.app", "com.norvane.murmelo"));
    Privacy::Script::set("ScreenCapture", State::denied, "com.norvane.murmelo");
    Repair::Plan plan;
    plan.ownResets = {"ScreenCapture"};
    // When the recheck returns false, the own reset is skipped and the grant keeps its state.
    EXPECT_TRUE(Repair::apply(plan, "com.norvane.murmelo", "murmelo", [] { return false; }, log()).empty());
    EXPECT_EQ(lines, Lines{"legacy repair: own ScreenCapture now reads on; not reset"});
    EXPECT_EQ(Privacy::Script::stateOf("ScreenCapture", "com.norvane.murmelo"), State::denied);

    lines.clear();
    // When the recheck returns true, the own service is reset and reported as cleared.
    EXPECT_EQ(Repair::apply(plan, "com.norvane.murmelo", "murmelo", [] { return true; }, log()),
              std::set<std::string>{"ScreenCapture"});
    EXPECT_EQ(lines, Lines{"legacy repair: reset own ScreenCapture (com.norvane.murmelo) so its prompt re-arms: ok"});
    EXPECT_EQ(Privacy::Script::stateOf("ScreenCapture", "com.norvane.murmelo"), State::notDetermined);
    EXPECT_FALSE(identityEpoch()) << "own resets alone are no identity change";
}

}  // namespace
}  // namespace murmelo
