// The swap script runs for real under /bin/sh (dash) on Mac-like bundles in the test's scratch HOME:
// their executables are copies of /bin/sleep, the open tool is a small script that starts the bundle's
// executable, and the script's waits are shortened. Every process is waited for by its exit.
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Tools.h"
#include "tests/support/TestHome.h"

using namespace murmelo;

// `environ` is handed to `posix_spawn`, so each child sees this process's environment, including
// `MURMELO_OPEN_TOOL` and `QMU_COPY_WAIT`.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The version and build go both into Info.plist, for the script's comparison, and into build.txt,
// where `buildAt` reads them back.
struct Build {
    std::string version;
    std::string build;
};

// A bundle whose main executable "Murmelo" is a copy of /bin/sleep (or a link to `exeLink`).
void makeBundle(const std::string& bundle, const Build& b, const std::string& id = "com.norvane.murmelo",
                bool withPlist = true, bool withExe = true, const std::string& exeLink = "") {
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources");
    // With `withPlist` false the bundle has no Info.plist, which the incomplete-staging cases
    // need.
    if (withPlist) {
        const nlohmann::json info = {{"CFBundleExecutable", "Murmelo"}, {"CFBundleIdentifier", id},
                                     {"CFBundleShortVersionString", b.version}, {"CFBundleVersion", b.build}};
        platform::Files::atomicWrite(bundle + "/Contents/Info.plist", platform::PropertyList::serialize(info, false), 0644);
    }
    const std::string exe = bundle + "/Contents/MacOS/Murmelo";
    // `exeLink` takes priority over `withExe`. The executable is then a link to that file rather
    // than a copy.
    if (!exeLink.empty()) {
        fs::create_symlink(exeLink, exe);
    } else if (withExe) {
        // Each bundle gets its own copy of /bin/sleep, so it is a distinct file. `processesOf`
        // matches by device and inode, which tells one bundle's processes from another's.
        fs::copy_file("/bin/sleep", exe);
        fs::permissions(exe, fs::perms(0755));
    }
    // build.txt holds "version/build", for example "2.0/3". Reading it back shows which bundle
    // ended up at a path.
    platform::Files::atomicWrite(bundle + "/Contents/Resources/build.txt", b.version + "/" + b.build, 0644);
}

std::string readText(const std::string& path) { return platform::Files::read(path).value_or(""); }

// Starts argv as a plain child; its pid.
pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    // `posix_spawn` takes non-const `char*`, so the strings are cast. They stay alive in `argv`
    // until the call returns. The list ends with nullptr as exec requires.
    for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    // On a failed spawn the EXPECT records it and the returned pid stays 0.
    EXPECT_EQ(posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, raw.data(), environ), 0) << argv[0];
    return pid;
}
int waitExit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal gives -1, so it never matches an expected exit code such as 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every process whose executable is `exe` (the same file).
std::vector<pid_t> processesOf(const std::string& exe) {
    std::vector<pid_t> out;
    struct stat want {};
    // A path that does not exist yields no processes, rather than matching every process that has
    // no exe link.
    if (::stat(exe.c_str(), &want) != 0) return out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat got {};
        // `stat` follows the /proc exe link. A process therefore matches when it runs the very
        // same file, even when it was started through a link to that file.
        if (::stat((entry.path() / "exe").c_str(), &got) == 0 && got.st_dev == want.st_dev && got.st_ino == want.st_ino)
            out.push_back(std::stoi(name));
    }
    return out;
}

class SwapScript : public ::testing::Test {
protected:
    std::string apps, work, staging, staged, installed, openLog, openTool, pwned;
    // These pids were started directly by the test. TearDown kills and reaps them so none is left
    // as a zombie.
    std::vector<pid_t> children;
    std::vector<std::string> executables;  // every bundle executable a test may have started

    void SetUp() override {
        QMUpdate::resetForTesting();
        // The short poll and pause let the tests run the script's loops in a fraction of a second.
        QMUpdate::setSwapTimingsForTesting(fast());
        // Both spawn failures are switched off, so spawning works unless a test turns a failure
        // on.
        QMUpdate::failSpawnsForTesting(false, false);
        apps = murmelo::test::home() + "/Applications";
        work = murmelo::test::home() + "/work";
        fs::create_directories(apps);
        fs::create_directories(work);
        // The script runs PlistBuddy, defaults and launchctl by their mapped paths. Each is laid
        // as a link to `MURMELO_MACTOOLS`.
        for (const char* tool : {platform::Tools::kPlistBuddy, platform::Tools::kDefaults, platform::Tools::kLaunchctl}) {
            const std::string at = platform::Tools::mappedPath(tool);
            fs::create_directories(platform::Paths::parent(at));
            fs::remove(at);
            fs::create_symlink(MURMELO_MACTOOLS, at);
        }
        openLog = work + "/open.log";
        openTool = work + "/open";
        // The open tool starts out succeeding. `MURMELO_OPEN_TOOL` makes the updater use it, and
        // `QMU_COPY_WAIT` is unset so only the test that needs it sets it.
        writeOpenTool(0);
        ::setenv("MURMELO_OPEN_TOOL", openTool.c_str(), 1);
        ::unsetenv("QMU_COPY_WAIT");
        installed = apps + "/Murmelo.app";
        // The installed 1.9/200 and staged 2.0/3 form a newer build that the script swaps in by
        // default.
        makeBundle(installed, {"1.9", "200"});
        // The staging folder name follows the "QMUpdate-<key>-<version>-<build>" shape of the
        // updater's staging folders.
        staging = work + "/QMUpdate-murmelo-2.0-3";
        staged = staging + "/Murmelo.app";
        makeBundle(staged, {"2.0", "3"});
        QMUpdate::setTargetBundlePath(installed);
        // An already-reaped pid lets the script find the target process gone and proceed without
        // waiting.
        QMUpdate::setTargetPID(deadPid());
        pwned = work + "/pwned";
    }
    void TearDown() override {
        // Relaunched copies are started by the open tool, not by the test. They can only be found
        // through /proc by their executable, so they are killed before the direct children.
        for (const auto& exe : executables)
            for (const pid_t pid : processesOf(exe)) ::kill(pid, SIGKILL);
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::unsetenv("MURMELO_OPEN_TOOL");
        ::unsetenv("QMU_COPY_WAIT");
        // The log queue is flushed before reset so that no pending line lands in the next test's
        // log.
        QMUpdate::logQ().flush();
        QMUpdate::setSwapTimingsForTesting({});
        QMUpdate::resetForTesting();
    }

    static QMUpdate::SwapTimings fast() {
        QMUpdate::SwapTimings t;
        t.poll = 0.05;
        t.failedOpenPause = 0.05;
        return t;
    }

    // The fake "open": records its arguments, then starts the bundle's executable for 300 s (or fails).
    void writeOpenTool(int exitCode) {
        // `for last; do :; done` leaves the final argument, the bundle path, in `$last`. The tool
        // logs all its arguments, exits with `exitCode` when it is not 0, and otherwise starts the
        // bundle's executable in the background. Because its output goes to /dev/null, the tool
        // returns at once while the copy keeps running for `processesOf` to find.
        platform::Files::atomicWrite(openTool,
                                     "#!/bin/sh\n"
                                     "for last; do :; done\n"
                                     "printf '%s\\n' \"$*\" >> " + QMUpdate::shellQuote(openLog) + "\n"
                                     "[ " + std::to_string(exitCode) + " -eq 0 ] || exit " + std::to_string(exitCode) + "\n"
                                     "\"$last/Contents/MacOS/Murmelo\" 300 </dev/null >/dev/null 2>&1 &\n"
                                     "exit 0\n",
                                     0755);
    }

    // A pid that no process has: a child that has ended and been reaped.
    static int deadPid() {
        // The child is reaped before its pid is returned, so no process has that pid at that
        // moment.
        const pid_t pid = start({"/bin/true"});
        waitExit(pid);
        return pid;
    }

    // Runs the script for `staged` to its end as the updater would start it.
    void runShim(bool relaunch, bool foreground = false, const std::string& stagedPath = "") {
        // An empty `stagedPath` means the fixture's `staged`.
        const auto plan = QMUpdate::swapPlan(stagedPath.empty() ? staged : stagedPath, relaunch, foreground);
        // Both the old path and the plan's final path are recorded. TearDown then kills a
        // relaunched copy under whichever name it ended.
        executables.push_back(installed + "/Contents/MacOS/Murmelo");
        executables.push_back(plan.finalPath + "/Contents/MacOS/Murmelo");
        EXPECT_EQ(waitExit(start(plan.argv)), 0) << "the script always exits with 0";
    }

    // The script's log lines, without their date and time.
    std::vector<std::string> shimLines() {
        std::vector<std::string> out;
        std::istringstream in(readText(QMUpdate::logPath()));
        for (std::string line; std::getline(in, line);) {
            // " shim: " is seven characters, so `at + 7` keeps only the text after it and drops
            // the date and time. Lines without the marker are skipped.
            const auto at = line.find(" shim: ");
            if (at != std::string::npos) out.push_back(line.substr(at + 7));
        }
        return out;
    }
    std::string shimLog() {
        std::string all;
        for (const auto& l : shimLines()) all += l + "\n";
        return all;
    }
    // The lines in this order (other lines may come between).
    void expectInOrder(const std::vector<std::string>& wanted) {
        const auto lines = shimLines();
        // `at` counts how many wanted lines have been matched in order. For example, wanted {A, C}
        // against a log of A, B, C gives 2, which is a pass. The first unmatched wanted line is
        // the one reported missing.
        size_t at = 0;
        for (const auto& line : lines)
            if (at < wanted.size() && line == wanted[at]) ++at;
        EXPECT_EQ(at, wanted.size()) << "missing from the log: " << (at < wanted.size() ? wanted[at] : "") << "\n"
                                     << shimLog();
    }
    static std::string buildAt(const std::string& bundle) { return readText(bundle + "/Contents/Resources/build.txt"); }
};

TEST_F(SwapScript, ParsesUnderDashForEveryChoiceAndCarriesNoInputInItsText) {
    // The four low bits of `bits` pick the four choices, giving all 16 combinations. `dash -n`
    // only parses the text, so every variant is checked for syntax without running anything.
    for (int bits = 0; bits < 16; ++bits) {
        const std::string text = QMUpdate::swapScript(bits & 1, bits & 2, bits & 4, bits & 8);
        const pid_t pid = start({"/bin/dash", "-n", "-c", text});
        EXPECT_EQ(waitExit(pid), 0) << "choices " << bits;
    }
    // A folder name that would run something if it were pasted into the script.
    const std::string odd = apps + "/it's $(touch " + pwned + ") `id` \n new";
    installed = odd + "/Murmelo.app";
    makeBundle(installed, {"1.9", "200"});
    QMUpdate::setTargetBundlePath(installed);
    QMUpdate::setTargetPID(4242);
    const auto plan = QMUpdate::swapPlan(staged, true, false);
    // `argv[2]` is the script text. Neither the folder nor the pid may appear in it, so all inputs
    // travel as separate arguments.
    EXPECT_EQ(plan.argv[2].find(odd), std::string::npos);
    EXPECT_EQ(plan.argv[2].find("4242"), std::string::npos);
    const std::string caches = murmelo::test::home() + "/Library/Caches/QMUpdate";
    std::string lockName = installed;
    // The lock file name is the installed path with every '/' turned into '_', placed under the
    // caches folder with ".swaplock" added.
    std::replace(lockName.begin(), lockName.end(), '/', '_');
    // The inputs start at `argv[3]`. The installed path appears twice, since no rename is planned,
    // and the caches folder and lock file sit at `argv[8]` and `argv[9]`, which later tests lock
    // by hand.
    const std::vector<std::string> inputs(plan.argv.begin() + 3, plan.argv.end());
    EXPECT_EQ(inputs, (std::vector<std::string>{"murmelo-swap", QMUpdate::logPath(), installed, installed, "4242", caches,
                                                caches + "/" + lockName + ".swaplock", odd + "/.Murmelo.app.incoming",
                                                "com.norvane.murmelo", staged, staging, "",
                                                platform::Tools::mappedPath(platform::Tools::kPlistBuddy),
                                                platform::Tools::mappedPath(platform::Tools::kDefaults), openTool, "",
                                                platform::Tools::mappedPath(platform::Tools::kLaunchctl)}));
}

TEST_F(SwapScript, QuotesTextForTheShell) {
    // Each embedded quote becomes `'\''`: the quoting closes, an escaped quote follows, and the
    // quoting reopens. An empty string stays one empty argument, and `$` and backticks stay
    // literal inside single quotes.
    EXPECT_EQ(QMUpdate::shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(QMUpdate::shellQuote(""), "''");
    EXPECT_EQ(QMUpdate::shellQuote("$(x) `y`"), "'$(x) `y`'");
}

TEST_F(SwapScript, SwapsInPlaceAndRelaunchesOnceInTheBackground) {
    // The old app is still running when the script starts; it ends afterwards.
    const pid_t old = start({installed + "/Contents/MacOS/Murmelo", "300"});
    children.push_back(old);
    QMUpdate::setTargetPID(old);
    const auto plan = QMUpdate::swapPlan(staged, true, false);
    executables.push_back(installed + "/Contents/MacOS/Murmelo");
    // The script is started before the old process is signalled, so it must actually wait for that
    // pid to end.
    const pid_t shim = start(plan.argv);
    ::kill(old, SIGTERM);
    waitExit(old);
    // `old` has already been reaped. Clearing the list keeps TearDown from killing a pid that may
    // by then belong to another process.
    children.clear();
    EXPECT_EQ(waitExit(shim), 0);

    const std::string exe = installed + "/Contents/MacOS/Murmelo";
    const auto lines = shimLines();
    ASSERT_FALSE(lines.empty());
    // The first line must report the waited-for pid's exit and its elapsed time before the swap
    // begins.
    EXPECT_TRUE(lines[0].rfind("pid " + std::to_string(old) + " exited after ", 0) == 0 &&
                lines[0].find("s; swapping") != std::string::npos)
        << shimLog();
    expectInOrder({"installed " + installed + " (build 3)", "verified: a bundle is present at " + installed,
                   "relaunched OK (attempt 1)", "done; relaunch requested"});
    EXPECT_EQ(buildAt(installed), "2.0/3");
    EXPECT_FALSE(fs::exists(staging)) << "a landed swap removes its staging folder";
    EXPECT_FALSE(fs::exists(installed + ".old"));
    EXPECT_FALSE(fs::exists(apps + "/.Murmelo.app.incoming"));
    // The log holds a single line, so open ran exactly once, with -g and the background-launch
    // mark.
    EXPECT_EQ(readText(openLog), "-g --env QM_BACKGROUND_LAUNCH=1 " + installed + "\n") << "exactly one open";
    const auto relaunched = processesOf(exe);
    ASSERT_EQ(relaunched.size(), 1u);
    // The relaunched copy must not hold the script's lock descriptor. Otherwise the lock would
    // stay held for as long as the app runs.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(relaunched[0]) + "/fd/9")) << "the lock is not inherited";
}

TEST_F(SwapScript, RelaunchesInFrontWithTheForegroundMark) {
    runShim(true, true);
    // A foreground relaunch drops -g and carries the foreground mark instead.
    EXPECT_EQ(readText(openLog), "--env QM_FOREGROUND_LAUNCH=1 " + installed + "\n");
}

TEST_F(SwapScript, WithoutRelaunchTheAppStaysClosedAndTheLogEndsWithDone) {
    runShim(false);
    const auto lines = shimLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "done");
    EXPECT_EQ(buildAt(installed), "2.0/3");
    // With no relaunch, open never ran, so its log file was never created.
    EXPECT_FALSE(fs::exists(openLog));
}

struct GuardCase {
    const char* name;
    Build installed;
    Build staged;
    bool swaps;
    // `line` is a substring the log must contain; for a swap that is the "installed " prefix.
    const char* line;
};

TEST_F(SwapScript, SwapsOnlyANewerBuild) {
    const GuardCase cases[] = {
        {"newer version, lower build", {"1.9", "200"}, {"2.0", "3"}, true, "installed "},
        {"older version, higher build", {"2.0", "3"}, {"1.9", "200"}, false,
         "installed v2.0 is ahead of staged v1.9. Standing down."},
        {"equal version, older dotted build", {"2.0", "100.2"}, {"2.0", "100.1"}, false,
         "installed build 100.2 is already at or ahead of staged 100.1. Standing down."},
        {"equal version and build", {"2.0", "7"}, {"2.0", "7"}, false,
         "installed build 7 is already at or ahead of staged 7. Standing down."},
        {"equal version, newer dotted build", {"2.0", "100.1"}, {"2.0", "100.1.1"}, true, "installed "},
        {"a version with letters falls to the builds", {"2.0", "5"}, {"2.0b", "6"}, true, "installed "},
        {"builds with letters still swap", {"2.0", "7"}, {"2.0", "7b"}, true, "installed "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh bundles and an empty log, so one case's lines cannot satisfy
        // another's.
        fs::remove_all(installed);
        fs::remove_all(staging);
        fs::remove(QMUpdate::logPath());
        makeBundle(installed, c.installed);
        makeBundle(staged, c.staged);
        runShim(false);
        EXPECT_NE(shimLog().find(c.line), std::string::npos) << shimLog();
        EXPECT_EQ(buildAt(installed), (c.swaps ? c.staged : c.installed).version + "/" +
                                          (c.swaps ? c.staged : c.installed).build);
        // Standing down leaves the staging folder for a later attempt. Only a landed swap removes
        // it.
        EXPECT_EQ(fs::exists(staging), !c.swaps) << "only a landed swap removes the staging";
    }
}

TEST_F(SwapScript, StandsDownOnAnIncompleteOrMissingStaging) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* line;
    } cases[] = {
        {"no Info.plist", [&] { fs::remove(staged + "/Contents/Info.plist"); },
         "staging has no Info.plist, so it is incomplete; standing down (the app's next check downloads it again)"},
        {"no main executable", [&] { fs::remove(staged + "/Contents/MacOS/Murmelo"); },
         "the copied bundle has no main executable; nothing changed, the installed bundle was never touched"},
        {"staging gone", [&] { fs::remove_all(staging); },
         "staging is gone: another shim already installed this build. Standing down."},
        {"nothing installed", [&] { fs::remove_all(installed); }, ""},
        // A link is never copied into the app's place, even to a genuine build elsewhere.
        {"staged bundle is a link",
         [&] {
             const std::string elsewhere = work + "/Downloads/Murmelo.app";
             fs::remove_all(work + "/Downloads");
             fs::create_directories(work + "/Downloads");
             fs::rename(staged, elsewhere);
             fs::create_directory_symlink(elsewhere, staged);
         },
         "the staged bundle is a link or not a folder; a link is never installed in place of the app. Standing down."},
        {"staged bundle is a plain file",
         [&] {
             fs::remove_all(staged);
             platform::Files::atomicWrite(staged, "not a bundle", 0644);
         },
         "the staged bundle is a link or not a folder; a link is never installed in place of the app. Standing down."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(installed);
        fs::remove_all(staging);
        fs::remove(QMUpdate::logPath());
        makeBundle(installed, {"1.9", "200"});
        makeBundle(staged, {"2.0", "3"});
        c.arrange();
        runShim(false);
        // An empty `line` stands for the nothing-installed case. Its message names the installed
        // path twice, since the old and final names are the same here.
        const std::string line = *c.line ? std::string(c.line)
                                         : "no installed bundle at " + installed + " or " + installed +
                                               "; standing down, staging left";
        // The "\n" makes the expected text match a whole line through to its end.
        EXPECT_NE(shimLog().find(line + "\n"), std::string::npos) << shimLog();
        if (fs::exists(installed)) {
            EXPECT_EQ(buildAt(installed), "1.9/200");
            // Whatever happened, an installed bundle that still exists is the old build and is
            // never a link.
            EXPECT_FALSE(fs::is_symlink(installed));
        }
        EXPECT_FALSE(fs::exists(apps + "/.Murmelo.app.incoming"));
        // Every stand-down still ends the log with "done".
        EXPECT_EQ(shimLines().back(), "done");
    }
}

TEST_F(SwapScript, TwoShimsForOneBuildInstallItOnce) {
    // Both wait on the lock the test holds; the one that gets it second finds the staging gone.
    const auto plan = QMUpdate::swapPlan(staged, false, false);
    fs::create_directories(plan.argv[8]);
    // The test holds an exclusive lock on the lock file in the caches folder, so both scripts
    // block on it. O_CLOEXEC keeps the descriptor out of the spawned scripts. If it were
    // inherited, closing it here would not release the lock.
    const int held = ::open(plan.argv[9].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const pid_t a = start(plan.argv);
    const pid_t b = start(plan.argv);
    ::close(held);
    EXPECT_EQ(waitExit(a), 0);
    EXPECT_EQ(waitExit(b), 0);
    const std::string log = shimLog();
    EXPECT_NE(log.find("installed " + installed + " (build 3)"), std::string::npos) << log;
    EXPECT_NE(log.find("staging is gone: another shim already installed this build. Standing down."), std::string::npos)
        << log;
    EXPECT_EQ(buildAt(installed), "2.0/3");
}

TEST_F(SwapScript, AShimThatCannotGetTheLockStandsDown) {
    auto t = fast();
    // With `lockWait` at 1 and the lock held for the whole run, the script stops waiting and
    // stands down. Its message text is fixed, whatever the wait was.
    t.lockWait = 1;
    QMUpdate::setSwapTimingsForTesting(t);
    const auto plan = QMUpdate::swapPlan(staged, false, false);
    fs::create_directories(plan.argv[8]);
    const int held = ::open(plan.argv[9].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(waitExit(start(plan.argv)), 0);
    ::close(held);
    EXPECT_EQ(shimLines(), std::vector<std::string>{
                               "another swap held the lock for 30 minutes; standing down, staging left for the next attempt"});
    EXPECT_EQ(buildAt(installed), "1.9/200");
    EXPECT_TRUE(fs::exists(staged));
}

TEST_F(SwapScript, GivesUpOnAnOldProcessThatDoesNotEnd) {
    auto t = fast();
    // Three exit checks against a process that keeps running make the script give up. Nothing is
    // installed and staging is kept.
    t.exitChecks = 3;
    QMUpdate::setSwapTimingsForTesting(t);
    const pid_t old = start({installed + "/Contents/MacOS/Murmelo", "300"});
    children.push_back(old);
    QMUpdate::setTargetPID(old);
    runShim(false);
    EXPECT_EQ(shimLines(), std::vector<std::string>{"pid " + std::to_string(old) +
                                                    " still alive after 0s; swap abandoned, staging left for the next attempt"});
    EXPECT_EQ(buildAt(installed), "1.9/200");
    EXPECT_TRUE(fs::exists(staged));
}

TEST_F(SwapScript, RecoversWhatAnEarlierSwapLeft) {
    // Cut off midway: the app sits only at ".old". It is moved back, then swapped.
    fs::rename(installed, installed + ".old");
    runShim(false);
    expectInOrder({"restored the previous bundle a cut-off swap left at " + installed + ".old",
                   "installed " + installed + " (build 3)"});
    EXPECT_EQ(buildAt(installed), "2.0/3");
    EXPECT_FALSE(fs::exists(installed + ".old"));

    // Finished: a ".old" beside the bundle is a leftover and goes; an old-style lock folder too.
    fs::remove(QMUpdate::logPath());
    makeBundle(installed + ".old", {"1.0", "1"});
    makeBundle(staged, {"2.1", "4"});
    // A stray incoming folder and an old-style lock folder are laid beside the bundle. The script
    // must clear both before swapping.
    fs::create_directories(apps + "/.Murmelo.app.incoming/Contents");
    fs::create_directories(installed + ".swaplock");
    ::utimes((installed + ".swaplock").c_str(), nullptr);
    const struct timeval old[2] = {{1, 0}, {1, 0}};
    ::utimes((installed + ".swaplock").c_str(), old);
    runShim(false);
    expectInOrder({"removed a previous bundle a finished swap left at " + installed + ".old",
                   "installed " + installed + " (build 4)"});
    EXPECT_FALSE(fs::exists(installed + ".old"));
    EXPECT_FALSE(fs::exists(installed + ".swaplock"));
}

TEST_F(SwapScript, ARenamedBuildTakesItsNewNameOnlyWhenFree) {
    const std::string renamedStaging = work + "/QMUpdate-murmelo-2.0-3b";
    const std::string renamed = renamedStaging + "/Murmelo Pro.app";
    const std::string finalPath = apps + "/Murmelo Pro.app";
    makeBundle(renamed, {"2.0", "3"});
    // The staged bundle carries a new name. It is installed at the old path first and then
    // renamed, which the log order shows.
    runShim(false, false, renamed);
    expectInOrder({"installed " + installed + " (build 3)", "renamed " + installed + " to " + finalPath,
                   "verified: a bundle is present at " + finalPath});
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(buildAt(finalPath), "2.0/3");

    // The name is taken by another app: the update stays under the old name, the other app untouched.
    fs::remove_all(finalPath);
    fs::remove(QMUpdate::logPath());
    makeBundle(installed, {"1.9", "200"});
    // The target name is taken by a bundle with another identifier. The update stays under the old
    // name, and the other bundle's build is checked to be untouched.
    makeBundle(finalPath, {"9.9", "999"}, "com.example.other");
    makeBundle(renamed, {"2.0", "3"});
    runShim(false, false, renamed);
    expectInOrder({"installed " + installed + " (build 3)",
                   "a bundle already sits at " + finalPath + "; the update stays at " + installed + " under its old name",
                   "verified: a bundle is present at " + installed});
    EXPECT_EQ(buildAt(installed), "2.0/3");
    EXPECT_EQ(buildAt(finalPath), "9.9/999");
}

TEST_F(SwapScript, AnEarlierRenameIsAdoptedOnlyForTheSameApp) {
    const std::string renamedStaging = work + "/QMUpdate-murmelo-2.1-4";
    const std::string renamed = renamedStaging + "/Murmelo Pro.app";
    const std::string finalPath = apps + "/Murmelo Pro.app";
    makeBundle(renamed, {"2.1", "4"});
    // The plan is made while the app is at its old name, as by a process started before the rename.
    const auto plan = QMUpdate::swapPlan(renamed, false, false);
    fs::rename(installed, finalPath);
    EXPECT_EQ(waitExit(start(plan.argv)), 0);
    expectInOrder({"installed " + finalPath + " (build 4)", "verified: a bundle is present at " + finalPath});
    EXPECT_EQ(buildAt(finalPath), "2.1/4");

    fs::remove(QMUpdate::logPath());
    fs::remove_all(finalPath);
    // The bundle now at the final name has another identifier. The script does not adopt it and
    // finds nothing to update.
    makeBundle(finalPath, {"1.0", "1"}, "com.example.other");
    makeBundle(renamed, {"2.1", "4"});
    EXPECT_EQ(waitExit(start(plan.argv)), 0);
    expectInOrder({"no installed bundle at " + installed + " or " + finalPath + "; standing down, staging left"});
    EXPECT_EQ(buildAt(finalPath), "1.0/1");
}

TEST_F(SwapScript, ACopyAlreadyRunningIsNeverOpenedTwice) {
    // The new build's executable is a link to a program that already runs, so after the swap a copy
    // of the new bundle is running before anything was opened.
    const std::string shared = work + "/running-sleep";
    // The shared file is run before the swap. The staged executable is a link to it, and the
    // running check compares files, so the new bundle already has a running copy.
    fs::copy_file("/bin/sleep", shared);
    fs::permissions(shared, fs::perms(0755));
    children.push_back(start({shared, "300"}));
    fs::remove_all(staging);
    makeBundle(staged, {"2.0", "3"}, "com.norvane.murmelo", true, false, shared);
    runShim(true);
    expectInOrder({"installed " + installed + " (build 3)", "a copy is already running; not opening a second one",
                   "done; relaunch requested"});
    EXPECT_FALSE(fs::exists(openLog));
}

TEST_F(SwapScript, ACopyStartedWhileWaitingIsLeftAlone) {
    const pid_t copy = start({installed + "/Contents/MacOS/Murmelo", "300"});
    children.push_back(copy);
    ::setenv("QMU_COPY_WAIT", "0", 1);
    runShim(true);
    EXPECT_EQ(shimLines(), std::vector<std::string>{"a copy started from " + installed +
                                                    " while this swap waited and is still running; leaving it and the "
                                                    "staging alone (it installs this build at its next check)"});
    EXPECT_EQ(buildAt(installed), "1.9/200");
    EXPECT_TRUE(fs::exists(staged));
}

TEST_F(SwapScript, ACommandLineRunOfTheSameProgramIsNotACopy) {
    // The program copied over the installed executable is run with --permission-check as its first
    // argument. The running check does not count it, so the relaunch still goes ahead.
    fs::copy_file(MURMELO_FAKE_APP, installed + "/Contents/MacOS/Murmelo", fs::copy_options::overwrite_existing);
    children.push_back(start({installed + "/Contents/MacOS/Murmelo", "--permission-check", "300"}));
    runShim(true);
    expectInOrder({"installed " + installed + " (build 3)", "relaunched OK (attempt 1)"});
}

TEST_F(SwapScript, ARelaunchThatCannotOpenGivesUpAfterItsAttempts) {
    auto t = fast();
    // The open tool exits with 1 each time. With two attempts, the log shows two failures and the
    // open log holds the same arguments twice.
    t.openAttempts = 2;
    QMUpdate::setSwapTimingsForTesting(t);
    writeOpenTool(1);
    runShim(true);
    expectInOrder({"installed " + installed + " (build 3)", "open FAILED (attempt 1)", "open FAILED (attempt 2)",
                   "relaunch FAILED: " + installed + " is not running after 2 attempts", "done; relaunch requested"});
    const std::string open = "-g --env QM_BACKGROUND_LAUNCH=1 " + installed + "\n";
    EXPECT_EQ(readText(openLog), open + open);
}

TEST_F(SwapScript, FolderNamesWithShellTextRunNothing) {
    // Each name carries shell text: a quote, a command substitution, backticks, a space or a
    // newline. The `pwned` file would appear if any of it ran.
    for (const std::string& folder : std::vector<std::string>{"it's", "$(touch " + pwned + ")", "`touch " + pwned + "`", "two words", "new\nline"}) {
        SCOPED_TRACE(folder);
        const std::string dir = apps + "/" + folder;
        installed = dir + "/Murmelo.app";
        makeBundle(installed, {"1.9", "200"});
        fs::remove_all(staging);
        makeBundle(staged, {"2.0", "3"});
        QMUpdate::setTargetBundlePath(installed);
        fs::remove(QMUpdate::logPath());
        runShim(true);
        // The log is searched whole: a newline in the path breaks its line.
        const std::string log = readText(QMUpdate::logPath());
        EXPECT_NE(log.find("shim: installed " + installed + " (build 3)"), std::string::npos) << log;
        EXPECT_EQ(buildAt(installed), "2.0/3");
        EXPECT_FALSE(fs::exists(pwned));
    }
}

TEST_F(SwapScript, ALogFolderThatCannotBeMadeDoesNotStopTheSwap) {
    fs::create_directories(murmelo::test::home() + "/Library");
    // Logs is made a regular file, so the log folder cannot be created. The swap must land anyway,
    // removing the staging folder.
    platform::Files::atomicWrite(murmelo::test::home() + "/Library/Logs", "a file, not a folder", 0644);
    runShim(false);
    EXPECT_EQ(buildAt(installed), "2.0/3");
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(SwapScript, TheRunningTestIgnoresTheListedRoles) {
    // The role list holds --headless only.
    const std::string fn = QMUpdate::shimRunningFunction({"--headless"});
    fs::copy_file(MURMELO_FAKE_APP, installed + "/Contents/MacOS/Murmelo", fs::copy_options::overwrite_existing);
    const auto runs = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{installed + "/Contents/MacOS/Murmelo"};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t p = start(argv);
        // The function runs under sh with "t" as `$0` and the installed path as `$1`. Exit status
        // 0 means the function saw a running copy.
        const int rc = waitExit(start({"/bin/sh", "-c", fn + "\nrunning \"$1\"\n", "t", installed}));
        ::kill(p, SIGKILL);
        ::waitpid(p, nullptr, 0);
        return rc == 0;
    };
    EXPECT_TRUE(runs({"300"}));
    EXPECT_FALSE(runs({"--permission-check", "300"}));
    EXPECT_FALSE(runs({"--headless", "300"}));
    // Only the first argument is read as a role, so "300 --headless" counts as a running copy.
    EXPECT_TRUE(runs({"300", "--headless"})) << "only the first argument names a role";
}

// ---- starting the script ----

class SwapStart : public SwapScript {};

TEST_F(SwapStart, RefusesWhatItMustNotInstall) {
    struct Case {
        std::string installed;
        std::string staged;
        std::string error;
    } cases[] = {
        {apps + "/Murmelo", staged, "not running from an .app bundle"},
        {murmelo::test::home() + "/Downloads/Murmelo.app", staged,
         "this copy is not in /Applications or ~/Applications, so updates install only into a copy that is"},
        {installed, "/dev/null", "a preview update cannot be installed"},
    };
    // Log capture starts so that the refusal of the Downloads path can be found among the logged
    // lines.
    platform::Log::startCapture();
    for (const auto& c : cases) {
        QMUpdate::setTargetBundlePath(c.installed);
        try {
            QMUpdate::swapAndRelaunch(c.staged, false, false, "2.0");
            // Reaching this line means `swapAndRelaunch` returned instead of throwing.
            ADD_FAILURE() << c.installed << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    const auto logged = platform::Log::captured();
    platform::Log::stopCapture();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "[QMUpdate] refused to install: " + murmelo::test::home() +
                            "/Downloads/Murmelo.app is not an installable location, so an update would swap over a copy "
                            "that is not the installed app"),
              logged.end());
    // After every refusal no script was started, no swap is scheduled, and no version mark was
    // written.
    EXPECT_FALSE(QMUpdate::lastShimPid());
    EXPECT_FALSE(QMUpdate::isSwapScheduled());
    EXPECT_FALSE(QMUpdate::defaults().string(QMUpdate::kJustUpdatedTo));
}

TEST_F(SwapStart, StartsOneDetachedShimPerProcessAndMarksTheVersion) {
    platform::Log::startCapture();
    QMUpdate::swapAndRelaunch(staged, false, false, "2.0");
    const auto shim = QMUpdate::lastShimPid();
    ASSERT_TRUE(shim);
    // A session id equal to the pid shows the script was started as the leader of a new session.
    EXPECT_EQ(::getsid(*shim), *shim) << "the shim leads a session of its own";
    EXPECT_EQ(waitExit(*shim), 0);
    EXPECT_EQ(buildAt(installed), "2.0/3");
    EXPECT_EQ(QMUpdate::defaults().string(QMUpdate::kJustUpdatedTo), "2.0");

    // A second call in the same process starts no new script. It logs that it asks to quit again
    // and keeps the earlier pid.
    QMUpdate::swapAndRelaunch(staged, false, false, "2.0");
    EXPECT_EQ(QMUpdate::lastShimPid(), shim) << "no second script";
    const auto logged = platform::Log::captured();
    platform::Log::stopCapture();
    const std::vector<std::string> wanted = {
        "[QMUpdate] swap shell spawned: waits for pid " + std::to_string(*QMUpdate::targetPID()) + ", then " + installed +
            " <- " + staged + ", no relaunch",
        "[QMUpdate] swap shim started in its own session (pid " + std::to_string(*shim) + ")",
        "[QMUpdate] a swap is already staged for this process; re-asking to quit rather than spawning a second swapper"};
    EXPECT_EQ(logged, wanted);
}

TEST_F(SwapStart, FallsBackToAPlainChildAndThrowsWhenThatFailsToo) {
    // Detached starts are made to fail while plain starts still work. The process then falls back
    // to a plain child in this session.
    QMUpdate::failSpawnsForTesting(true, false);
    platform::Log::startCapture();
    const int pid = QMUpdate::spawnDetached({"/bin/true"});
    EXPECT_NE(::getsid(pid), pid) << "a plain child stays in this session";
    EXPECT_EQ(waitExit(pid), 0);
    // Now both kinds of start fail, so `spawnDetached` throws `std::system_error`. The refusal
    // line is still logged once per call.
    QMUpdate::failSpawnsForTesting(true, true);
    EXPECT_THROW(QMUpdate::spawnDetached({"/bin/true"}), std::system_error);
    const std::string refused = "[QMUpdate] swap shim NOT in its own session: posix_spawn refused rc=" +
                                std::to_string(EAGAIN) + "; started with Process() as before";
    EXPECT_EQ(platform::Log::captured(), (std::vector<std::string>{refused, refused}))
        << "the line is written before the plain start, whether or not that start works";
    platform::Log::stopCapture();
    // A failed start leaves the process free to try again.
    EXPECT_THROW(QMUpdate::swapAndRelaunch(staged, false, false, std::nullopt), std::system_error);
    EXPECT_FALSE(QMUpdate::isSwapScheduled());
}

TEST(QMUpdateLocation, InstallsOnlyIntoAnApplicationsFolder) {
    const std::string home = "/Users/someone";
    // Lowercase "applications" and a path with "." and ".." inside Applications are accepted. The
    // decoys include names that merely begin with Applications, a nested helper bundle, an ".APP"
    // suffix and a ".." that leaves Applications.
    for (const char* control : {"/Users/someone/Applications/Example App.app", "/Applications/Example App.app",
                                "/Applications/Utilities/Some Tool.app", "/Applications/Setapp/Example App.app",
                                "/applications/Example App.app", "/Applications/./Tools/../Example App.app"})
        EXPECT_TRUE(QMUpdate::installsInPlace(control, home)) << control;
    for (const char* decoy :
         {"/Users/someone/Developer/.worktrees/app/build/Example App.app",
          "/Users/someone/Developer/.git-checkout/Build/Example App.app",
          "/Users/someone/Library/Developer/Xcode/DerivedData/App-abc/Build/Products/Release/Example App.app",
          "/private/var/folders/_7/x/T/AppTranslocation/1234/d/Example App.app", "/Applications-old/Example App.app",
          "/Users/someone/Applications Backup/Example App.app", "/Users/someone/Downloads/Example App.app",
          "/Applications/Example App", "/Applications/Example App.APP",
          "/Applications/Example App.app/Contents/Library/LoginItems/Helper.app", "/Applications/../Downloads/X.app"})
        EXPECT_FALSE(QMUpdate::installsInPlace(decoy, home)) << decoy;

    // Links are resolved: a link into Applications counts, a link out of it does not.
    const std::string real = murmelo::test::home();
    fs::create_directories(real + "/Applications/Sub");
    fs::create_directories(real + "/Downloads");
    // `InApps` links into Applications, and `Out` links from Applications into Downloads.
    // Resolving the links accepts the first and refuses the second.
    fs::create_symlink(real + "/Applications/Sub", real + "/InApps");
    fs::create_symlink(real + "/Downloads", real + "/Applications/Out");
    EXPECT_TRUE(QMUpdate::installsInPlace(real + "/InApps/X.app", real));
    EXPECT_FALSE(QMUpdate::installsInPlace(real + "/Applications/Out/X.app", real));
    // The home folder is given through a link, and the real path under it is still recognised.
    fs::create_symlink(real, real + "/HomeLink");
    EXPECT_TRUE(QMUpdate::installsInPlace(real + "/Applications/X.app", real + "/HomeLink"));
}

// ---- the quit ----

class RefusingDelegate : public platform::ApplicationDelegate {
public:
    int asked = 0;
    // Every quit request is counted and refused, so the updater must exit by itself.
    bool applicationShouldTerminate() override {
        ++asked;
        return false;
    }
};

TEST(QMUpdateQuit, ExitsThreeSecondsAfterARefusedQuit) {
    QMUpdate::resetForTesting();
    // A virtual clock lets the test move time forward by exact amounts.
    platform::Clock::useVirtual(1'800'000'000.0);
    auto delegate = std::make_shared<RefusingDelegate>();
    platform::Application::shared().setDelegate(delegate);
    std::optional<int> exited;
    // The seam records the exit code instead of ending the test process.
    QMUpdate::exitProcess.set([&](int code) { exited = code; });
    int willTerminate = 0;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Application::willTerminateNotification, [&](const platform::Notification&) { ++willTerminate; });
    platform::AppWindow parent({0, 0, 400, 300}, 0), sheet({0, 0, 200, 100}, 0);
    parent.beginSheet(sheet);
    platform::Log::startCapture();

    QMUpdate::terminateForUpdate();
    // The sheet must already be ended when `terminateForUpdate` returns, before any posted work
    // runs.
    EXPECT_EQ(sheet.sheetParent(), nullptr) << "the sheet was ended first";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(delegate->asked, 1);
    // At 2.9 s after the refused quit there is no exit yet. Another 0.2 s, 3.1 s in all, gives
    // exit code 0 with one will-terminate notification.
    platform::Clock::advance(2.9);
    platform::RunLoop::main().drainPosted();
    EXPECT_FALSE(exited);
    platform::Clock::advance(0.2);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(exited, 0);
    EXPECT_EQ(willTerminate, 1);
    const auto logged = platform::Log::captured();
    platform::Log::stopCapture();
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "[QMUpdate] quit requested so the staged update can install",
                          "[QMUpdate] quit was refused (an unsaved document or a delegate said no); exiting so the staged "
                          "update can install"}));
    // The observer, delegate and clock are restored, and the log queue is flushed, so no later
    // test sees this test's state.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    platform::Application::shared().setDelegate(nullptr);
    platform::Clock::useReal();
    QMUpdate::logQ().flush();
    QMUpdate::resetForTesting();
}

}  // namespace
