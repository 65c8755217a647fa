// The entry point as a process: what a run of the executable does with its arguments.
#include "tests/support/CommandRun.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string murmeloPath() { return MURMELO_EXECUTABLE; }

using Run = murmelo::test::CommandRun;

Run runMurmelo(const std::string& arguments, const std::string& env = "", bool withErrors = true) {
    return murmelo::test::runCommand(env + " " + murmeloPath() + " " + arguments, withErrors);
}

bool catchesTerm(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return false;
    char line[256];
    bool caught = false;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "SigCgt:", 7) == 0) caught = (strtoull(line + 7, nullptr, 16) >> (SIGTERM - 1)) & 1;
    fclose(f);
    return caught;
}

// Start the application, then ask it to quit as the system would.
int startAndTerminate(const std::vector<std::string>& arguments) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(MURMELO_EXECUTABLE)};
        for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MURMELO_EXECUTABLE, argv.data());
        _exit(127);
    }
    // Wait until the process catches SIGTERM (its application start installed the handler).
    int st = 0;
    for (int i = 0; i < 1000 && !catchesTerm(pid); ++i) {
        if (waitpid(pid, &st, WNOHANG) == pid) return -2;  // it ended by itself: no application ran
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(EntryPoint, BatteryEndsWithItsVerdict) {
    auto r = runMurmelo("--selftest", "", false);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(r.output.rfind("ALL PASS")), "ALL PASS\n");
}

TEST(EntryPoint, FocusGuardSelftestNeedsTheBuildFlag) {
    auto with = runMurmelo("--selftest-focus-guard", "QM_SELFTEST_FOCUS_GUARD=1");
    EXPECT_EQ(with.status, 0) << with.output;
    EXPECT_NE(with.output.find("focus guard: a selftest that takes focus fails the build"), std::string::npos);
    auto without = runMurmelo("--selftest-focus-guard", "env -u QM_SELFTEST_FOCUS_GUARD");
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.output.find("focus guard: BROKEN"), std::string::npos);
}

TEST(EntryPoint, DecoyIsCaughtOnlyWhenArmed) {
    auto armed = runMurmelo("--selftest-focus-guard-decoy", "QM_SELFTEST_FOCUS_GUARD=1");
    EXPECT_EQ(armed.status, 97);
    EXPECT_NE(armed.output.find("FOCUS GRAB: --selftest-focus-guard-decoy called NSApp.activate(ignoringOtherApps:)"),
              std::string::npos);
    auto unarmed = runMurmelo("--selftest-focus-guard-decoy", "env -u QM_SELFTEST_FOCUS_GUARD");
    EXPECT_EQ(unarmed.status, 1);
    EXPECT_NE(unarmed.output.find("focus guard decoy: activate was NOT intercepted"), std::string::npos);
}

TEST(EntryPoint, NoVerbStartsTheApplicationWhichQuitsCleanlyOnTerminate) {
    EXPECT_EQ(startAndTerminate({}), 0);
    // An unknown "--" argument is command-line mode, yet with no verb the application still starts.
    EXPECT_EQ(startAndTerminate({"--no-such-verb"}), 0);
    // The guard's verbs exist only in command-line mode, and a "startup" that is not first is no verb.
    EXPECT_EQ(startAndTerminate({"status", "startup"}), 0);
}
