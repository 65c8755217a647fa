// Held installs on the virtual clock with scripted hooks and a recording swap; the install on quit;
// the preview; the command-line run in-process against a feed on disk, a verified build served over
// loopback https and real copies of the app (children started from a fake bundle in the scratch HOME).
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <thread>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/CodeSignature.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/Tools.h"
#include "platform/Workspace.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/LoopbackTls.h"
#include "tests/support/TestHome.h"
#include "tests/update/UpdateFixture.h"

using namespace murmelo;

namespace {

namespace fs = std::filesystem;
namespace cs = platform::CodeSignature;
using murmelo::test::LoopbackServer;
using murmelo::test::LoopbackTls;
using murmelo::test::logged;
using murmelo::test::murmeloInfo;
using murmelo::test::SwapRecorder;
using murmelo::test::writeInfo;

// A hook that answers from a script, then `otherwise`; counts its calls.
struct Scripted {
    // Answers are taken from the front, one per call; once the script is empty every further call
    // returns `otherwise`.
    std::deque<bool> answers;
    bool otherwise = false;
    // Counts every call, whether it was answered from the script or from `otherwise`.
    std::atomic<int> calls{0};
    // The returned hook captures `this`, so this object must outlive every place the hook is
    // installed; the fixture members do, and each SetUp starts by resetting QMUpdate.
    std::function<bool()> fn() {
        return [this] {
            ++calls;
            if (answers.empty()) return otherwise;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }
};

// Each test starts from a reset QMUpdate on the virtual clock, with 1.9 (200) installed in the
// scratch Applications folder, swaps recorded instead of started, and both hold hooks and the
// status callback wired to fixture members.
class Held : public ::testing::Test {
protected:
    SwapRecorder swaps;
    Scripted live, courtesy;
    std::vector<std::string> statuses;
    // `staged` is only a path handed to `hold`; nothing in this fixture writes a bundle there.
    std::string installed, staged;

    // The reset comes first so no hook or hold from an earlier test survives, and the virtual
    // clock is chosen before anything can arm a retry, so only `pass` ever moves time.
    void SetUp() override {
        QMUpdate::resetForTesting();
        platform::Clock::useVirtual();
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        writeInfo(installed, murmeloInfo("1.9", "200"));
        QMUpdate::setTargetBundlePath(installed);
        staged = murmelo::test::home() + "/tmp/QMUpdate-murmelo-2.0-3/Murmelo.app";
        swaps.install();
        QMUpdate::mustNotInstallNow.set(live.fn());
        QMUpdate::shouldDeferInstall.set(courtesy.fn());
        QMUpdate::onStatus.set([this](const std::string& s) { statuses.push_back(s); });
        platform::Log::startCapture();
    }
    void TearDown() override {
        // A retry still armed runs now and finds nothing to install, so none outlives the test.
        QMUpdate::claimPending();
        // A hundred thousand seconds is far past every interval these tests use (300 seconds and
        // small multiples), so any armed retry comes due here.
        pass(100000);
        // Flushes the log queue so lines still queued reach the capture before it stops.
        QMUpdate::logQ().flush();
        platform::Log::stopCapture();
        QMUpdate::resetForTesting();
    }

    // Holds `staged` as a pending update for the given version with build 3; tests that stage more
    // than once first let the earlier one be handed over or claim it back.
    void stage(const std::string& version = "2.0") {
        QMUpdate::Appcast entry;
        entry.version = version;
        entry.build = 3;
        QMUpdate::hold(staged, entry);
    }
    // Time passes; the retry that came due has run and its status lines are delivered.
    void pass(double seconds) {
        // The order matters: the clock moves first so the due retry is queued, the flush runs it,
        // and draining the main run loop then delivers the status lines it posted into `statuses`.
        platform::Clock::advance(seconds);
        QMUpdate::q().flush();
        platform::RunLoop::main().drainPosted();
    }
};

// Only a pending update with automatic install on and no hold installs; the same with a hold
// waits; every other listed row stops.
TEST_F(Held, TheRetryDecisionTable) {
    using R = QMUpdate::HeldRetry;
    struct Case {
        bool pending, autoInstall, holds;
        R want;
    };
    for (const Case c : {Case{false, false, false, R::stop}, Case{false, true, false, R::stop},
                         Case{false, true, true, R::stop}, Case{true, false, false, R::stop},
                         Case{true, false, true, R::stop}, Case{true, true, true, R::wait},
                         Case{true, true, false, R::install}})
        EXPECT_EQ(QMUpdate::heldRetry(c.pending, c.autoInstall, c.holds), c.want)
            << c.pending << c.autoInstall << c.holds;
}

// The default interval is 300 seconds: 299.9 seconds is not enough, and another 0.2 (300.1 in
// total) fires the single retry; 600 more seconds then shows the second arm added nothing.
TEST_F(Held, ArmingTwiceSchedulesOneRetryAfterTheInterval) {
    stage();
    QMUpdate::armLiveWorkRetry();
    QMUpdate::armLiveWorkRetry();
    EXPECT_TRUE(QMUpdate::isLiveWorkRetryArmed());
    pass(299.9);
    EXPECT_TRUE(swaps.calls.empty());
    pass(0.2);
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed());
    pass(600);
    EXPECT_EQ(swaps.calls.size(), 1u) << "the second arm scheduled nothing";
}

// With `otherwise` true every live-work check says the app is busy, so the first retry keeps the
// update and re-arms.
TEST_F(Held, LiveWorkReArmsAndOnceItEndsTheNextRetryInstallsInTheBackground) {
    stage();
    live.otherwise = true;
    QMUpdate::armLiveWorkRetry();
    pass(300);
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(QMUpdate::isLiveWorkRetryArmed()) << "live work re-arms";
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    live.otherwise = false;
    pass(300);
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_EQ(swaps.calls[0].staged, staged);
    // A background install reports relaunch on, foreground off, and the version as its mark.
    EXPECT_TRUE(swaps.calls[0].relaunch);
    EXPECT_FALSE(swaps.calls[0].foreground);
    EXPECT_EQ(swaps.calls[0].mark, "2.0");
    // The status line ends in a single ellipsis character, not three dots.
    EXPECT_EQ(statuses, std::vector<std::string>{"installing v2.0\u2026 (no longer in use)"});
    EXPECT_FALSE(QMUpdate::hasPendingUpdate()) << "handed over";
    EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed());
}

// Silent mode skips the courtesy hook entirely, which its call count of zero proves, while the
// live-work hook still blocks until it answers false.
TEST_F(Held, SilentInstallsNeverAskTheCourtesyHookButLiveWorkStillHolds) {
    QMUpdate::setSilentWhenActive(true);
    courtesy.otherwise = true;
    live.otherwise = true;
    stage();
    QMUpdate::armLiveWorkRetry();
    pass(300);
    EXPECT_TRUE(swaps.calls.empty());
    live.otherwise = false;
    pass(300);
    EXPECT_EQ(swaps.calls.size(), 1u);
    EXPECT_EQ(courtesy.calls, 0);

    // Silent off: the same in-use answer holds the install.
    QMUpdate::setSilentWhenActive(false);
    // A second version is staged because the first was handed over above; with silent off, the
    // courtesy hook's constant true keeps this one held and the retry re-armed.
    stage("2.1");
    QMUpdate::armLiveWorkRetry();
    pass(300);
    EXPECT_EQ(swaps.calls.size(), 1u);
    EXPECT_GT(courtesy.calls, 0);
    EXPECT_TRUE(QMUpdate::isLiveWorkRetryArmed());
}

// Each case clears any earlier claim first, so a case with nothing pending really has nothing to
// hand over.
TEST_F(Held, NothingToInstallOrAutomaticInstallOffStopsWithoutArming) {
    struct Case {
        const char* name;
        bool pending, autoInstall, liveWork;
    };
    for (const Case c : {Case{"nothing pending", false, true, false}, Case{"switch off", true, false, false},
                         Case{"nothing pending, live work", false, true, true},
                         Case{"switch off, live work", true, false, true}}) {
        // Drops whatever the previous case left pending.
        QMUpdate::claimPending();
        if (c.pending) stage();
        QMUpdate::setAutoInstall(c.autoInstall);
        live.otherwise = c.liveWork;
        QMUpdate::armLiveWorkRetry();
        pass(300);
        EXPECT_TRUE(swaps.calls.empty()) << c.name;
        EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed()) << c.name;
    }
}

// Downloads is refused as a target before any swap, and the update stays pending with no retry
// armed, so nothing tries again on its own.
TEST_F(Held, ARefusedLocationIsLoggedAndArmsNothing) {
    const std::string downloads = murmelo::test::home() + "/Downloads/Murmelo.app";
    writeInfo(downloads, murmeloInfo("1.9", "200"));
    QMUpdate::setTargetBundlePath(downloads);
    stage();
    QMUpdate::armLiveWorkRetry();
    pass(300);
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(logged("held install refused: " + downloads + " is not an installable location"));
    EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
}

// Each hook check inside one retry pops the next scripted answer. In the third case the first
// retry sees live work and re-arms; on the second, live answers false before the claim and true
// after it, so the update is given back; the third retry finds both scripts empty, gets false from
// both hooks and installs.
TEST_F(Held, AHoldThatAppearsAroundTheClaimGivesTheUpdateBack) {
    struct Case {
        const char* name;
        std::deque<bool> live, courtesy;
    };
    // The first answers come before the claim, the second after it.
    for (const Case& c : {Case{"live work starts", {false, true}, {false}},
                          Case{"the app comes into use", {false, false}, {false, true}},
                          Case{"true, false, true", {true, false, true}, {false}}}) {
        // Clears the handover recorded by the previous case, so the count below is checked per
        // case.
        swaps.calls.clear();
        QMUpdate::claimPending();
        stage();
        live.answers = c.live;
        live.otherwise = false;
        courtesy.answers = c.courtesy;
        courtesy.otherwise = false;
        QMUpdate::armLiveWorkRetry();
        pass(300);
        // Only the third case opens with live work, so only it needs the extra retry before the
        // give-back being tested.
        if (c.live.front()) pass(300);  // the first retry met live work and re-armed
        EXPECT_TRUE(swaps.calls.empty()) << c.name;
        EXPECT_TRUE(QMUpdate::hasPendingUpdate()) << c.name;
        EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "2.0") << c.name;
        EXPECT_TRUE(QMUpdate::isLiveWorkRetryArmed()) << c.name;
        pass(300);  // the holds are gone now
        EXPECT_EQ(swaps.calls.size(), 1u) << c.name;
    }
}

// The retry still fires but finds nothing pending, so it stops without a swap and without
// re-arming.
TEST_F(Held, AClaimTakenElsewhereBeforeTheRetryLeavesItNothingToDo) {
    stage();
    QMUpdate::armLiveWorkRetry();
    ASSERT_TRUE(QMUpdate::claimPending());
    pass(300);
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed());
}

// An interval of zero or below runs the retry at arm time: flushing the queue alone, with no clock
// advance, is enough to see the swap.
TEST_F(Held, ARetryIntervalOfZeroOrLessRetriesAtOnce) {
    for (const double interval : {0.0, -5.0}) {
        swaps.calls.clear();
        stage();
        QMUpdate::setLiveWorkRetryInterval(interval);
        QMUpdate::armLiveWorkRetry();
        QMUpdate::q().flush();
        EXPECT_EQ(swaps.calls.size(), 1u) << interval;
    }
}

// Each scripted entry decides one swap start, true meaning it fails. In the first round two
// failures leave the count at 2 and the update pending, and the third start succeeds and resets
// the count, for three calls. In the second round the third failure in a row reaches the limit:
// the count is 3, one status line is posted, no retry is armed, and the fourth entry is never
// used.
TEST_F(Held, ThreeFailedStartsReportOnceAndStopAndASuccessResetsTheCount) {
    stage();
    swaps.failures = {true, true, false};
    QMUpdate::armLiveWorkRetry();
    pass(300);
    pass(300);
    EXPECT_EQ(QMUpdate::heldInstallFailures(), 2);
    EXPECT_TRUE(QMUpdate::hasPendingUpdate()) << "a failed start gives the update back";
    EXPECT_TRUE(logged("[QMUpdate] held install failed: the shim could not start"));
    pass(300);
    EXPECT_EQ(swaps.calls.size(), 3u);
    EXPECT_EQ(QMUpdate::heldInstallFailures(), 0) << "the success in between resets the count";

    stage("2.1");
    swaps.failures = {true, true, true, true};
    QMUpdate::armLiveWorkRetry();
    pass(300);
    pass(300);
    EXPECT_TRUE(QMUpdate::isLiveWorkRetryArmed());
    pass(300);
    EXPECT_EQ(swaps.calls.size(), 6u);
    EXPECT_EQ(QMUpdate::heldInstallFailures(), 3);
    EXPECT_FALSE(QMUpdate::isLiveWorkRetryArmed());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    // This line must be posted exactly once and be the last status, even after three failures.
    const std::string last = "v2.1 could not start installing; it installs at the next check or on quit";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), last), 1);
    EXPECT_EQ(statuses.back(), last);
    pass(3000);
    EXPECT_EQ(swaps.calls.size(), 6u) << "nothing more is tried";
}

// On quit the pending update is handed over without relaunch whatever the courtesy hook, automatic
// install or live work say; every case expects exactly one call.
TEST_F(Held, QuittingHandsThePendingUpdateOverWithoutRelaunchWhateverHoldsIt) {
    struct Case {
        const char* name;
        bool inUse, autoInstall, liveWork;
    };
    for (const Case c : {Case{"in use", true, true, false}, Case{"automatic install off", false, false, false},
                         Case{"all at once", true, false, true}}) {
        swaps.calls.clear();
        QMUpdate::unscheduleSwap();
        stage();
        courtesy.otherwise = c.inUse;
        live.otherwise = c.liveWork;
        QMUpdate::setAutoInstall(c.autoInstall);
        QMUpdate::installPendingOnQuitIfAny();
        ASSERT_EQ(swaps.calls.size(), 1u) << c.name;
        EXPECT_EQ(swaps.calls[0].staged, staged);
        EXPECT_FALSE(swaps.calls[0].relaunch);
        EXPECT_FALSE(swaps.calls[0].foreground);
        EXPECT_EQ(swaps.calls[0].mark, "2.0");
        EXPECT_FALSE(QMUpdate::hasPendingUpdate());
    }
    // After the last case handed its update over, nothing is pending, so no new swap starts.
    QMUpdate::installPendingOnQuitIfAny();
    EXPECT_EQ(swaps.calls.size(), 1u) << "nothing pending, nothing started";
}

// The single scripted failure makes the first on-quit start fail, which is logged, and the update
// goes back to pending.
TEST_F(Held, AFailedStartOnQuitIsLoggedAndGivesTheClaimBack) {
    stage();
    swaps.failures = {true};
    QMUpdate::installPendingOnQuitIfAny();
    EXPECT_TRUE(logged("[QMUpdate] on-quit install failed: the shim could not start"));
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());

    // This path has no bundle; the Desktop location is refused before any swap, so the call count
    // stays at the one failed start above.
    const std::string loose = murmelo::test::home() + "/Desktop/Murmelo.app";
    QMUpdate::setTargetBundlePath(loose);
    QMUpdate::installPendingOnQuitIfAny();
    EXPECT_TRUE(logged("pending install refused: " + loose + " is not an installable location"));
    EXPECT_EQ(swaps.calls.size(), 1u);
}

// A preview reports itself as a full pending update, with notes, a link and a critical flag, yet
// neither the retry nor the quit path installs it; it stays pending with no swap scheduled and no
// shim process.
TEST_F(Held, APreviewLooksPendingButTheRetryAndTheQuitRefuseIt) {
    QMUpdate::startSwap.reset();  // the real swap's own refusal
    QMUpdate::_devStagePreview("9.9", std::string("Faster."), std::string("https://example.com/notes"), true);
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "9.9");
    EXPECT_EQ(QMUpdate::pendingUpdateNotes(), "Faster.");
    EXPECT_EQ(QMUpdate::pendingUpdateNotesURL(), "https://example.com/notes");
    EXPECT_TRUE(QMUpdate::pendingUpdateIsCritical());

    QMUpdate::armLiveWorkRetry();
    pass(300);
    EXPECT_TRUE(logged("[QMUpdate] held install failed: a preview update cannot be installed"));
    QMUpdate::installPendingOnQuitIfAny();
    EXPECT_TRUE(logged("[QMUpdate] on-quit install failed: a preview update cannot be installed"));
    EXPECT_FALSE(QMUpdate::isSwapScheduled());
    EXPECT_FALSE(QMUpdate::lastShimPid());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
}

// ---- the shared services ----

TEST(UpdateServices, CompareVersions) {
    struct Case {
        const char *a, *b;
        std::strong_ordering want;
    };
    const auto lt = std::strong_ordering::less, eq = std::strong_ordering::equal, gt = std::strong_ordering::greater;
    for (const Case c : {Case{"1.2", "1.10", lt}, Case{"1..2", "1.2", eq}, Case{"a.b", "0", eq}, Case{"", "0.0", eq},
                         Case{"1.5.40", "1.5.40.1", lt}, Case{"1.5.40.0", "1.5.40", eq}, Case{"2", "1.99.99", gt},
                         Case{"1.x.3", "1.0.3", eq}, Case{".1.", "1", eq}, Case{"99999999999999999999", "1", lt},
                         Case{"-1", "0", lt}, Case{"2.0", "10.0", lt}, Case{"1.0.0", "1", eq},
                         Case{"0.0.0-gate-sha", "1.0", lt}, Case{"1.2-beta", "1.0", eq}, Case{"+3", "3", eq}})
        EXPECT_EQ(QMUpdate::compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

// The host is set to 14.2.1, and a required version is met when it is no higher. Unreadable parts
// read as zero, so "x" and "14.x.5" count as met.
TEST(UpdateServices, OsAtLeast) {
    platform::System::setOSVersion({14, 2, 1});
    struct Case {
        const char* version;
        bool want;
    };
    for (const Case c : {Case{"14.2.1.9", true}, Case{"14.2.2", false}, Case{"14.2", true}, Case{"14.3", false},
                         Case{"15", false}, Case{"13.9.9", true}, Case{"", true}, Case{"x", true},
                         Case{"14.x.5", true}, Case{"99", false}})
        EXPECT_EQ(QMUpdate::osAtLeast(c.version), c.want) << c.version;
    // Puts the reported version back to 26.0.0 so later tests in this process see that version.
    platform::System::setOSVersion({26, 0, 0});
}

// The result is the first pid in the list that is not this process's own pid, or none when there
// is no such pid.
TEST(UpdateServices, HeadlessTargetSkipsThisProcess) {
    EXPECT_EQ(QMUpdate::headlessTarget({}, 7), std::nullopt);
    EXPECT_EQ(QMUpdate::headlessTarget({7}, 7), std::nullopt);
    EXPECT_EQ(QMUpdate::headlessTarget({7, 9, 11}, 7), 9);
    EXPECT_EQ(QMUpdate::headlessTarget({12, 7}, 7), 12);
}

// The disk version needs a dictionary Info.plist whose short version is text; the build becomes a
// number only when it is text made wholly of digits, else 0. The display name is CFBundleName when
// it is text; empty text gives "the app", and a missing or non-text name falls back to the bundle
// folder's name without ".app".
TEST(UpdateServices, DiskVersionAndDisplayNameOfTheTarget) {
    QMUpdate::resetForTesting();
    const std::string bundle = murmelo::test::home() + "/Applications/Quill Notes.app";
    QMUpdate::setTargetBundlePath(bundle);
    using Disk = std::optional<std::pair<std::string, int64_t>>;
    struct Case {
        const char* name;
        std::optional<nlohmann::json> info;  // none: no Info.plist
        Disk want;
        std::string display;
    };
    const Case cases[] = {
        {"plain", nlohmann::json{{"CFBundleShortVersionString", "1.5.40"}, {"CFBundleVersion", "57"}, {"CFBundleName", "Quill"}},
         Disk{{"1.5.40", 57}}, "Quill"},
        {"numeric short version", nlohmann::json{{"CFBundleShortVersionString", 1.5}, {"CFBundleVersion", "57"}}, std::nullopt,
         "Quill Notes"},
        {"build 57a", nlohmann::json{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "57a"}}, Disk{{"2.0", 0}},
         "Quill Notes"},
        {"build missing", nlohmann::json{{"CFBundleShortVersionString", "2.0"}}, Disk{{"2.0", 0}}, "Quill Notes"},
        {"dotted build", nlohmann::json{{"CFBundleShortVersionString", "2.3.1"}, {"CFBundleVersion", "230.1"}},
         Disk{{"2.3.1", 0}}, "Quill Notes"},
        {"empty name", nlohmann::json{{"CFBundleShortVersionString", "2.3.1"}, {"CFBundleVersion", "230"}, {"CFBundleName", ""}},
         Disk{{"2.3.1", 230}}, "the app"},
        {"name not text", nlohmann::json{{"CFBundleShortVersionString", "2.0"}, {"CFBundleName", 7}}, Disk{{"2.0", 0}},
         "Quill Notes"},
        {"build a number", nlohmann::json{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", 12}},
         Disk{{"2.0", 0}}, "Quill Notes"},
        {"no Info.plist", std::nullopt, std::nullopt, "Quill Notes"},
        {"not a dictionary", nlohmann::json::array({"CFBundleShortVersionString"}), std::nullopt, "Quill Notes"},
    };
    for (const auto& c : cases) {
        // Each case starts from no bundle at all, so no key leaks from the previous case.
        platform::Files::removeTree(bundle);
        if (c.info) writeInfo(bundle, *c.info);
        EXPECT_EQ(QMUpdate::diskVersion(), c.want) << c.name;
        EXPECT_EQ(QMUpdate::appDisplayName(), c.display) << c.name;
    }
    // An unreadable file that still has a name to show.
    platform::Files::removeTree(bundle);
    platform::Files::makeDirs(bundle + "/Contents");
    // Contents that do not parse as a property list give no disk version.
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist", "\x01\x02 not a list", 0644);
    EXPECT_EQ(QMUpdate::diskVersion(), std::nullopt);
    // The root path has no folder name to fall back on, so the display name becomes the generic
    // text.
    QMUpdate::setTargetBundlePath(std::string("/"));
    EXPECT_EQ(QMUpdate::appDisplayName(), "the app");
    QMUpdate::resetForTesting();
}

// Each case throws one kind of error. The offline error from the URL domain maps to the connection
// message; a refusal, a file-system error and a spawn error all map to the general install
// message.
TEST(UpdateServices, PlainFailure) {
    QMUpdate::resetForTesting();
    const std::string bundle = murmelo::test::home() + "/Applications/Murmelo.app";
    writeInfo(bundle, murmeloInfo("1.0", "1"));
    QMUpdate::setTargetBundlePath(bundle);
    const std::string network = "Could not reach the update server. Check your connection and try again.";
    const std::string other = "The update could not be installed. Try again in a moment; Murmelo keeps working as it is.";
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string want;
    };
    const Case cases[] = {
        {"network", [] { throw platform::DomainError("NSURLErrorDomain", -1009, "offline"); }, network},
        {"refusal", [] { throw QMUpdate::err("sha256 mismatch"); }, other},
        {"file system", [] { throw platform::DomainError("NSCocoaErrorDomain", 513, "no permission"); }, other},
        {"spawn", [] { throw std::system_error(EAGAIN, std::generic_category()); }, other},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            // Reached only if `raise` did not throw, which would make the case itself broken.
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(QMUpdate::plainFailure(e), c.want) << c.name;
        }
    }
    QMUpdate::resetForTesting();
}

// ---- the command-line run ----

class HeadlessRun : public ::testing::Test {
public:  // the cases' arrangements reach into it
    // The same team is given to the signing key and to `setTeamID`, so the build signed below
    // belongs to the expected team.
    const std::string kTeam = "QMTEST1234";
    LoopbackServer server;
    std::unique_ptr<LoopbackTls> tls;
    // Both keys are generated fresh on every run; only the notary's public half is written to
    // disk, at `work/notary.pub`.
    cs::SigningKey maker{platform::Crypto::ed25519Generate().privateKey, kTeam};
    platform::Crypto::Ed25519Key notary = platform::Crypto::ed25519Generate();
    SwapRecorder swaps;
    std::string work, installed, feedFolder, archive;
    nlohmann::json feed;
    // Pids from `startCopy`; TearDown kills and reaps each of them.
    std::vector<pid_t> children;
    // Set by the installed exit hook in place of a real exit; `run` resets it before each run.
    std::optional<int> exited;

    void SetUp() override {
        QMUpdate::resetForTesting();
        platform::Clock::useVirtual();
        QMUpdate::setAppKey("murmelo");
        QMUpdate::setTeamID(kTeam);
        // The https server answers on the loopback server's port, and its CA file goes to the HTTP
        // settings so the download over https can verify it.
        tls = std::make_unique<LoopbackTls>(server.port());
        platform::HttpConfig::setCAFile(tls->caFile());
        work = murmelo::test::home() + "/work";
        platform::Files::makeDirs(work);
        // Each signing tool's system path becomes a link to the same tool build. An existing file
        // is removed first because `symlink` fails when the path already exists.
        for (const char* tool : {platform::Tools::kCodesign, platform::Tools::kSpctl, platform::Tools::kXattr}) {
            const std::string at = platform::Paths::system(tool);
            platform::Files::makeDirs(platform::Paths::parent(at));
            platform::Files::remove(at);
            ASSERT_EQ(::symlink(MURMELO_MACTOOLS, at.c_str()), 0) << at;
        }
        // The verifier finds the notary public key through the file named in this environment
        // variable.
        platform::Files::atomicWrite(work + "/notary.pub", platform::Crypto::base64(notary.publicKey));
        ::setenv(cs::kNotaryKeyVariable, (work + "/notary.pub").c_str(), 1);
        ::unsetenv("QM_UPDATE_OFF");

        // This process runs version 1.5.0 (60) of the app installed in the scratch Applications folder.
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        writeInfo(installed, murmeloInfo("1.5.0", "60"));
        // The executable is a copy of `/bin/sleep`, so `startCopy` runs a process that simply
        // sleeps.
        fs::copy_file("/bin/sleep", installed + "/Contents/MacOS/Murmelo");
        fs::permissions(installed + "/Contents/MacOS/Murmelo", fs::perms(0755));
        platform::Bundle::setBundlePath(installed);
        platform::Bundle::setInfo("CFBundleName", "Murmelo");
        platform::Bundle::setInfo("CFBundleShortVersionString", "1.5.0");
        platform::Bundle::setInfo("CFBundleVersion", "60");

        // The feed offers 1.6.0 (70), a signed and notarised build served over https.
        archive = signedArchive();
        server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
        feed = {{"version", "1.6.0"}, {"build", 70}, {"url", tls->url("/builds/m.zip")},
                {"sha256", platform::Crypto::sha256Hex(archive)}};
        feedFolder = work + "/feed";
        // The feed is read from a folder on disk; `publish` writes it under the same name as the
        // app key set above.
        QMUpdate::setFeedBase("file://" + feedFolder);
        publish();

        swaps.install();
        // The run ends by calling this hook, so the test process keeps going and can read the
        // code.
        QMUpdate::exitProcess.set([this](int code) { exited = code; });
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Log::startCapture();
    }
    void TearDown() override {
        // SIGKILL also ends stubborn copies, which ignore SIGTERM, and `waitpid` reaps them so no
        // child is left behind.
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        QMUpdate::logQ().flush();
        platform::Log::stopCapture();
        platform::RunningApps::reset();
        platform::Workspace::Script::reset();
        platform::Bundle::resetToDefaults();
        platform::HttpConfig::reset();
        ::unsetenv(cs::kNotaryKeyVariable);
        ::unsetenv("QM_UPDATE_OFF");
        QMUpdate::resetForTesting();
    }

    void publish() {
        platform::Files::makeDirs(feedFolder + "/murmelo");
        // Rewrites the feed from the current `feed` JSON; cases change `feed` and then call this.
        platform::Files::atomicWrite(feedFolder + "/murmelo/appcast.json", feed.dump());
    }

    // Writes a 1.6.0 (70) bundle, signs it with `maker`, notarises it with the notary key, zips
    // the build folder into `work/m.zip` and returns its bytes, or an empty string if the zip
    // cannot be read.
    std::string signedArchive() {
        const std::string dir = work + "/build";
        const std::string bundle = dir + "/Murmelo.app";
        writeInfo(bundle, murmeloInfo("1.6.0", "70"));
        platform::Files::atomicWrite(bundle + "/Contents/MacOS/Murmelo", "\x7f" "ELF the new build", 0755);
        EXPECT_EQ(cs::sign(bundle, maker), std::nullopt);
        EXPECT_EQ(cs::notarize(bundle, notary.privateKey), std::nullopt);
        // Zipping from inside the build folder keeps the paths in the archive relative, starting
        // at Murmelo.app; `-y` stores links as links.
        const auto r = platform::Process::run("/bin/sh", {"-c", "cd '" + dir + "' && zip -qry ../m.zip ."});
        EXPECT_TRUE(r.started && r.status == 0);
        return platform::Files::read(work + "/m.zip").value_or("");
    }

    // A copy of the app started from `bundle`'s executable; with `stubborn` it ignores the polite quit.
    pid_t startCopy(const std::string& bundle, bool stubborn, const std::string& identifier = "com.norvane.murmelo") {
        const std::string exe = bundle + "/Contents/MacOS/Murmelo";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (stubborn) ::signal(SIGTERM, SIG_IGN);  // kept across exec
            ::execl(exe.c_str(), exe.c_str(), "300", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(pid);
        platform::RunningApps::adopt(pid, identifier);
        return pid;
    }

    // The run's code (through the process exit) and its standard output, line by line.
    std::pair<int, std::vector<std::string>> run(bool launchIfNotRunning = true) {
        exited.reset();
        testing::internal::CaptureStdout();
        QMUpdate::runHeadlessUpdateAndExit(launchIfNotRunning);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(exited.has_value()) << "the run ends through the process exit";
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < out.size()) {
            const size_t end = out.find('\n', start);
            lines.push_back(out.substr(start, end - start));
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return {exited.value_or(-1), lines};
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// Codes seen here: 2 when nothing was checked, 0 when up to date or already newer on disk, 3 when
// the Mac is too old, and 4 when live work holds the install. No case downloads, installs or
// leaves anything pending.
TEST_F(HeadlessRun, EachAnswerWithoutAnInstallHasItsCodeAndLines) {
    const std::string header = "Murmelo 1.5.0 (60)";
    const std::string offers = "  feed offers 1.6.0 (70)";
    struct Case {
        const char* name;
        std::function<void(HeadlessRun&)> arrange;
        int code;
        std::vector<std::string> lines;
    };
    const std::string downloads = murmelo::test::home() + "/Downloads/Murmelo.app";
    // "feed older" shows that the version decides before the build: 1.4.9 with build 99 is still
    // up to date against 1.5.0 (60).
    const Case cases[] = {
        {"no product key", [](HeadlessRun&) { QMUpdate::setAppKey(""); }, 2,
         {header, "  no update feed configured for this build"}},
        {"updates off", [](HeadlessRun&) { ::setenv("QM_UPDATE_OFF", "1", 1); }, 2,
         {header, "  QM_UPDATE_OFF=1: updates are off for this process. NOT CHECKED."}},
        {"in Downloads",
         [&](HeadlessRun&) {
             writeInfo(downloads, murmeloInfo("1.5.0", "60"));
             platform::Bundle::setBundlePath(downloads);
         },
         2,
         {header, "  this copy runs from " + downloads +
                      ", which is not an Applications folder, so updates cannot replace it. NOT CHECKED."}},
        {"feed silent", [](HeadlessRun& t) { platform::Files::removeTree(t.feedFolder); }, 2,
         {header, "  could not reach the update feed at file://" + feedFolder,
          "  NOT CHECKED. This says nothing about whether an update exists."}},
        {"up to date",
         [](HeadlessRun& t) {
             t.feed["version"] = "1.5.0";
             t.feed["build"] = 60;
             t.publish();
         },
         0, {header, "  feed offers 1.5.0 (60)", "  already up to date"}},
        {"feed older",
         [](HeadlessRun& t) {
             t.feed["version"] = "1.4.9";
             t.feed["build"] = 99;
             t.publish();
         },
         0, {header, "  feed offers 1.4.9 (99)", "  already up to date"}},
        {"newer on disk", [](HeadlessRun& t) { writeInfo(t.installed, murmeloInfo("1.6.0", "70")); }, 0,
         {header, offers,
          "  a newer build is already installed (v1.6.0); relaunch Murmelo to use it. Nothing installed."}},
        {"minimum macOS",
         [](HeadlessRun& t) {
             t.feed["min_macos"] = "27.1";
             t.publish();
         },
         3, {header, offers, "  1.6.0 needs macOS 27.1; this Mac is older. Nothing installed."}},
        {"live work", [](HeadlessRun&) { QMUpdate::mustNotInstallNow.set([] { return true; }); }, 4,
         {header, offers, "  live work is in progress in Murmelo; not installing 1.6.0 now. Run this again when it ends."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const auto [code, lines] = run();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(swaps.calls.empty());
        EXPECT_FALSE(QMUpdate::hasPendingUpdate());
        // The server's request list stays empty across all cases, so no case fetched the archive.
        EXPECT_EQ(server.requests().size(), 0u) << "nothing downloaded";
        // Back to the base state for the next case.
        QMUpdate::setAppKey("murmelo");
        ::unsetenv("QM_UPDATE_OFF");
        // Each case may change one of these, so all are restored before the next case arranges its
        // own.
        platform::Bundle::setBundlePath(installed);
        writeInfo(installed, murmeloInfo("1.5.0", "60"));
        QMUpdate::mustNotInstallNow.reset();
        feed = {{"version", "1.6.0"}, {"build", 70}, {"url", tls->url("/builds/m.zip")},
                {"sha256", platform::Crypto::sha256Hex(archive)}};
        publish();
    }
    QMUpdate::logQ().flush();
    // Written by the "up to date" and "feed older" cases.
    EXPECT_TRUE(logged("[QMUpdate] headless: already up to date"));
}

// Both with and without relaunch, the run downloads, verifies and hands over a staged bundle that
// exists on disk, with its Info.plist, rather than the preview staged before the loop; the mark is
// the feed's version and the last line names the log file.
TEST_F(HeadlessRun, WithNoCopyRunningTheVerifiedBuildIsHandedOver) {
    // A preview staged beforehand never reaches the installer: the run stages the verified build.
    QMUpdate::_devStagePreview("9.9", std::nullopt, std::nullopt, false);
    for (const bool launch : {true, false}) {
        SCOPED_TRACE(launch);
        swaps.calls.clear();
        const auto [code, lines] = run(launch);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(swaps.calls.size(), 1u);
        EXPECT_NE(swaps.calls[0].staged, "/dev/null");
        EXPECT_TRUE(fs::exists(swaps.calls[0].staged + "/Contents/Info.plist"));
        EXPECT_EQ(swaps.calls[0].relaunch, launch);
        EXPECT_FALSE(swaps.calls[0].foreground);
        EXPECT_EQ(swaps.calls[0].mark, "1.6.0");
        const std::vector<std::string> want = {
            "Murmelo 1.5.0 (60)", "  feed offers 1.6.0 (70)", "  downloading and verifying\u2026",
            "  signature and checksum verified",
            launch ? "  1.6.0 (70) is handed to the installer; it swaps when this command exits and launches Murmelo in "
                     "the background"
                   : "  1.6.0 (70) is handed to the installer; it swaps when this command exits. Murmelo was not "
                     "running, so it stays closed",
            "  log: " + QMUpdate::logPath()};
        EXPECT_EQ(lines, want);
    }
}

// Neither copy counts as the running app: one has another app's identifier, and the other runs
// from another folder. The swap therefore relaunches as if nothing were running, and neither copy
// is asked to quit.
TEST_F(HeadlessRun, CopiesThatDoNotCountAreNotAskedToQuit) {
    // Another app's identifier, and a copy of the same app from another folder; this process itself.
    const std::string elsewhere = murmelo::test::home() + "/Applications/Old/Murmelo.app";
    writeInfo(elsewhere, murmeloInfo("1.0", "1"));
    fs::copy_file("/bin/sleep", elsewhere + "/Contents/MacOS/Murmelo");
    fs::permissions(elsewhere + "/Contents/MacOS/Murmelo", fs::perms(0755));
    const pid_t other = startCopy(installed, false, "com.example.other");
    const pid_t moved = startCopy(elsewhere, false);
    const auto [code, lines] = run();
    EXPECT_EQ(code, 0);
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_TRUE(swaps.calls[0].relaunch) << "treated as not running";
    EXPECT_FALSE(platform::RunningApps::isTerminated(other));
    EXPECT_FALSE(platform::RunningApps::isTerminated(moved));
}

// The copy in front holds the install with code 4; the update it claimed is given back, and the
// copy is left running.
TEST_F(HeadlessRun, ACopyInFrontHoldsTheInstallAndKeepsItPending) {
    const pid_t copy = startCopy(installed, false);
    platform::Workspace::Script::setFront(copy);
    const auto [code, lines] = run();
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(has(lines, "  Murmelo is in front on this Mac, so someone may be using it; not installing 1.6.0 now. "
                           "Run this again later."));
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate()) << "the claim was given back";
    EXPECT_FALSE(platform::RunningApps::isTerminated(copy));
}

// The stubborn copy ignores the quit request; the run gives up after exactly ten seconds of
// virtual time with code 4, and the copy is left running.
TEST_F(HeadlessRun, ACopyThatNeverQuitsHoldsTheInstallAfterTenSeconds) {
    const pid_t copy = startCopy(installed, true);
    const double before = platform::Clock::monotonic();
    const auto [code, lines] = run();
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(has(lines, "  asking the running copy (pid " + std::to_string(copy) +
                               ") to quit so the new build can take its place"));
    EXPECT_TRUE(has(lines, "  the running copy did not quit within 10 seconds; nothing was replaced. Run this again later."));
    EXPECT_NEAR(platform::Clock::monotonic() - before, 10.0, 1e-6);
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    EXPECT_FALSE(platform::RunningApps::isTerminated(copy));
}

// The target is reached through a link while the copy runs from the real folder, so the run must
// match them as the same bundle. The copy quits, and the swap relaunches even though `false` was
// passed for launching.
TEST_F(HeadlessRun, ACopyThatQuitsIsReplacedAndRelaunched) {
    // The installed path is given through a symbolic link; the copy runs from the real folder.
    const std::string link = murmelo::test::home() + "/Applications/Alias.app";
    fs::create_directory_symlink(installed, link);
    QMUpdate::setTargetBundlePath(link);
    const pid_t copy = startCopy(installed, false);
    // The run waits on the virtual clock in another thread; the clock moves only once the copy has
    // really ended, so the outcome never depends on how fast it goes.
    std::atomic<int> code{-1};
    // The code is atomic because the hook runs on the runner thread while this thread polls it.
    QMUpdate::exitProcess.set([&](int c) { code = c; });
    testing::internal::CaptureStdout();
    std::thread runner([] { QMUpdate::runHeadlessUpdateAndExit(false); });
    siginfo_t info{};
    // `WNOWAIT` waits for the copy to exit but leaves it unreaped, so the `waitpid` in TearDown
    // still reaps it.
    ASSERT_EQ(::waitid(P_PID, copy, &info, WEXITED | WNOWAIT), 0);
    while (code < 0) {
        // The clock moves only by a parked runner's remaining wait of at most 0.2 seconds, the
        // tolerance covering rounding, so the ten-second limit can never pass while the copy's
        // exit is being noticed.
        if (const auto left = platform::Clock::parkedFor(runner.get_id()); left && *left <= 0.2 + 1e-9)
            platform::Clock::advance(*left);
        else
            std::this_thread::yield();
    }
    runner.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("  asking the running copy (pid " + std::to_string(copy) + ") to quit"), std::string::npos) << out;
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_TRUE(swaps.calls[0].relaunch) << "a copy that ran comes back";
    EXPECT_FALSE(swaps.calls[0].foreground);
    EXPECT_EQ(swaps.calls[0].mark, "1.6.0");
    QMUpdate::logQ().flush();
    EXPECT_TRUE(logged("[QMUpdate] headless: 1.6.0 (70) is handed to the installer; it replaces the copy when this "
                       "command exits and relaunches Murmelo in the background"));
}

// A wrong digest, a 404 download and a failed swap start each end with code 1, the general message
// and an untouched installed Info.plist, checked byte for byte.
TEST_F(HeadlessRun, AFailedVerificationOrSwapStartFailsWithNothingReplaced) {
    struct Case {
        const char* name;
        std::function<void(HeadlessRun&)> arrange;
    };
    const Case cases[] = {
        {"digest", [](HeadlessRun& t) { t.feed["sha256"] = std::string(64, '0'); t.publish(); }},
        {"download", [](HeadlessRun& t) { t.server.on("/builds/m.zip", LoopbackServer::Answer::withStatus(404)); }},
        {"swap start", [](HeadlessRun& t) { t.swaps.failures = {true}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const auto [code, lines] = run();
        EXPECT_EQ(code, 1);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2],
                  "  FAILED: The update could not be installed. Try again in a moment; Murmelo keeps working as it is.");
        EXPECT_EQ(lines.back(), "  nothing was replaced; the installed build is unchanged");
        QMUpdate::logQ().flush();
        EXPECT_TRUE(logged("headless update to v1.6.0 failed: "));
        EXPECT_EQ(platform::Files::read(installed + "/Contents/Info.plist"),
                  platform::PropertyList::serialize(murmeloInfo("1.5.0", "60"), false));
        // Drops any claim the failed run left, then restores the served archive and the correct
        // digest for the next case.
        QMUpdate::claimPending();
        server.on("/builds/m.zip", LoopbackServer::Answer::ok(archive));
        feed["sha256"] = platform::Crypto::sha256Hex(archive);
        publish();
    }
}

}  // namespace
