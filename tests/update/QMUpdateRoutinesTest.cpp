// The updater's small routines against their edge cases: the `running` function's two texts and its
// answers about real processes, the tool runner, the dialogs, the clock time and the hand-offs to the
// main loop.
#include "update/QMUpdate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Tools.h"
#include "tests/support/TestHome.h"

using namespace murmelo;

// posix_spawn below passes this environment on, so children see the test's HOME and PATH.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The tool path mapped for this environment. The expected function texts embed it.
std::string plistBuddy() { return platform::Tools::mappedPath(platform::Tools::kPlistBuddy); }

// Replaces every @PB@ in an expected text with the tool path, searching again from the start after
// each replacement.
std::string filled(std::string text) {
    for (const auto& [slot, value] : std::vector<std::pair<std::string, std::string>>{{"@PB@", plistBuddy()}}) {
        for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot)) text.replace(at, slot.size(), value);
    }
    return text;
}

// ---- the function texts ----

TEST(RunningFunction, TheRoleAwareTextWhole) {
    // The raw-string expectations only hold if this path needs no quoting in shell text, and this
    // assertion checks that.
    ASSERT_EQ(plistBuddy().find_first_of(" '\"$\\"), std::string::npos) << "the test HOME gives a plain tool path";
    // With roles given, ps lists each process's arguments and gawk matches them against the bundle
    // path, both as given and as resolved by pwd -P. A line counts as a running copy when it is
    // exactly that path, or when the first word after it is not a role; --permission-check is
    // always added to the roles. For example, with roles 31 and 32, ".../Murmelo 31" is not
    // running and ".../Murmelo 77" is.
    EXPECT_EQ(QMUpdate::shimRunningFunction({"31", "32"}), filled(R"SH(running() {
  e=$(@PB@ -c 'Print :CFBundleExecutable' "$1/Contents/Info.plist" 2>/dev/null) || return 1
  [ -n "$e" ] || return 1
  r=$(cd -- "$1" 2>/dev/null && /bin/pwd -P) || r="$1"
  # awk is handed the two paths and the roles through its environment: "-v" would rewrite
  # backslash escapes, so a folder whose name holds a backslash would never match. Lines are
  # trimmed at both ends, and a line holding only the path is a plain launch: running.
  /bin/ps -axww -o args= | QMU_A="$1/Contents/MacOS/$e" QMU_B="$r/Contents/MacOS/$e" QMU_ROLES=' 31 32 --permission-check ' /usr/bin/gawk '
    BEGIN { a = ENVIRON["QMU_A"]; b = ENVIRON["QMU_B"]; roles = ENVIRON["QMU_ROLES"] }
    function app(p,   rest, w) {
      if ($0 == p) return 1
      if (index($0, p " ") != 1) return 0
      rest = substr($0, length(p) + 2); sub(/^ +/, "", rest)
      if (rest == "") return 1
      split(rest, w, " ")
      return index(roles, " " w[1] " ") == 0
    }
    { sub(/^ +/, ""); sub(/ +$/, "") }
    app(a) || app(b) { found = 1; exit }
    END { exit (found ? 0 : 1) }'
})SH"));
}

// When every role given is dropped, the /proc form is used. Each /proc/N/exe is compared with -ef
// against both paths, and a match counts as running unless its first argument, the second cmdline
// entry, is --permission-check.
TEST(RunningFunction, TheRoleFreeTextWholeForRolesThatAreAllDropped) {
    EXPECT_EQ(QMUpdate::shimRunningFunction({"a b", "it's", ""}), filled(R"SH(running() {
  e=$(@PB@ -c 'Print :CFBundleExecutable' "$1/Contents/Info.plist" 2>/dev/null) || return 1
  [ -n "$e" ] || return 1
  r=$(cd -- "$1" 2>/dev/null && /bin/pwd -P) || r="$1"
  qmu_a="$1/Contents/MacOS/$e"; qmu_b="$r/Contents/MacOS/$e"
  for qmu_d in /proc/[0-9]*; do
    [ "$qmu_d/exe" -ef "$qmu_a" ] || [ "$qmu_d/exe" -ef "$qmu_b" ] || continue
    # Gone between the two reads: not running. Alive with arguments we cannot read: running.
    qmu_l=$(/usr/bin/tr '\000' '\n' 2>/dev/null <"$qmu_d/cmdline") || { [ -d "$qmu_d" ] && return 0; continue; }
    case $(printf '%s\n' "$qmu_l" | /usr/bin/sed -n 2p) in --permission-check) ;; *) return 0 ;; esac
  done
  return 1
})SH"));
}

// The cases show roles with a space, a quote, $, a double quote, ;, a newline, or no text are
// dropped. Dashes, underscores and the byte-escaped roles pass, and a role holding byte 0xFF is
// dropped. When no role survives, the role-free text results. Survivors are written space-bounded,
// with --permission-check last.
TEST(RunningFunction, TheRoleFilter) {
    const std::string roleFree = QMUpdate::shimRunningFunction({});
    struct Case {
        std::vector<std::string> roles;
        std::optional<std::string> quoted;  // none: the role-free text
    };
    const Case cases[] = {
        {{"31", "32"}, " 31 32 --permission-check "},
        {{"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0"}, " \xD0\xBF\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBA\xD0\xB0 --permission-check "},
        {{"--headless", "snake_case"}, " --headless snake_case --permission-check "},
        {{"ok", "a b", "it's", "$HOME", "\"q\"", "", "x;y", "new\nline"}, " ok --permission-check "},
        {{"\xC3\xA9t\xC3\xA9" "2"}, " \xC3\xA9t\xC3\xA9" "2 --permission-check "},
        {{"bad\xFF"}, std::nullopt},
        {{"a b", "it's", ""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string text = QMUpdate::shimRunningFunction(c.roles);
        SCOPED_TRACE(c.roles.empty() ? std::string("(none)") : c.roles[0]);
        if (c.quoted) {
            EXPECT_NE(text.find("QMU_ROLES='" + *c.quoted + "' "), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, roleFree);
        }
        // Callers append their own call line after the closing brace, as RunningAnswers::running
        // does.
        EXPECT_EQ(text.back(), '}') << "no final line break";
    }
}

// ---- the function's answers about real processes ----

class RunningAnswers : public ::testing::Test {
protected:
    // The bundle sits in a folder whose name holds a backslash and spaces, the case the awk text
    // passes through ENVIRON.
    std::string bundle;
    // Every spawned pid, so TearDown can kill and reap whatever a failing case left running.
    std::vector<pid_t> pids;

    void SetUp() override {
        const std::string at = plistBuddy();
        fs::create_directories(platform::Paths::parent(at));
        fs::remove(at);
        // The old path is removed first because create_symlink fails if the path already exists.
        fs::create_symlink(MURMELO_MACTOOLS, at);
        bundle = murmelo::test::home() + "/Odd \\ Folder/Murmelo App.app";
        writeBundle(bundle, "Murmelo");
    }
    void TearDown() override {
        for (const pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // exe names the executable in Info.plist, but the copied binary is always written as
    // Contents/MacOS/Murmelo.
    static void writeBundle(const std::string& b, const std::string& exe) {
        fs::create_directories(b + "/Contents/MacOS");
        platform::Files::atomicWrite(b + "/Contents/Info.plist",
                                     platform::PropertyList::serialize({{"CFBundleExecutable", exe}}, false), 0644);
        fs::copy_file(MURMELO_FAKE_APP, b + "/Contents/MacOS/Murmelo", fs::copy_options::overwrite_existing);
    }
    // argv[0] is the full executable path, so ps shows that path followed by the arguments, which
    // is the form the role-aware text matches.
    pid_t start(const std::string& exe, const std::vector<std::string>& args) {
        std::vector<std::string> text{exe};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        pids.push_back(pid);
        return pid;
    }
    // Kills and reaps, so the process is gone from ps and /proc before the next case. Dropping the
    // pid keeps TearDown from signalling a number that may since have been reused.
    void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
    }
    // Runs the function text under sh -c with "sh" as $0 and the bundle as $1, then calls running
    // "$1". It is true only when sh exits normally with status 0.
    static bool running(const std::vector<std::string>& roles, const std::string& b) {
        const std::string script = QMUpdate::shimRunningFunction(roles) + "\nrunning \"$1\"";
        pid_t pid = 0;
        std::vector<std::string> text{"/bin/sh", "-c", script, "sh", b};
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Each case traced: {"31"} has first word 31, a role, so the role-aware form says not running,
// while the /proc form sees a first argument other than --permission-check and says running. {"
// "} is trimmed down to the bare path, a plain launch. {"300","--permission-check"} counts as
// running in both forms, because only the first argument is examined.
TEST_F(RunningAnswers, ACopyIsToldFromARoleProcessByBothForms) {
    const std::string exe = bundle + "/Contents/MacOS/Murmelo";
    const std::vector<std::string> roles{"31", "32"}, none{};
    struct Case {
        std::vector<std::string> args;
        bool withRoles, withoutRoles;
    };
    const Case cases[] = {
        {{}, true, true},
        {{"31"}, false, true},
        {{"77"}, true, true},
        {{"   "}, true, true},
        {{"32", "--more"}, false, true},
        {{"77", "31"}, true, true},
        {{"--permission-check"}, false, false},
        {{"--permission-check", "300"}, false, false},
        {{"300", "--permission-check"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(no argument)") : "'" + c.args[0] + "'");
        const pid_t pid = start(exe, c.args);
        EXPECT_EQ(running(roles, bundle), c.withRoles);
        EXPECT_EQ(running(none, bundle), c.withoutRoles);
        stop(pid);
    }
    // With every process stopped, both forms answer no.
    EXPECT_FALSE(running(roles, bundle));
    EXPECT_FALSE(running(none, bundle));
}

// The role-aware form requires the path to be followed by a space or the end of the line, and the
// /proc form compares file identity with -ef, so "MurmeloHelper" matches neither.
TEST_F(RunningAnswers, ThroughALinkAndNotForALongerNameOrAMissingName) {
    const std::string exe = bundle + "/Contents/MacOS/Murmelo";
    // A link to the bundle's folder names the same copy.
    const std::string link = murmelo::test::home() + "/Apps";
    // Opening through this link resolves with pwd -P to the real folder, so the running process
    // matches.
    fs::create_symlink(murmelo::test::home() + "/Odd \\ Folder", link);
    const pid_t pid = start(exe, {});
    EXPECT_TRUE(running({"31"}, link + "/Murmelo App.app"));
    EXPECT_TRUE(running({}, link + "/Murmelo App.app"));
    stop(pid);

    // Another executable whose name extends the main one is not a copy.
    fs::copy_file(MURMELO_FAKE_APP, exe + "Helper");
    const pid_t helper = start(exe + "Helper", {});
    EXPECT_FALSE(running({"31"}, bundle));
    EXPECT_FALSE(running({}, bundle));

    // Without a readable executable name nothing counts, even while the executable runs.
    const pid_t copy = start(exe, {"77"});
    // The first pass leaves Info.plist missing and the second writes an empty CFBundleExecutable.
    // Either way the function returns 1 before it scans any process.
    for (const auto& info : {std::optional<std::string>{}, std::optional<std::string>{
                                 platform::PropertyList::serialize({{"CFBundleExecutable", ""}}, false)}}) {
        fs::remove(bundle + "/Contents/Info.plist");
        if (info) platform::Files::atomicWrite(bundle + "/Contents/Info.plist", *info, 0644);
        EXPECT_FALSE(running({"31"}, bundle));
        EXPECT_FALSE(running({}, bundle));
    }
    stop(copy);
    stop(helper);
}

// ---- the tool runner ----

TEST(ToolRunner, AMissingToolAndAChattyFailingOne) {
    // A tool that cannot start is not ok and gives no output.
    const auto missing = QMUpdate::run(murmelo::test::home() + "/no/such/tool", {"-x"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.output, "");
    // A megabyte, more than any pipe holds, then status 1: all of it comes back.
    const auto chatty = QMUpdate::run("/bin/sh", {"-c", "head -c 1048576 /dev/zero | tr '\\000' a; echo b >&2; exit 1"});
    EXPECT_FALSE(chatty.ok);
    EXPECT_EQ(chatty.output, std::string(1048576, 'a') + "b\n");
    EXPECT_TRUE(QMUpdate::run("/bin/sh", {"-c", "exit 0"}).ok);
    // Output that is not UTF-8 is no text.
    const auto binary = QMUpdate::run("/bin/sh", {"-c", "printf '\\377'"});
    EXPECT_TRUE(binary.ok);
    EXPECT_EQ(binary.output, "");
}

// ---- messages ----

TEST(UpdaterMessages, TheErrorAndThePlainSentences) {
    QMUpdate::resetForTesting();
    // The error carries the domain QMUpdate, code 1, and the given text as what().
    const auto e = QMUpdate::err("sha256 mismatch (got 1234)");
    EXPECT_EQ(e.domain(), "QMUpdate");
    EXPECT_EQ(e.code(), 1);
    EXPECT_STREQ(e.what(), "sha256 mismatch (got 1234)");

    // A bundle whose name is empty.
    const std::string bundle = murmelo::test::home() + "/Applications/Nameless.app";
    fs::create_directories(bundle + "/Contents");
    // The target's CFBundleName is empty, and neither expected sentence carries a bundle name.
    platform::Files::atomicWrite(bundle + "/Contents/Info.plist",
                                 platform::PropertyList::serialize({{"CFBundleName", ""}}, false), 0644);
    QMUpdate::setTargetBundlePath(bundle);
    // A URL timeout maps to the connection sentence, and the updater's own error maps to the
    // install sentence.
    const platform::DomainError timedOut("NSURLErrorDomain", -1001, "The request timed out.");
    EXPECT_EQ(QMUpdate::plainFailure(timedOut), "Could not reach the update server. Check your connection and try again.");
    EXPECT_EQ(QMUpdate::plainFailure(e),
              "The update could not be installed. Try again in a moment; the app keeps working as it is.");
    QMUpdate::resetForTesting();
}

TEST(UpdaterMessages, TheClockTimeIsLowerCaseAmPm) {
    // TZ is forced to UTC so local time equals the timegm value. The caller's TZ is restored
    // afterwards.
    const char* saved = std::getenv("TZ");
    const std::string savedTZ = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct Case {
        int hour, minute;
        const char* want;
    };
    for (const Case c : {Case{15, 7, "3:07pm"}, Case{9, 0, "9:00am"}, Case{0, 5, "12:05am"}, Case{12, 0, "12:00pm"},
                         Case{23, 59, "11:59pm"}}) {
        struct tm t {};
        t.tm_year = 127;
        t.tm_mon = 0;
        t.tm_mday = 15;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        // The half second checks that a fractional second does not move the minute. The cases
        // cover hour 0 as 12am, noon as 12pm, unpadded hours and zero-padded minutes.
        platform::Clock::useVirtual(static_cast<double>(::timegm(&t)) + 0.5);
        EXPECT_EQ(QMUpdate::timeStamp(), c.want);
    }
    platform::Clock::useReal();
    if (saved) ::setenv("TZ", savedTZ.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

// ---- the install question, asked from the updater's queue ----

TEST(UpdaterDialogs, TheInstallQuestionAndItsThreeAnswers) {
    // An answer of yes gives true, and an answer of no gives false. With no answer, the virtual
    // clock passes kConfirmWait and confirmInstall returns false, even though the dialog later
    // returns true. The question must be asked on the main thread, which the loop below serves by
    // draining posted work.
    QMUpdate::resetForTesting();
    platform::Clock::useVirtual();
    struct Case {
        const char* name;
        std::optional<bool> answer;  // none: answered only after the wait ended
        bool want;
    };
    for (const Case c : {Case{"Install and Relaunch", true, true}, Case{"Later", false, false},
                         Case{"silent", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        std::atomic<bool> returned{false};
        std::thread::id askedOn;
        QMUpdate::presentConfirm.set([&](const std::string& title, const std::string& message, const std::string& confirm,
                                         const std::string& cancel) {
            askedOn = std::this_thread::get_id();
            asked = {title, message, confirm, cancel};
            if (c.answer) return *c.answer;
            // Nobody answers for 300 s; the answer given afterwards no longer counts.
            platform::Clock::advance(QMUpdate::kConfirmWait + 1);
            while (!returned) std::this_thread::yield();
            return true;
        });
        std::optional<bool> result;
        std::thread worker([&] {
            result = QMUpdate::confirmInstall("2.4.0", 240);
            returned = true;
        });
        // A question that never reaches the main loop must not hang the test: after 10 s of real time
        // the clock is moved past the wait, which releases the caller.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!returned) {
            platform::RunLoop::main().drainPosted();
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "the question never ended";
                platform::Clock::advance(QMUpdate::kConfirmWait + 1);
                break;
            }
            std::this_thread::yield();
        }
        worker.join();
        // Draining after the join lets the late answer's posted work finish before the next case
        // starts.
        platform::RunLoop::main().drainPosted();
        EXPECT_EQ(result, c.want);
        EXPECT_EQ(askedOn, std::this_thread::get_id()) << "asked on the main thread";
        // The message shows the version and build as "v2.4.0 (240)".
        EXPECT_EQ(asked, (std::vector<std::string>{"A new version is available",
                                                   "v2.4.0 (240) is ready. Install it now? The app will relaunch.",
                                                   "Install and Relaunch", "Later"}));
    }
    platform::Clock::useReal();
    QMUpdate::resetForTesting();
}

// ---- hand-offs: hooks run on the main loop, never under the state lock ----

TEST(UpdaterHandOffs, HooksRunOnTheMainLoopAndMayTakeTheStateLock) {
    QMUpdate::resetForTesting();
    // This drain makes sure the main loop starts empty, so only this case's calls are seen.
    platform::RunLoop::main().drainPosted();  // the main loop starts empty: only this case's calls are seen
    const auto main = std::this_thread::get_id();
    std::vector<std::string> calls;
    // Each hook reads the pending record itself: a caller holding the state lock would deadlock here.
    const auto record = [&](const std::string& what) {
        EXPECT_EQ(std::this_thread::get_id(), main) << what;
        calls.push_back(what + (QMUpdate::hasPendingUpdate() ? " (pending)" : ""));
    };
    QMUpdate::onPolicyChanged.set([&] { record("policy"); });
    QMUpdate::onStatus.set([&](const std::string& s) { record("status " + s); });
    QMUpdate::Appcast entry;
    entry.version = "2.0";
    // These four calls produce one status and four policy notifications, in the listed order. Each
    // shows "(pending)" because none runs until the drain, after hold has stored the record.
    std::thread worker([&] {
        QMUpdate::onPolicyChange();
        QMUpdate::hold("/tmp/QMUpdate-x/Murmelo.app", entry);
        QMUpdate::status("checked 3:07pm");
        QMUpdate::setFullyAutomatic(false);
    });
    worker.join();
    // Nothing runs on the worker thread itself.
    EXPECT_TRUE(calls.empty()) << "nothing runs before the main loop turns";
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(calls, (std::vector<std::string>{"policy (pending)", "status checked 3:07pm (pending)", "policy (pending)",
                                               "policy (pending)", "policy (pending)"}));
    QMUpdate::logQ().flush();
    QMUpdate::resetForTesting();
}

// returnPending restores a claimed build only while nothing newer is held. Once a swap is
// scheduled, hold is ignored and nothing counts as pending, yet pendingUpdateVersion still reports
// 2.1, the claimed build.
TEST(UpdaterHandOffs, ThePendingRecordUnderAScheduledSwapAndAGivenBackClaim) {
    QMUpdate::resetForTesting();
    QMUpdate::Appcast a, b;
    a.version = "2.0";
    a.notes = "first";
    b.version = "2.1";
    QMUpdate::hold("/staged/A.app", a);
    const auto claim = QMUpdate::claimPending();
    ASSERT_TRUE(claim);
    // Nothing was held in between, so the claim returns as pending.
    QMUpdate::returnPending(claim->staged);
    EXPECT_EQ(QMUpdate::claimPending()->staged, "/staged/A.app") << "given back when nothing took its place";
    QMUpdate::hold("/staged/B.app", b);
    // B was held after A was claimed, so returning A leaves B in place.
    QMUpdate::returnPending("/staged/A.app");
    EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "2.1");
    EXPECT_EQ(QMUpdate::claimPending()->staged, "/staged/B.app") << "a newer staging stays";
    ASSERT_TRUE(QMUpdate::scheduleSwap());
    QMUpdate::hold("/staged/C.app", a);
    EXPECT_FALSE(QMUpdate::hasPendingUpdate()) << "nothing is staged once a swap is scheduled";
    EXPECT_EQ(QMUpdate::pendingUpdateVersion(), "2.1");
    QMUpdate::resetForTesting();
}

}  // namespace
