// The quiet restart on the virtual clock with scratch restart files and a counting restart hook: the
// decision lines, the counts, the pending record, the pause sentences written once, opt-outs, pauses
// and the live-work hold; the restart, the visible relaunch and the successor script (run for real
// under dash with procps' pgrep and a fake open tool).
#include "tests/permissions/PermissionsFixture.h"

#include "permwizard/QMRestartBookkeeping.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/HelperProcess.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/RunLoop.h"

#include <csignal>
#include <cstdlib>
#include <tuple>

namespace murmelo::test {
namespace {

using W = QMPermissionWizard;
using SR = W::StaleRestarts;
using RS = W::RestartSurvival;
using Grants = std::map<std::string, bool>;
namespace Pane = QMPermissionProbes::Pane;

// Each test starts on the virtual clock with a scratch file for restart times, the settling flag
// read through settlingNow, three configured entries with camera opted out of stale-grant
// restarts, and hooks that record decision lines, count restarts, record each presentWizard
// activate flag and count terminations; stored failures, the pending record and the relaunch mark
// are cleared first.
class QuietRestart : public PermissionsTest {
protected:
    void SetUp() override {
        PermissionsTest::SetUp();
        platform::Clock::useVirtual();
        folder = platform::Paths::temporaryDirectory() + "/quiet-restart";
        platform::Files::makeDirs(folder);
        SR::fileURLOverride = folder + "/stale-grant-restarts.json";
        SR::settlingNow = [this] { return settling; };
        auto opted = entry(Pane::camera(), "camera");
        opted.restartsOnStaleGrant = false;
        W::setConfigured({"Murmelo", "murmelo"},
                         {entry(Pane::accessibility()), entry(Pane::screenRecording(), "screen"), opted});
        W::onDecision = [this](const std::string& line) { lines.push_back(line); };
        // The hook's return value is hookStarts, so a test can stand in a successor that could not
        // be started.
        W::restartThisProcess = std::function<bool()>([this] {
            ++restarts;
            return hookStarts;
        });
        W::presentWizard = [this](bool activate) { presented.push_back(activate); };
        W::terminateApp = [this] { ++terminations; };
        RS::store(RS::Failures{});
        RS::clearPending();
        qmStore().remove(W::midSetupRelaunchKey);
    }
    // Puts back the default hooks and shell, clears stored state, and drains work posted to the
    // main run loop before switching the clock back to real time.
    void TearDown() override {
        SR::fileURLOverride.reset();
        SR::settlingNow = [] { return SR::duringLoginSettle(); };
        W::liveWorkHold = nullptr;
        W::presentWizard = [](bool) {};
        W::terminateApp = [] { platform::Application::shared().terminate(); };
        W::successorShell = "/bin/sh";
        RS::store(RS::Failures{});
        RS::clearPending();
        platform::RunLoop::main().drainPosted();
        platform::Clock::useReal();
        platform::Files::removeTree(folder);
        ::unsetenv("MURMELO_OPEN_TOOL");
        PermissionsTest::TearDown();
    }
    // Defaults: accessibility outstanding, a fresh copy reporting it granted, and no presenting;
    // the result is true only when a quiet restart was started.
    bool ask(std::vector<std::string> ids = {"accessibility"}, std::optional<Grants> fresh = Grants{{"accessibility", true}},
             bool present = false) {
        return W::restartOrPresent(ids, fresh, present);
    }
    // The pending record a started restart leaves behind; nullopt when none was written.
    std::optional<nlohmann::json> pending() { return RS::store().dictionary(RS::pendingKey()); }

    std::string folder;
    bool settling = false;
    bool hookStarts = true;
    int restarts = 0;
    int terminations = 0;
    std::vector<std::string> lines;
    std::vector<bool> presented;
};

// The budget is two restarts in 600 seconds: t0 and t0 + 30 use it, the next two asks are refused
// with one pause sentence due at t0 + 600, and each refused ask with present true calls
// presentWizard(true).
TEST_F(QuietRestart, TwoInTenMinutesThenOnePauseSentence) {
    const double t0 = platform::Clock::now();
    EXPECT_TRUE(ask());
    EXPECT_EQ(lines.back(), "wizard: quiet restart 1 of 2 in ten minutes for accessibility (a fresh copy holds it)");
    const auto record = pending();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["ids"], nlohmann::json::array({"accessibility"}));
    // The record holds the outstanding ids, the clock time of the restart, and early false because
    // the login is not settling.
    EXPECT_EQ((*record)["at"].get<double>(), t0);
    EXPECT_EQ((*record)["early"], false);
    platform::Clock::advance(30);
    EXPECT_TRUE(ask({"accessibility", "screen"}, Grants{{"accessibility", true}, {"screen", true}}));
    EXPECT_EQ(lines.back(), "wizard: quiet restart 2 of 2 in ten minutes for accessibility,screen (a fresh copy holds it)");
    EXPECT_EQ(SR::recent(platform::Clock::now()).size(), 2u);

    lines.clear();
    EXPECT_FALSE(ask({"accessibility"}, Grants{{"accessibility", true}}, true));
    EXPECT_FALSE(ask({"accessibility"}, Grants{{"accessibility", true}}, true));
    EXPECT_EQ(lines, (std::vector<std::string>{"wizard: a fresh copy holds accessibility; restarts paused, 2 of 2 used in ten "
                                               "minutes, next one due " +
                                               W::pauseTime(t0 + 600)}))
        << "the same sentence is written once";
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(presented, (std::vector<bool>{true, true}));

    // At t0 + 630 both earlier restarts have aged out of the 600-second window, so the count
    // starts again at 1.
    platform::Clock::advance(600);
    EXPECT_TRUE(ask()) << "the budget frees up as the restarts age out";
    EXPECT_EQ(lines.back(), "wizard: quiet restart 1 of 2 in ten minutes for accessibility (a fresh copy holds it)");
}

// While the login settles a separate budget of four applies and records are marked early; the
// fifth is refused, and once settling ends the usual budget of two is still whole.
TEST_F(QuietRestart, FourWhileTheLoginSettlesCountedApart) {
    settling = true;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ask()) << i;
    EXPECT_EQ(lines[2], "wizard: quiet restart 3 of 4 while the login settles (outside the usual two in ten minutes) for "
                        "accessibility (a fresh copy holds it)");
    EXPECT_EQ((*pending())["early"], true);
    EXPECT_FALSE(ask());
    EXPECT_EQ(lines.back().rfind("wizard: a fresh copy holds accessibility; restarts paused, 4 of 4 used in ten minutes", 0), 0u);
    settling = false;
    EXPECT_TRUE(ask()) << "the usual two are untouched";
}

// A hook returning false still counts the attempt and presents the wizard, but writes no pending
// record and no pause sentence.
TEST_F(QuietRestart, AHookThatCannotStartTheSuccessorLeavesNoPendingRecord) {
    hookStarts = false;
    EXPECT_FALSE(ask({"accessibility"}, Grants{{"accessibility", true}}, true));
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(pending());
    EXPECT_EQ(SR::recent(platform::Clock::now()).size(), 1u) << "the attempt stays counted";
    EXPECT_EQ(presented, (std::vector<bool>{true}));
    EXPECT_EQ(lines.size(), 1u) << "no pause sentence after a failed start";
}

// Each case is asked twice to show that a refusal writes its sentence at most once; cases with no
// sentence are refused silently.
TEST_F(QuietRestart, RefusalsSayWhyOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        std::optional<Grants> fresh;
        bool pause;  // a paused accessibility
        std::optional<std::string> sentence;
    } cases[] = {
        {"opted out", {"accessibility", "camera"}, Grants{{"accessibility", true}, {"camera", true}}, false,
         "wizard: a fresh copy holds accessibility,camera but automatic restarts are off for camera (restartsOnStaleGrant "
         "false); asking instead"},
        {"paused", {"accessibility"}, Grants{{"accessibility", true}}, true, std::nullopt},
        {"off there too", {"accessibility"}, Grants{{"accessibility", false}}, false, std::nullopt},
        {"no answer", {"accessibility"}, std::nullopt, false, std::nullopt},
        {"a fresh answer lacking an outstanding id", {"accessibility", "screen"}, Grants{{"accessibility", true}}, false,
         std::nullopt},
        {"nothing outstanding", {}, Grants{{"accessibility", true}}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        lines.clear();
        W::lastPauseLine.reset();
        const double now = platform::Clock::now();
        // One failure stamped 10 seconds ago pauses accessibility; the expected due time now + 110
        // traces to a 120-second pause after a single failure.
        RS::store(c.pause ? RS::Failures{{"accessibility", {1, now - 10}}} : RS::Failures{});
        EXPECT_FALSE(ask(c.ids, c.fresh)) << c.what;
        EXPECT_FALSE(ask(c.ids, c.fresh)) << c.what;
        std::vector<std::string> want;
        if (c.sentence) want.push_back(*c.sentence);
        if (c.pause)
            want.push_back("wizard: a fresh copy holds accessibility; restarts paused after a restart that did not hold, next "
                           "one due " +
                           W::pauseTime(now + 110));
        EXPECT_EQ(lines, want) << c.what;
        EXPECT_EQ(restarts, 0) << c.what;
        EXPECT_FALSE(pending()) << c.what;
    }
}

// Each case writes a restart file whose contents hold no usable past time; the restart then goes
// ahead, restartPause finds no pause, and the rewritten file holds only this restart's time.
TEST_F(QuietRestart, TimesAheadOfTheClockOrNotFiniteNeverPauseRestarts) {
    // Two restarts already counted would pause a third; none of these contents counts as one.
    const double now = platform::Clock::now();
    auto num = [](double t) { return nlohmann::json(t).dump(); };
    struct Case {
        const char* what;
        std::string restarts;
        RS::Failures pauses;
    } cases[] = {
        {"written while the clock ran a day ahead", "[" + num(now + 86'400) + "," + num(now + 86'405) + "]", {}},
        {"huge numbers", "[1e300,1e300]", {}},
        {"not-a-number text", "[NaN,Infinity]", {}},
        {"wrong types", "[\"" + num(now - 10) + "\",null,true,{\"at\":" + num(now - 5) + "}]", {}},
        {"a pause record dated half an hour ahead", "[]", {{"accessibility", {5, now + 1800}}}},
    };
    for (const auto& c : cases) {
        lines.clear();
        restarts = 0;
        W::lastPauseLine.reset();
        RS::clearPending();
        RS::store(c.pauses);
        ASSERT_TRUE(platform::Files::atomicWrite(SR::fileURL(), c.restarts)) << c.what;
        platform::Log::startCapture();
        EXPECT_TRUE(ask()) << c.what;
        EXPECT_EQ(restarts, 1) << c.what;
        // restartPause is asked at the same now, since the virtual clock has not moved.
        EXPECT_EQ(W::restartPause({"accessibility"}, Grants{{"accessibility", true}}, now), std::nullopt) << c.what;
        // Dropped at this write, never kept: the file holds this restart only.
        EXPECT_EQ(SR::parse(platform::Files::read(SR::fileURL()).value_or("")), std::vector<double>{now}) << c.what;
        const auto logged = platform::Log::captured();
        platform::Log::stopCapture();
        const auto said = std::count_if(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find(SR::fileURL()) != std::string::npos;
        });
        // When no pause record is stored, exactly one log line names the restart file; with the
        // future-dated pause record, none does.
        EXPECT_EQ(said, c.pauses.empty() ? 1 : 0) << c.what;
    }
}

// Failure count 9 stamped at now pauses for 3600 seconds, the longest pause; the same count
// stamped 30 seconds ahead blocks nothing.
TEST_F(QuietRestart, NoStoredTimePausesLongerThanTheLongestPause) {
    const double now = platform::Clock::now();
    // A failure stamped later than now blocks nothing; one stamped now blocks for the hour at most.
    RS::store(RS::Failures{{"accessibility", {9, now + 30}}});
    EXPECT_TRUE(ask());
    RS::clearPending();
    // Removing the file drops the first ask's restart so the two-in-ten budget does not interfere
    // with the pause check.
    platform::Files::remove(SR::fileURL());
    RS::store(RS::Failures{{"accessibility", {9, now}}});
    EXPECT_FALSE(ask());
    EXPECT_EQ(lines.back(), "wizard: a fresh copy holds accessibility; restarts paused after a restart that did not hold, "
                            "next one due " + W::pauseTime(now + 3600));
    platform::Clock::advance(3600);
    EXPECT_TRUE(ask());

    // Two restarts a little ahead of the clock (it was set back) count, and free up within the window
    // and the tolerance; one further ahead does not count.
    RS::store(RS::Failures{});
    RS::clearPending();
    W::lastPauseLine.reset();
    const double later = platform::Clock::now();
    auto file = [](std::vector<double> times) { return nlohmann::json(times).dump(); };
    // Stamps 20 and 60 seconds ahead both count and fill the budget, due at later + 20 + 600 =
    // later + 620; moving the second to 61 seconds ahead stops it counting, leaving room for a
    // restart.
    ASSERT_TRUE(platform::Files::atomicWrite(SR::fileURL(), file({later + 20, later + 60})));
    EXPECT_FALSE(ask());
    EXPECT_EQ(lines.back(), "wizard: a fresh copy holds accessibility; restarts paused, 2 of 2 used in ten minutes, next one "
                            "due " + W::pauseTime(later + 620));
    ASSERT_TRUE(platform::Files::atomicWrite(SR::fileURL(), file({later + 20, later + 61})));
    EXPECT_TRUE(ask());
}

// While the hold gives a reason, the restart waits with one line naming it and leaves no restart,
// pending record or counted attempt; once the reason is cleared the restart goes ahead.
TEST_F(QuietRestart, LiveWorkHoldsTheQuietRestart) {
    std::optional<std::string> reason = "a dictation is being captured";
    W::liveWorkHold = [&reason] { return reason; };
    EXPECT_FALSE(ask());
    EXPECT_FALSE(ask());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "wizard: a fresh copy holds accessibility; the quiet restart waits: a dictation is being captured"}));
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(pending());
    EXPECT_TRUE(SR::recent(platform::Clock::now()).empty());
    reason.reset();
    EXPECT_TRUE(ask());
    EXPECT_EQ(restarts, 1);
}

// The microphone pane belongs to no configured entry, so nothing is written; for accessibility the
// unseen-at-Allow line is written before the restart is counted.
TEST_F(QuietRestart, UnseenAtAllowWritesItsLineBeforeTheBudget) {
    EXPECT_FALSE(W::restartForUnseenPane(Pane::microphone())) << "a pane no permission owns";
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(W::restartForUnseenAccessibility());
    EXPECT_EQ(lines.front(), "wizard: PERMISSION HELD BUT UNSEEN at Allow: a fresh copy holds accessibility; restarting "
                             "instead of showing macOS's dialog");
    EXPECT_EQ(restarts, 1);
}

// With the hook cleared, a starting shell sets the relaunch mark to now and the termination fires
// between 0.19 and 0.21 seconds later; a shell that cannot start writes no line, sets no mark and
// terminates nothing.
TEST_F(QuietRestart, TheRestartStartsTheSuccessorThenAsksToQuit) {
    W::restartThisProcess.reset();
    W::successorShell = "/bin/true";  // starts, and reopens nothing
    EXPECT_TRUE(W::restartInBackground());
    EXPECT_EQ(lines.back(), "wizard: PERMISSION HELD BUT UNSEEN: a fresh copy of Murmelo holds what this one reads as off; "
                            "restarting in the background instead of asking");
    EXPECT_EQ(qmStore().real(W::midSetupRelaunchKey), platform::Clock::now());
    platform::Clock::advance(0.19);
    EXPECT_EQ(terminations, 0);
    platform::Clock::advance(0.02);
    EXPECT_EQ(terminations, 1);

    qmStore().remove(W::midSetupRelaunchKey);
    W::successorShell = folder + "/no-shell-here";
    lines.clear();
    EXPECT_FALSE(W::restartInBackground());
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(qmStore().real(W::midSetupRelaunchKey));
    platform::Clock::advance(1);
    EXPECT_EQ(terminations, 1);
}

// Only a background relaunch sets the mark; a failed start removes it and keeps the app running;
// live work holds only the background relaunch, not the person's own one.
TEST_F(QuietRestart, RelaunchMarksOnlyInTheBackgroundAndStaysOpenWithoutASuccessor) {
    W::successorShell = "/bin/true";
    EXPECT_TRUE(W::relaunchApp(false));
    EXPECT_FALSE(qmStore().real(W::midSetupRelaunchKey));
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(W::relaunchApp(true));
    EXPECT_TRUE(qmStore().real(W::midSetupRelaunchKey));
    EXPECT_EQ(terminations, 2);

    qmStore().remove(W::midSetupRelaunchKey);
    W::successorShell = folder + "/no-shell-here";
    EXPECT_FALSE(W::relaunchApp(true));
    EXPECT_FALSE(qmStore().real(W::midSetupRelaunchKey)) << "the mark of a relaunch that never started is removed";
    EXPECT_EQ(terminations, 2) << "the app keeps running";

    W::successorShell = "/bin/true";
    W::liveWorkHold = [] { return std::optional<std::string>("a meeting is being recorded"); };
    EXPECT_FALSE(W::relaunchApp(true)) << "the automatic relaunch waits for live work";
    EXPECT_EQ(terminations, 2);
    EXPECT_TRUE(W::relaunchApp(false)) << "the person's own Quit and Reopen is not held";
    EXPECT_EQ(terminations, 3);
}

// The tried mark is a boolean under "QMPermWizard.relaunchTried." plus the id, and clearing
// removes the key; shouldAutoRelaunch is true for true,false,false,false and false for each other
// combination checked.
TEST_F(QuietRestart, RelaunchTriedMarksAndTheAutoRelaunchRule) {
    EXPECT_FALSE(W::relaunchAttempted("screen"));
    W::markRelaunchAttempted("screen");
    EXPECT_TRUE(W::relaunchAttempted("screen"));
    EXPECT_EQ(qmStore().boolean("QMPermWizard.relaunchTried.screen"), true);
    W::clearRelaunchAttempted("screen");
    EXPECT_FALSE(qmStore().object("QMPermWizard.relaunchTried.screen"));
    EXPECT_TRUE(W::shouldAutoRelaunch(true, false, false, false));
    for (auto [a, b, c, d] : {std::tuple{false, false, false, false}, std::tuple{true, true, false, false},
                              std::tuple{true, false, true, false}, std::tuple{true, false, false, true}})
        EXPECT_FALSE(W::shouldAutoRelaunch(a, b, c, d)) << a << b << c << d;
}

// The script polls the old pid up to 300 times 0.1 seconds, exits 0 without opening if it is still
// alive, then up to 5 times opens the bundle and stops once pgrep finds its Contents/MacOS path; a
// single quote in the path becomes '\'' inside single quotes.
TEST(SuccessorScript, ExactTextQuotedForTheShell) {
    const std::string open = platform::Launcher::openTool();
    EXPECT_EQ(W::successorScript(4242, "/Applications/It's.app", true),
              "i=0; while kill -0 4242 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; kill -0 4242 "
              "2>/dev/null && exit 0; sleep 1; n=0; while [ $n -lt 5 ]; do " +
                  open +
                  " -g '/Applications/It'\\''s.app'; sleep 2; /usr/bin/pgrep -f '/Applications/It'\\''s.app/Contents/MacOS/' "
                  ">/dev/null && exit 0; n=$((n+1)); done");
    // Without background, the open command has no -g.
    EXPECT_EQ(W::successorScript(1, "/A.app", false).find("-g"), std::string::npos);
    // Whatever the path holds stays one quoted word: no command substitution, no line break escape.
    const std::string odd = W::successorScript(7, "/x/$(touch pwned) a\nb.app", true);
    // The path, with its $( ) and its newline, stays between single quotes, so the shell runs no
    // substitution on it.
    EXPECT_NE(odd.find("'/x/$(touch pwned) a\nb.app'"), std::string::npos);
}

// The script for real: dash, procps' pgrep, a stand-in old process and a fake open tool.
TEST_F(QuietRestart, TheSuccessorWaitsForTheOldProcessThenOpensOnce) {
    // Real run: the bundle path holds an apostrophe and a space; the fake open tool appends its
    // arguments to "opened", starts the bundle's script executable and writes its pid to
    // "started".
    const std::string bundle = folder + "/It's Murmelo.app";
    platform::Files::makeDirs(bundle + "/Contents/MacOS");
    // The app's executable as a shell script keeps its own path in its command line while it runs.
    platform::Files::atomicWrite(bundle + "/Contents/MacOS/Murmelo", "#!/bin/sh\ntrap 'kill $c; exit 0' TERM\nsleep 20 &\nc=$!\nwait $c\n", 0700);
    const std::string tool = folder + "/open";
    platform::Files::atomicWrite(tool,
                                 "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + folder +
                                     "/opened'\necho >> '" + folder + "/opened'\n\"$2/Contents/MacOS/Murmelo\" "
                                     ">/dev/null 2>&1 &\necho $! > '" + folder + "/started'\n",
                                 0700);
    ::setenv("MURMELO_OPEN_TOOL", tool.c_str(), 1);
    std::string error;
    // The old process exits after 0.3 seconds, so the script's wait loop ends well within its 300
    // polls.
    auto old = platform::HelperProcess::launch("/bin/sleep", {"0.3"}, {}, error);
    ASSERT_TRUE(old) << error;
    const std::string script = W::successorScript(old->pid(), bundle, true);
    // The script sleeps in real time, so the real clock is used from here.
    platform::Clock::useReal();
    const auto run = platform::Process::run("/bin/sh", {"-c", script});
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.normalExit);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(old->isRunning());
    // One line in "opened" shows open ran once, with -g: pgrep found the started executable on the
    // first try.
    EXPECT_EQ(platform::Files::read(folder + "/opened"), "-g|" + bundle + "|\n") << "opened once, in the background";
    // Stops the started executable; its TERM trap kills its sleep child and exits.
    if (const auto pid = platform::Files::read(folder + "/started")) ::kill(std::atoi(pid->c_str()), SIGTERM);
}

}  // namespace
}  // namespace murmelo::test
