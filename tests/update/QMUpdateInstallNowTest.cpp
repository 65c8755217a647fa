// Installing the staged update at the person's word (recording swap seam, virtual clock), and the
// relaunch into a build already on disk: its command text, what the shell does with a hostile path,
// and one real run under /bin/sh where a child process stands in for the app that must end first.
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "tests/support/TestHome.h"
#include "tests/update/UpdateFixture.h"

using namespace murmelo;

namespace {

using murmelo::test::logged;
using murmelo::test::murmeloInfo;
using murmelo::test::SwapRecorder;
using murmelo::test::writeInfo;

// Refuses every request to terminate. The relaunch test can then show that the quit still ends
// through QMUpdate::exitProcess and does not rely on the application agreeing to close.
class RefusingDelegate : public platform::ApplicationDelegate {
public:
    bool applicationShouldTerminate() override { return false; }
};

// Each test starts from reset updater state and a virtual clock at 1,800,000,000 s. An installed
// bundle reporting 2.0 (300) sits under the test home and is the update target, and a SwapRecorder
// takes the place of the real swap.
class InstallNow : public ::testing::Test {
protected:
    // Installed in SetUp. Tests read its recorded calls and preset its failures.
    SwapRecorder swaps;
    std::string installed, staged;

    void SetUp() override {
        QMUpdate::resetForTesting();
        // A fixed virtual time lets timestamps written by the relaunch, such as kJustUpdatedAt, be
        // compared exactly.
        platform::Clock::useVirtual(1'800'000'000.0);
        installed = murmelo::test::home() + "/Applications/Murmelo.app";
        writeInfo(installed, murmeloInfo("2.0", "300"));
        QMUpdate::setTargetBundlePath(installed);
        // The staged path is only a string here. hold receives it with the entry, and the swap is
        // expected to receive it unchanged.
        staged = murmelo::test::home() + "/tmp/QMUpdate-murmelo-2.0-300/Murmelo.app";
        swaps.install();
        platform::Log::startCapture();
    }
    // Both queues are flushed before capture stops, so work queued by a test runs and its log
    // lines are still caught. The delegate and MURMELO_OPEN_TOOL are cleared so they cannot leak
    // into the next test.
    void TearDown() override {
        QMUpdate::q().flush();
        QMUpdate::logQ().flush();
        platform::Log::stopCapture();
        platform::Application::shared().setDelegate(nullptr);
        ::unsetenv("MURMELO_OPEN_TOOL");
        platform::Clock::useReal();
        QMUpdate::resetForTesting();
    }
    // Holds a 2.0 build 300 entry at the staged path. Every test in this file calls it without
    // arguments, so critical stays false.
    void stage(bool critical = false) {
        QMUpdate::Appcast entry;
        entry.version = "2.0";
        entry.build = 300;
        entry.critical = critical;
        QMUpdate::hold(staged, entry);
    }
};

// With nothing held, the request turns into a check. After q is flushed, the log shows that check
// started with interactive=true, and no swap was made.
TEST_F(InstallNow, NothingStagedBecomesAnInteractiveCheck) {
    QMUpdate::setAppKey("murmelo");
    QMUpdate::installPendingNow();
    QMUpdate::q().flush();
    EXPECT_TRUE(logged("check started (interactive=true")) << "the request became a check that can ask";
    EXPECT_TRUE(swaps.calls.empty());
}

// Two requests made before the queue runs still produce a single swap. It gets relaunch and
// foreground set and the mark 2.0, and afterwards nothing is pending.
TEST_F(InstallNow, TheStagedBuildGoesToTheSwapInFrontOnceHoweverOftenItIsAsked) {
    stage();
    QMUpdate::installPendingNow();
    QMUpdate::installPendingNow();
    QMUpdate::q().flush();
    ASSERT_EQ(swaps.calls.size(), 1u);
    EXPECT_EQ(swaps.calls[0].staged, staged);
    EXPECT_TRUE(swaps.calls[0].relaunch);
    EXPECT_TRUE(swaps.calls[0].foreground);
    EXPECT_EQ(swaps.calls[0].mark, std::optional<std::string>("2.0"));
    EXPECT_FALSE(QMUpdate::hasPendingUpdate());
}

// A target under ~/Downloads is refused before any swap. The held build stays pending, so a
// refusal does not use it up.
TEST_F(InstallNow, ACopyInDownloadsIsRefusedAndKeepsTheUpdate) {
    const std::string downloads = murmelo::test::home() + "/Downloads/Murmelo.app";
    writeInfo(downloads, murmeloInfo("2.0", "300"));
    QMUpdate::setTargetBundlePath(downloads);
    stage();
    QMUpdate::installPendingNow();
    QMUpdate::q().flush();
    EXPECT_TRUE(logged("[QMUpdate] pending install refused: " + downloads + " is not an installable location"));
    EXPECT_TRUE(swaps.calls.empty());
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
}

// failures = {true} makes the first swap report that it could not start. The build goes back to
// pending, so the second request swaps again, for two recorded calls in all.
TEST_F(InstallNow, AFailedSwapGivesTheBuildBackForTheNextRequest) {
    stage();
    swaps.failures = {true};
    QMUpdate::installPendingNow();
    QMUpdate::q().flush();
    EXPECT_TRUE(logged("[QMUpdate] pending install failed: the shim could not start"));
    EXPECT_TRUE(QMUpdate::hasPendingUpdate());
    QMUpdate::installPendingNow();
    QMUpdate::q().flush();
    EXPECT_EQ(swaps.calls.size(), 2u) << "the install entry works again";
    EXPECT_FALSE(QMUpdate::hasPendingUpdate());
}

// The command polls `kill -0` on the pid every 0.2 s for at most 100 rounds, about 20 s, then runs
// the open tool. A background relaunch adds -g. The bundle is single-quoted, with each ' written
// as '\'', so $( ) and backticks stay literal text.
TEST(RelaunchCommand, WaitsForTheProcessThenOpensTheQuotedBundle) {
    struct Case {
        bool foreground;
        const char* bundle;
        const char* tail;
    };
    const std::string head = "i=0; while /bin/kill -0 4242 2>/dev/null && [ $i -lt 100 ]; do /bin/sleep 0.2; "
                             "i=$((i+1)); done; /usr/bin/open ";
    for (const Case& c : {Case{true, "/Applications/Murmelo.app", "'/Applications/Murmelo.app'"},
                          Case{false, "/Applications/Murmelo.app", "-g '/Applications/Murmelo.app'"},
                          Case{true, "/Applications/Bob's Murmelo.app", "'/Applications/Bob'\\''s Murmelo.app'"},
                          Case{false, "/Applications/$(touch pwned)`id`.app", "-g '/Applications/$(touch pwned)`id`.app'"}})
        EXPECT_EQ(QMUpdate::relaunchCommand(4242, c.foreground, "/usr/bin/open", c.bundle), head + c.tail) << c.bundle;
}

// The open tool of the runs below: writes each argument on a line of its own to `record`.
std::string recordingOpenTool(const std::string& folder, const std::string& record) {
    const std::string tool = folder + "/open-recorder";
    // Mode 0755 lets the shell run the script directly. Appending with >> means a second opening
    // would show as an extra line, which the once-only check in the relaunch test depends on.
    platform::Files::atomicWrite(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n", 0755);
    return tool;
}

// Makes up to 400 polls 25 ms apart, about 10 s of wall time. It returns false if the file never
// appears.
bool waitForFile(const std::string& path) {
    // The shell is a real process: wait for its effect on the wall clock, bounded.
    for (int i = 0; i < 400; ++i) {
        if (platform::Files::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// Runs the built command for real under /bin/sh with the recording tool. kill -0 fails for a pid
// no process holds, so the wait loop ends at once and the tool runs.
TEST(RelaunchCommand, AHostilePathReachesTheOpenToolWhole) {
    const std::string folder = murmelo::test::home() + "/relaunch";
    platform::Files::makeDirs(folder);
    const std::string record = folder + "/opened";
    const std::string tool = recordingOpenTool(folder, record);
    const std::string bundle = folder + "/Bob's $(touch " + folder + "/pwned) `touch " + folder + "/pwned2`.app";
    const std::string command = QMUpdate::relaunchCommand(999999999, true, tool, bundle);
    // shellQuote makes the whole command a single argument to sh -c.
    const int status = std::system(("/bin/sh -c " + QMUpdate::shellQuote(command)).c_str());
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The record holds exactly one line, the full bundle path: it was not split at spaces. The
    // missing marker files show that neither substitution ran.
    EXPECT_EQ(platform::Files::read(record).value_or(""), bundle + "\n");
    EXPECT_FALSE(platform::Files::exists(folder + "/pwned"));
    EXPECT_FALSE(platform::Files::exists(folder + "/pwned2"));
}

TEST_F(InstallNow, TheRelaunchOpensTheBundleOnceAfterTheAppEndsAndQuits) {
    writeInfo(installed, murmeloInfo("2.2", "420"));
    const std::string folder = murmelo::test::home() + "/relaunch";
    platform::Files::makeDirs(folder);
    const std::string record = folder + "/opened";
    ::setenv("MURMELO_OPEN_TOOL", recordingOpenTool(folder, record).c_str(), 1);
    // The app's stand-in: a child that lives until the test lets it go.
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);  // the relaunch shell must not hold the write end
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        ::close(gate[1]);
        // The loop retries only when read fails. read returns 0 once every write end is closed,
        // and that releases the child.
        char c;
        while (::read(gate[0], &c, 1) < 0) {}
        ::_exit(0);
    }
    ::close(gate[0]);
    // The command then waits on the child's pid instead of this test process.
    QMUpdate::relaunchWaitsFor.set([app] { return int(app); });
    std::optional<int> exited;
    // Records the exit code instead of ending the test binary.
    QMUpdate::exitProcess.set([&](int code) { exited = code; });
    platform::Application::shared().setDelegate(std::make_shared<RefusingDelegate>());

    QMUpdate::relaunchIntoInstalledBuild(true);
    EXPECT_TRUE(logged("[QMUpdate] relaunching into the installed v2.2 (420), in front"));
    EXPECT_EQ(QMUpdate::defaults().string(QMUpdate::kJustUpdatedTo), std::optional<std::string>("2.2"));
    EXPECT_EQ(QMUpdate::defaults().real(QMUpdate::kJustUpdatedAt), std::optional<double>(1'800'000'000.0));
    // 300 ms of real time pass while the child still lives, and the open tool must not have run
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(platform::Files::exists(record)) << "opened while the app still ran";

    ::close(gate[1]);
    ::waitpid(app, nullptr, 0);
    // Once the child has been reaped, the next kill -0 poll fails within about 0.2 s and the tool
    // runs. The extra 300 ms give a second opening time to appear before the record is checked.
    ASSERT_TRUE(waitForFile(record));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The argument is MacFiles::onDisk(installed), not the raw target path.
    EXPECT_EQ(platform::Files::read(record).value_or(""), platform::MacFiles::onDisk(installed) + "\n");

    // Posted work is drained, the virtual clock moves by kQuitGrace, and work is drained again, so
    // the timed quit fires on the main loop.
    platform::RunLoop::main().drainPosted();
    platform::Clock::advance(QMUpdate::kQuitGrace);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(exited, 0) << "the quit went through the replaceable exit";
}

// Covers two failures: without an Info.plist, startRelaunch is never called; when the spawn
// reports an error, its reason is logged. In both cases no just-updated mark remains and the
// process does not exit.
TEST_F(InstallNow, ARelaunchThatCannotStartOrHasNothingToOpenKeepsTheAppRunning) {
    struct Case {
        const char* label;
        bool infoList;
        bool spawnFails;
        const char* trace;
    };
    for (const Case& c : {Case{"no Info.plist", false, false, nullptr},
                          Case{"the child does not start", true, true,
                               "relaunch into the installed build did not start: out of processes"}}) {
        platform::Log::startCapture();
        // Cleared at the start of each case, so the final check sees only what this case wrote.
        QMUpdate::defaults().remove(QMUpdate::kJustUpdatedTo);
        if (!c.infoList) platform::Files::remove(installed + "/Contents/Info.plist");
        else writeInfo(installed, murmeloInfo("2.2", "420"));
        int started = 0;
        // Counts calls. Returning a string stands for a spawn that failed with that reason, and
        // nullopt for a spawn that started.
        QMUpdate::startRelaunch.set([&](const std::vector<std::string>&) -> std::optional<std::string> {
            ++started;
            if (c.spawnFails) return std::string("out of processes");
            return std::nullopt;
        });
        std::optional<int> exited;
        QMUpdate::exitProcess.set([&](int code) { exited = code; });
        QMUpdate::relaunchIntoInstalledBuild(false);
        platform::RunLoop::main().drainPosted();
        platform::Clock::advance(QMUpdate::kQuitGrace);
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(started, c.infoList ? 1 : 0) << c.label;
        if (c.trace) {
            EXPECT_TRUE(logged(c.trace)) << c.label;
        }
        EXPECT_FALSE(QMUpdate::defaults().string(QMUpdate::kJustUpdatedTo)) << c.label;
        EXPECT_FALSE(exited) << c.label;
    }
}

// Without relaunchWaitsFor set here, the command waits on this test process's own pid. The argv is
// exactly /bin/sh, -c, and the command.
TEST_F(InstallNow, TheRelaunchCommandRunsUnderShWithTheBackgroundFlag) {
    writeInfo(installed, murmeloInfo("2.2", "420"));
    std::vector<std::string> argv;
    QMUpdate::startRelaunch.set([&](const std::vector<std::string>& a) -> std::optional<std::string> {
        argv = a;
        return std::nullopt;
    });
    // A no-op, so a quit, if one fires, cannot end the test binary.
    QMUpdate::exitProcess.set([](int) {});
    QMUpdate::relaunchIntoInstalledBuild(false);
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "/bin/sh");
    EXPECT_EQ(argv[1], "-c");
    EXPECT_NE(argv[2].find("/bin/kill -0 " + std::to_string(::getpid()) + " "), std::string::npos) << argv[2];
    EXPECT_NE(argv[2].find(" -g '" + platform::MacFiles::onDisk(installed) + "'"), std::string::npos) << argv[2];
    EXPECT_TRUE(logged("relaunching into the installed v2.2 (420), in the background"));
}

}  // namespace
