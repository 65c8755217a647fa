// The launch-time repair before the wizard shows itself: when it runs (once per process, only with
// earlier identifiers and a permission off, never for a command-line question), its summary line, the
// actions in the background, the own reset rechecked on the main thread, and what Status gains.
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMPermissionProbes.h"
#include "permwizard/QMPermissionWizard.h"
#include "tests/permissions/PermissionsFixture.h"

#include "platform/Files.h"
#include "platform/InstalledApps.h"
#include "platform/LaunchServices.h"
#include "platform/Paths.h"
#include "platform/Privacy.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"
#include "platform/Tools.h"
#include "tests/support/MainLoopWait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

namespace murmelo {
namespace {

using nlohmann::json;
using Repair = QMLegacyIdentityRepair;
using Lines = std::vector<std::string>;
namespace Pane = QMPermissionProbes::Pane;
namespace Tools = platform::Tools;

// Fixture for runIfNeeded: decision lines come in through onDecision, and the probes read atomic
// flags the test can flip.
class LegacyRepairRunTest : public test::PermissionsTest {
protected:
    // The run state is reset so ranThisLaunch starts false, and any freshProcessGrants hook left
    // by another test is dropped.
    void SetUp() override {
        PermissionsTest::SetUp();
        Repair::resetLsregisterPathForTesting();
        Repair::resetRunForTesting();
        QMPermissionWizard::onDecision = [this](const std::string& l) { lines.push_back(l); };
        QMPermissionWizard::freshProcessGrants.reset();
    }
    void TearDown() override {
        // Settles first, so background work and its main-loop posts finish before the hooks they
        // report through are removed.
        settle();
        QMPermissionWizard::onDecision.reset();
        QMPermissionWizard::freshProcessGrants.reset();
        Repair::resetRunForTesting();
        Repair::resetLsregisterPathForTesting();
        PermissionsTest::TearDown();
    }
    // Lets the background work and what it posts to the main loop finish.
    static void settle() { test::drainUntil([] { return test::nothingPending(); }, 120); }
    static void placeTools() {
        for (const char* mac : {Tools::kLsregister, Tools::kTccutil, Tools::kCodesign}) {
            const std::string at = platform::Paths::system(mac);
            platform::Files::makeDirs(platform::Paths::parent(at));
            ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
        }
    }
    // Unlike the CLI tests, this product has no owned folders.
    static QMWizardProduct product(std::vector<std::string> legacy) {
        return QMWizardProduct("Murmelo", "murmelo", std::nullopt, std::nullopt, std::nullopt, std::move(legacy));
    }
    using Flag = std::atomic<bool>;
    // The flags are atomic so the test can change them while the repair may read the probes from
    // another thread.
    static std::vector<QMPermission> permissions(Flag* screenOn, Flag* accessibilityOn) {
        return {entry(Pane::screenRecording(), "screen").replacingProbe([screenOn] { return screenOn->load(); }),
                entry(Pane::accessibility(), "accessibility").replacingProbe([accessibilityOn] { return accessibilityOn->load(); })};
    }
    Lines lines;
};

TEST_F(LegacyRepairRunTest, RunsOnlyWithEarlierIdentitiesAPermissionOffAndOncePerProcess) {
    Flag screen{true}, access{true};
    // With no earlier identifiers, nothing runs, whether every grant is on or one is off.
    Repair::runIfNeeded(product({}), permissions(&screen, &access));
    access = false;
    Repair::runIfNeeded(product({}), permissions(&screen, &access));
    settle();
    EXPECT_FALSE(Repair::ranThisLaunch()) << "no earlier identifiers";

    access = true;
    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    EXPECT_FALSE(Repair::ranThisLaunch()) << "everything granted: a later presentation tries again";

    // A command-line argument makes the launch count as a question rather than an ordinary start.
    platform::ProcessInfo::Script::setArguments(std::vector<std::string>{"/Applications/Murmelo.app/Contents/MacOS/Murmelo", "--permission-lint"});
    access = false;
    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    EXPECT_FALSE(Repair::ranThisLaunch()) << "a command-line question never runs it";
    platform::ProcessInfo::Script::setArguments(std::nullopt);

    // With the only legacy id marked stub-done and Accessibility off, the run starts but finds
    // nothing to do.
    Repair::markStubDone("com.example.old", "murmelo");
    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    EXPECT_TRUE(Repair::ranThisLaunch());
    // A second call in the same process adds no line, because the repair runs once per process.
    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    settle();
    // Screen Recording reads on, the only earlier identity was already reset: notes only.
    EXPECT_EQ(lines, Lines{"legacy repair: 0 old copies found; plan: nothing to do"});
    EXPECT_TRUE(Repair::Status::shared().clearedServices().empty());
}

TEST_F(LegacyRepairRunTest, ARunResetsTheEarlierIdentityUnregistersItsCopyAndRechecksTheOwnGrant) {
    placeTools();
    const std::string copy = platform::Paths::home() + "/Old/Murmelo Old.app";
    platform::Files::makeDirs(copy + "/Contents", 0755);
    platform::Files::atomicWrite(copy + "/Contents/Info.plist",
                                 platform::PropertyList::serialize(json{{"CFBundleIdentifier", "com.example.old"}}, false), 0644);
    platform::LaunchServices::registerBundle(copy);
    // The app is installed under its own id, and its ScreenCapture is set to denied so the own
    // reset has a state to change.
    platform::InstalledApps::install("com.norvane.murmelo", "Murmelo");
    platform::Privacy::Script::set("ScreenCapture", platform::Privacy::State::granted, "com.example.old");
    platform::Privacy::Script::set("ScreenCapture", platform::Privacy::State::denied, "com.norvane.murmelo");
    std::atomic<int> freshReads{0};
    // The hook counts its reads and reports screen off and accessibility on, as a fresh process
    // would see them.
    QMPermissionWizard::freshProcessGrants = [&freshReads]() -> std::optional<std::map<std::string, bool>> {
        ++freshReads;
        return std::map<std::string, bool>{{"screen", false}, {"accessibility", true}};
    };
    Flag screen{false}, access{true};
    int notified = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        Repair::Status::changedNotification, [&](const platform::Notification&) { ++notified; });

    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    settle();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The summary joins the plan parts with " | ", then one line follows per action in plan order.
    // The legacy id is reset for both configured services, although Accessibility reads on here.
    const Lines expected = {
        "legacy repair: 1 old copy found; plan: reset ScreenCapture,Accessibility for legacy id com.example.old | unregister " +
            copy + "  [com.example.old, legacy id] | reset ScreenCapture for this app (com.norvane.murmelo) so its prompt re-arms",
        "legacy repair: reset ScreenCapture,Accessibility for com.example.old: ok",
        "legacy repair: unregistered " + copy +
            "  [com.example.old, legacy id] ok; the file is still there, remove it so Spotlight cannot register it again",
        "legacy repair: reset own ScreenCapture (com.norvane.murmelo) so its prompt re-arms: ok",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(freshReads.load(), 2) << "read when planning and again just before the own reset";
    // Status gains the services that the direct legacy reset cleared; the own reset is not added.
    EXPECT_EQ(Repair::Status::shared().clearedServices(), (std::set<std::string>{"ScreenCapture", "Accessibility"}));
    // The whole run posts the change notification once.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(platform::Privacy::Script::stateOf("ScreenCapture", "com.norvane.murmelo"), platform::Privacy::State::notDetermined);
}

TEST_F(LegacyRepairRunTest, AnOwnGrantThatReadsOnAtTheLastMomentIsNotReset) {
    placeTools();
    platform::InstalledApps::install("com.norvane.murmelo", "Murmelo");
    platform::Privacy::Script::set("ScreenCapture", platform::Privacy::State::denied, "com.norvane.murmelo");
    Flag screen{false}, access{true};
    // Off in a fresh process when planning; this process reads it on by the time the reset comes.
    QMPermissionWizard::freshProcessGrants = [&screen]() -> std::optional<std::map<std::string, bool>> {
        screen = true;
        return std::map<std::string, bool>{{"screen", false}};
    };
    // Marking the stub done keeps the plan to the own reset alone.
    Repair::markStubDone("com.example.old", "murmelo");
    Repair::runIfNeeded(product({"com.example.old"}), permissions(&screen, &access));
    settle();
    // The summary line plus the single skip line.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "legacy repair: own ScreenCapture now reads on; not reset");
    EXPECT_EQ(platform::Privacy::Script::stateOf("ScreenCapture", "com.norvane.murmelo"), platform::Privacy::State::denied);
    EXPECT_TRUE(Repair::Status::shared().clearedServices().empty());
}

}  // namespace
}  // namespace murmelo
