// The System Settings refresh: the identity epoch, the identity and pane rules, the background quit of
// modelled and real instances, and opening a pane with its line, its restart time and its pause.
#include "PermissionsFixture.h"

#include "permissions/QMPermissionProbes.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"

#include <spawn.h>

#include <chrono>
#include <thread>

// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;

namespace murmelo::test {
namespace {

using R = QMSystemSettingsRefresh;
using RA = platform::RunningApps;
namespace Pane = QMPermissionProbes::Pane;

// Each test starts on a virtual clock with no running-app model, no opened URLs, no refresh state
// and no stored epoch. Wizard decision lines collect in `lines`.
class SystemSettingsRefresh : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Clock::useVirtual();
        RA::reset();
        platform::URLOpener::reset();
        R::resetForTesting();
        // A stored epoch left over from another test would make a running instance look older than
        // the identity change and start a quit.
        qmStore().remove(R::epochKey("murmelo"));
        lines.clear();
        QMPermissionWizard::onDecision = [this](const std::string& l) { lines.push_back(l); };
    }
    void TearDown() override {
        // Background work and posted main-loop tasks finish before onDecision is cleared and the
        // state reset, so a late completion does not run against reset state.
        platform::Task::waitAll();
        platform::RunLoop::main().drainPosted();
        QMPermissionWizard::onDecision.reset();
        qmStore().remove(R::epochKey("murmelo"));
        R::resetForTesting();
        RA::reset();
        platform::URLOpener::reset();
        platform::Clock::useVirtual();
        PermissionsTest::TearDown();
    }
    // Launches a modelled System Settings instance under R::bundleID and returns its pid. `quit`
    // sets how it answers a polite quit, `quitAfter` is the delay used by the slow cases, and
    // `survivesForce` keeps it alive through a forced quit.
    static pid_t settings(RA::Quit quit = RA::Quit::politely, std::optional<double> launchedAt = std::nullopt,
                          double quitAfter = 0, bool survivesForce = false) {
        RA::Launch how;
        how.bundleIdentifier = R::bundleID;
        how.quit = quit;
        how.quitAfter = quitAfter;
        how.survivesForce = survivesForce;
        how.launchDate = launchedAt;
        return RA::launch(how);
    }
    // Turns the main loop and moves the virtual clock in small steps while a background quit runs,
    // until `done` holds.
    static void drive(const std::function<bool()>& done) {
        // A real-time cap of 30 s, so a background quit that never finishes fails the test instead
        // of hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            platform::RunLoop::main().drainPosted();
            if (done()) break;
            // Time moves only while the background quit waits for it (or nothing runs in the
            // background), so a slow worker thread never sees its graces pass unchecked.
            if (platform::Task::running() > 0 && platform::Clock::parkedCount() == 0) {
                std::this_thread::yield();
                continue;
            }
            // 0.05 s a step, so a 0.4 s pause takes about eight steps.
            platform::Clock::advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the woken worker run
        }
    }
    // Declares an earlier bundle identifier. wouldQuitNow is true only for a product that declares
    // one.
    static QMWizardProduct legacyProduct() {
        QMWizardProduct p{"Murmelo", "murmelo"};
        p.legacyBundleIdentifiers = {"com.example.oldmurmelo"};
        return p;
    }
    std::vector<std::string> lines;
};

// recordIdentityChange keeps the later of the stored and given times. The value is stored as a
// real under "QMSystemSettingsRefresh.identityEpoch.<product>", and a stored 0 or negative value
// reads as no epoch.
TEST_F(SystemSettingsRefresh, TheEpochOnlyMovesForward) {
    const double t = platform::Clock::now();
    EXPECT_EQ(R::epoch("murmelo"), std::nullopt);
    R::recordIdentityChange("murmelo", t + 60);
    R::recordIdentityChange("murmelo", t);
    EXPECT_EQ(R::epoch("murmelo"), t + 60) << "an earlier time changes nothing";
    R::recordIdentityChange("murmelo", t + 120);
    EXPECT_EQ(R::epoch("murmelo"), t + 120);
    EXPECT_EQ(qmStore().real("QMSystemSettingsRefresh.identityEpoch.murmelo"), t + 120);
    for (double stored : {0.0, -5.0}) {
        qmStore().setReal(R::epochKey("murmelo"), stored);
        EXPECT_EQ(R::epoch("murmelo"), std::nullopt) << stored;
    }
}

// shouldQuit is true only when something is declared, an epoch exists, the app is running, and its
// launch is strictly before the epoch or unknown. shouldRelaunchForPane needs a running instance
// whose last pane differs from the target or is unknown.
TEST_F(SystemSettingsRefresh, TheIdentityAndPaneRules) {
    const double e = 1'800'000'000;
    struct Case {
        const char* what;
        bool declared;
        std::optional<double> epoch;
        bool running;
        std::optional<double> launched;
        bool want;
    } identity[] = {
        {"launched 60 s before", true, e, true, e - 60, true},
        {"launch time missing", true, e, true, std::nullopt, true},
        {"launched 60 s after", true, e, true, e + 60, false},
        {"launched at the epoch", true, e, true, e, false},
        {"nothing declared", false, e, true, e - 60, false},
        {"no epoch", true, std::nullopt, true, e - 60, false},
        {"not running", true, e, false, e - 60, false},
    };
    for (const auto& c : identity) EXPECT_EQ(R::shouldQuit(c.declared, c.epoch, c.running, c.launched), c.want) << c.what;

    EXPECT_TRUE(R::shouldRelaunchForPane(true, Pane::microphone(), Pane::accessibility()));
    EXPECT_TRUE(R::shouldRelaunchForPane(true, std::nullopt, Pane::accessibility())) << "an instance we did not open";
    EXPECT_FALSE(R::shouldRelaunchForPane(true, Pane::accessibility(), Pane::accessibility()));
    EXPECT_FALSE(R::shouldRelaunchForPane(false, std::nullopt, Pane::accessibility()));
    EXPECT_FALSE(R::shouldRelaunchForPane(false, Pane::microphone(), Pane::accessibility()));
}

// The instance launched after the change alone does not trigger a quit. The undated one counts as
// launched in the distant past, so it decides the answer.
TEST_F(SystemSettingsRefresh, WouldQuitNowTakesTheEarliestInstance) {
    const double now = platform::Clock::now();
    EXPECT_FALSE(R::wouldQuitNow(legacyProduct())) << "not running";
    settings(RA::Quit::politely, now + 100);
    R::recordIdentityChange("murmelo", now + 50);
    EXPECT_FALSE(R::wouldQuitNow(legacyProduct())) << "started after the change";
    RA::Launch undated;
    undated.bundleIdentifier = R::bundleID;
    undated.noLaunchDate = true;
    RA::launch(undated);
    EXPECT_TRUE(R::wouldQuitNow(legacyProduct())) << "an instance without a launch date counts as the distant past";
    EXPECT_FALSE(R::wouldQuitNow({"Murmelo", "murmelo"})) << "no earlier identifiers declared";
}

// quit(bundle, cut-off, grace) asks politely, then forces after the grace. A 1.0 s slow quit fits
// inside 1.5 s, 4.0 s does not and is forced, and an instance that survives the force gives
// failed. Monotonic time never passes two graces (3.0 s).
TEST_F(SystemSettingsRefresh, QuitGoesPolitelyThenByForce) {
    const double now = platform::Clock::now();
    struct Case {
        const char* what;
        RA::Quit quit;
        double quitAfter;
        bool survivesForce;
        R::QuitResult want;
        bool goneAfter;
    } cases[] = {
        {"polite", RA::Quit::politely, 0, false, R::QuitResult::quit, true},
        {"slow within the grace", RA::Quit::slowly, 1.0, false, R::QuitResult::quit, true},
        {"slower than the grace", RA::Quit::slowly, 4.0, false, R::QuitResult::forced, true},
        {"never", RA::Quit::never, 0, false, R::QuitResult::forced, true},
        {"survives the force", RA::Quit::never, 0, true, R::QuitResult::failed, false},
    };
    for (const auto& c : cases) {
        RA::reset();
        const pid_t pid = settings(c.quit, now - 10, c.quitAfter, c.survivesForce);
        const double start = platform::Clock::monotonic();
        EXPECT_EQ(R::quit(R::bundleID, now + 1, 1.5), c.want) << c.what;
        EXPECT_EQ(RA::isTerminated(pid), c.goneAfter) << c.what;
        EXPECT_LE(platform::Clock::monotonic() - start, 3.0 + 1e-6) << c.what << ": two graces at most";
    }
    RA::reset();
    EXPECT_EQ(R::quit(R::bundleID, std::nullopt), R::QuitResult::notRunning) << "none running";
    const pid_t later = settings(RA::Quit::politely, now + 5);
    // An instance launched after the cut-off is left alone; the log holds only its launch.
    EXPECT_EQ(R::quit(R::bundleID, now + 1, 1.5), R::QuitResult::notRunning) << "started after the cut-off";
    EXPECT_FALSE(RA::isTerminated(later));
    EXPECT_TRUE(RA::log().size() == 1 && RA::log()[0].action == "launch") << "nothing was asked to quit";
    EXPECT_EQ(R::quit(R::bundleID, std::nullopt, 1.5), R::QuitResult::quit) << "no cut-off: every instance";

    // Raw text round-trips for all four results, and parsing is case-sensitive.
    for (const char* raw : {"notRunning", "quit", "forced", "failed"}) EXPECT_EQ(R::rawText(*R::quitResult(raw)), raw);
    EXPECT_EQ(R::quitResult("Quit"), std::nullopt);
}

TEST_F(SystemSettingsRefresh, QuitEndsARealProcessAdoptedAsSystemSettings) {
    // The real process runs on real time, so the virtual clock would never let its graces pass.
    platform::Clock::useReal();
    pid_t child = -1;
    const char* argv[] = {"/bin/sleep", "30", nullptr};
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Registers the child's pid as a System Settings instance so quit() targets it. Either a
    // polite or a forced end is accepted.
    RA::adopt(child, std::string(R::bundleID));
    const auto result = R::quit(R::bundleID, platform::Clock::now() + 1, 2.5);
    EXPECT_TRUE(result == R::QuitResult::quit || result == R::QuitResult::forced) << R::rawText(result);
    EXPECT_TRUE(RA::isTerminated(child));
    // kill with signal 0 only checks whether the pid exists; a nonzero return means the process is
    // gone.
    EXPECT_NE(::kill(child, 0), 0);
}

// With nothing to quit, open works synchronously: the URL is opened, the callback runs before open
// returns, lastOpenedPane is set, and no decision line is emitted.
TEST_F(SystemSettingsRefresh, OpeningWithNothingToQuitOpensAtOnce) {
    bool thenRan = false;
    R::open(Pane::microphone(), legacyProduct(), [&] { thenRan = true; });
    EXPECT_TRUE(thenRan);
    EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{Pane::microphone()});
    EXPECT_EQ(R::lastOpenedPane, Pane::microphone());
    EXPECT_TRUE(lines.empty());
}

// When a quit is needed, lastOpenedPane is set at once and the URL waits for the background quit.
// A decision line gives the reason and the result, then the pane opens 0.4–0.5 s later and the
// callback runs. Only the identity case records a restart time.
TEST_F(SystemSettingsRefresh, OpeningQuitsInTheBackgroundSaysWhyAndPausesBeforeThePane) {
    const double now = platform::Clock::now();
    struct Case {
        const char* what;
        std::optional<double> epoch;  // recorded identity change
        std::optional<std::string> lastPane;
        RA::Quit quit;
        std::string url;
        std::string line;
        bool restarted;
    } cases[] = {
        {"identity, polite", now - 5, Pane::accessibility(), RA::Quit::politely, Pane::accessibility(),
         "wizard: System Settings quit in the background before opening Privacy_Accessibility, because it started "
         "before this app's identity changed: quit",
         true},
        {"pane, ignores the polite quit", std::nullopt, Pane::microphone(), RA::Quit::never, Pane::accessibility(),
         "wizard: System Settings quit in the background before opening Privacy_Accessibility, because it was open on "
         "another pane, and a link into an open pane does not move it: forced",
         false},
        {"a link without a query", std::nullopt, std::nullopt, RA::Quit::politely, Pane::loginItems(),
         "wizard: System Settings quit in the background before opening " + Pane::loginItems() +
             ", because it was open on another pane, and a link into an open pane does not move it: quit",
         false},
    };
    for (const auto& c : cases) {
        RA::reset();
        R::resetForTesting();
        lines.clear();
        platform::URLOpener::reset();
        qmStore().remove(R::epochKey("murmelo"));
        // Launched 60 s ago, before every epoch in the cases, so the identity rule applies
        // wherever an epoch is set.
        settings(c.quit, now - 60);
        if (c.epoch) R::recordIdentityChange("murmelo", *c.epoch);
        // Stands for a pane opened earlier by this app; nullopt stands for an instance this app
        // did not open.
        R::lastOpenedPane = c.lastPane;
        std::optional<double> lineAt, thenAt;
        QMPermissionWizard::onDecision = [&](const std::string& l) {
            lines.push_back(l);
            lineAt = platform::Clock::monotonic();
        };
        R::open(c.url, legacyProduct(), [&] {
            EXPECT_EQ(platform::URLOpener::opened(), std::vector<std::string>{c.url}) << c.what << ": the pane first";
            thenAt = platform::Clock::monotonic();
        });
        EXPECT_EQ(R::lastOpenedPane, c.url) << c.what << ": set before the quit";
        EXPECT_TRUE(platform::URLOpener::opened().empty()) << c.what;
        drive([&] { return thenAt.has_value(); });
        ASSERT_TRUE(thenAt && lineAt) << c.what;
        EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.what;
        // The pause between the decision line and the callback is at least 0.4 s and under 0.5 s
        // of virtual time.
        EXPECT_GE(*thenAt - *lineAt, 0.4 - 1e-9) << c.what;
        EXPECT_LT(*thenAt - *lineAt, 0.5) << c.what;
        EXPECT_EQ(R::Status::shared().restartedAt().has_value(), c.restarted) << c.what;
    }
}

// lastOpenedPane is already the target when the second press arrives, so it does not count as
// another pane. Both callbacks still run and both URLs are opened, but only one decision line
// appears.
TEST_F(SystemSettingsRefresh, ASecondPressDuringTheQuitDoesNotCountAsAnotherPane) {
    settings(RA::Quit::slowly, platform::Clock::now() - 60, 1.0);
    int thens = 0;
    R::open(Pane::screenRecording(), legacyProduct(), [&] { ++thens; });
    R::open(Pane::screenRecording(), legacyProduct(), [&] { ++thens; });
    drive([&] { return thens == 2; });
    EXPECT_EQ(thens, 2);
    EXPECT_EQ(lines.size(), 1u) << "only the first press quit";
    EXPECT_EQ(platform::URLOpener::opened(), (std::vector<std::string>{Pane::screenRecording(), Pane::screenRecording()}));
}

}  // namespace
}  // namespace murmelo::test
