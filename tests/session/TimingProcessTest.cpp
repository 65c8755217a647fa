// Two real processes: one killed with takes open, two appending to one log at once.
#include "session/DictationTiming.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

// Each child gets a copy of this environment, entry by entry, plus its role variable.
extern char** environ;

using murmelo::DictationTiming;

namespace {

// When this variable is set in a child's environment, the static initializer below runs that role
// and exits before any test starts. The parent never sets it for itself.
constexpr const char* roleVariable = "MURMELO_TIMING_CHILD";
// Each append writer writes this many lines. The interleaving test expects exactly this count for
// alpha and for beta, 400 each.
constexpr int linesPerWriter = 400;

// The child's side runs before the tests' main, when the variable names a role.
int runChildRole(const std::string& role) {
    // The hold role leaves two takes open and then sits until the parent's SIGKILL. Nothing in the
    // child ever gets to close them, so only a later repair can.
    if (role == "hold") {
        // Two takes open at key-up moments a second apart, then wait to be killed.
        DictationTiming a(true, std::nullopt, 1'800'000'000.0);
        DictationTiming b(true, std::nullopt, 1'800'000'001.0);
        // The parent kills as soon as it reads "ready", so whatever flush persists has to be
        // written before that signal goes out.
        DictationTiming::flush();
        ::write(1, "ready\n", 6);
        // pause returns after any handled signal, so the loop keeps the child waiting until
        // SIGKILL ends it.
        for (;;) ::pause();
    }
    if (role.starts_with("append-")) {
        // "append-" is seven characters, so the rest, "alpha" or "beta", is what each written line
        // must end with as its source.
        const std::string who = role.substr(7);
        for (int i = 0; i < linesPerWriter; ++i) {
            DictationTiming t(false, std::nullopt, platform::Clock::now());
            // Thirty notes, part0 to part29, with values p × 0.001. So part0 reads 0.000 and
            // part29 reads 0.029, the two markers the interleaving test searches for.
            for (int p = 0; p < 30; ++p) t.note("part" + std::to_string(p), p * 0.001);
            t.write(i, who);
        }
        DictationTiming::flush();
        return 0;
    }
    // An unknown role exits with 2, which fails the parent's exit-status check.
    return 2;
}

// Runs during static initialization, before the test framework's main. In a child, _Exit skips the
// rest of the program and its static destructors. In the parent it yields false, which the crash
// test asserts.
const bool childRan = [] {
    if (const char* role = std::getenv(roleVariable)) std::_Exit(runChildRole(role));
    return false;
}();

// Starts this same executable again through /proc/self/exe with the role added to the environment.
// When stdoutFd is given, the child's stdout becomes a pipe's write end and the read end is handed
// back to the caller.
pid_t spawnChild(const std::string& role, int* stdoutFd = nullptr) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(roleVariable) + "=" + role);
    std::vector<char*> envp;
    // envp points into the strings held by env, so env has to outlive the posix_spawn call below.
    // Both are locals of this function, so it does.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdoutFd) {
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The child drops the read end. The parent closes its write end below, so a read from the
        // pipe sees end of file once the child is gone.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutFd) {
        ::close(fds[1]);
        *stdoutFd = fds[0];
    }
    return pid;
}

// Splits on '\n'. A final newline adds no empty last entry, so each entry is one written line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(TimingProcess, KilledWithTakesOpenLeavesCrashLinesAtTheNextRepair) {
    // Confirms that this process is the parent and not a child running a role.
    ASSERT_FALSE(childRan);
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    int out = -1;
    const pid_t pid = spawnChild("hold", &out);
    char buf[16] = {};
    // Blocks until the child has flushed both takes and written its six-byte ready line.
    ASSERT_EQ(::read(out, buf, 6), 6);
    EXPECT_STREQ(buf, "ready\n");
    ::close(out);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Being killed by a signal means no exit path in the child closed the takes.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The repair runs in the parent and turns each take left open into a crash line. The two
    // key-up moments given to the child appear as timestamps one second apart, in that order.
    DictationTiming::closeLeftOpen();
    EXPECT_EQ(platform::Files::read(DictationTiming::logPath()).value_or(""),
              "2027-01-15T08:00:00Z total=5.000 chars=0 outcome=none closed_by=crash\n"
              "2027-01-15T08:00:01Z total=5.000 chars=0 outcome=none closed_by=crash\n");
    // The repair also removes the record of open takes.
    EXPECT_FALSE(platform::Files::exists(DictationTiming::openPath()));
}

TEST(TimingProcess, TwoWritersNeverInterleaveOrCutLines) {
    platform::Files::makeDirs(platform::Paths::murmeloDir(), 0700);
    const pid_t a = spawnChild("append-alpha");
    const pid_t b = spawnChild("append-beta");
    // Both writers run at once. Each has to be reaped and must have exited with status 0.
    for (pid_t p : {a, b}) {
        int status = 0;
        ::waitpid(p, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = platform::Files::read(DictationTiming::logPath()).value_or("");
    ASSERT_FALSE(text.empty());
    // A log ending in a newline shows the last line was not cut short.
    EXPECT_EQ(text.back(), '\n');
    int alpha = 0, beta = 0;
    for (const auto& l : lines(text)) {
        // A whole line: date, 30 parts, total, chars, source, and nothing after.
        ASSERT_EQ(std::count(l.begin(), l.end(), '='), 33) << l;
        ASSERT_NE(l.find(" part0=0.000 "), std::string::npos) << l;
        ASSERT_NE(l.find(" part29=0.029 total="), std::string::npos) << l;
        // Any other ending fails the test. This catches a line that has another writer's text
        // after its source.
        if (l.ends_with(" source=alpha")) ++alpha;
        else if (l.ends_with(" source=beta")) ++beta;
        else ADD_FAILURE() << l;
    }
    // Exact counts for both sources show that no line was lost or doubled.
    EXPECT_EQ(alpha, linesPerWriter);
    EXPECT_EQ(beta, linesPerWriter);
}

}  // namespace
