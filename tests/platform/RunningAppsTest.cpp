/*
 * Exercises the running-applications registry: modelled launches that quit according to a
 * behaviour on the virtual clock, real child shells adopted and signalled, the ordered request
 * log, and launch dates derived from kernel process records. Each test that touches the registry
 * builds a Reset, which clears the registry before and after so launches do not leak between
 * tests. Helpers count lines in a heartbeat file, poll for conditions that other processes make
 * true, and start shell scripts through posix_spawn.
 */
#include "platform/RunningApps.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Clock;
using platform::RunningApps;

namespace {
struct Reset {
    Reset() { RunningApps::reset(); }
    ~Reset() { RunningApps::reset(); }
};

// Each heartbeat is one newline; a file that cannot be read counts as zero beats, so waiting can
// start before the shell has created it.
size_t beatCount(const std::string& path) {
    auto text = platform::Files::read(path);
    return text ? static_cast<size_t>(std::count(text->begin(), text->end(), '\n')) : 0;
}

// Polls a condition another process makes true; the limit only guards against a hang.
bool waitFor(const std::function<bool()>& condition, int limitMillis = 20000) {
    // Checks every 2 ms; with the default limit of 20000 that is up to 10000 polls, about 20
    // seconds plus the cost of each check.
    for (int waited = 0; waited < limitMillis; waited += 2) {
        if (condition()) return true;
        usleep(2000);
    }
    // One last check after the limit, so a condition that became true during the final sleep still
    // counts.
    return condition();
}

pid_t spawnShell(const char* script) {
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", script, nullptr};
    // Returns -1 when spawning fails; callers assert a positive pid.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    return pid;
}
}  // namespace

TEST(RunningApps, ListsThisProcessFirstThenLaunchOrder) {
    Reset r;
    // A Launch takes the bundle identifier, then the localized name; b has neither.
    const pid_t a = RunningApps::launch({"com.example.a", "A"});
    const pid_t b = RunningApps::launch({std::nullopt, std::nullopt});
    auto apps = RunningApps::list();
    ASSERT_EQ(apps.size(), 3u);
    // This process comes first, then the modelled launches in the order they were made.
    EXPECT_EQ(apps[0].pid, getpid());
    EXPECT_EQ(apps[1].pid, a);
    EXPECT_EQ(apps[1].localizedName, "A");
    EXPECT_EQ(apps[2].pid, b);
    EXPECT_FALSE(apps[2].bundleIdentifier);
    // Modelled launches receive pids of at least firstVirtualPid.
    EXPECT_GE(a, RunningApps::firstVirtualPid);
    EXPECT_FALSE(RunningApps::terminate(getpid()));  // never this process
    // A pid the registry does not know counts as terminated.
    EXPECT_TRUE(RunningApps::isTerminated(12345678));
}

TEST(RunningApps, QuitBehavioursFollowTheClock) {
    Reset r;
    Clock::useVirtual();
    // The third Launch field picks the quit behaviour; for slowly the fourth is the delay in
    // seconds, 0.5 here.
    const pid_t polite = RunningApps::launch({"p", {}, RunningApps::Quit::politely});
    const pid_t slow = RunningApps::launch({"s", {}, RunningApps::Quit::slowly, 0.5});
    const pid_t stubborn = RunningApps::launch({"n", {}, RunningApps::Quit::never});
    for (pid_t p : {polite, slow, stubborn}) EXPECT_TRUE(RunningApps::terminate(p));
    EXPECT_TRUE(RunningApps::isTerminated(polite));
    // Slow quits only once 0.5 s of virtual time have passed: 0.49 is still short, 0.51 is past
    // it.
    EXPECT_FALSE(RunningApps::isTerminated(slow));
    Clock::advance(0.49);
    EXPECT_FALSE(RunningApps::isTerminated(slow));
    Clock::advance(0.02);
    EXPECT_TRUE(RunningApps::isTerminated(slow));
    // The never-quitting app survives even 100 s; with polite and slow gone, the list holds only
    // it and this process.
    Clock::advance(100);
    EXPECT_FALSE(RunningApps::isTerminated(stubborn));
    EXPECT_EQ(RunningApps::list().size(), 2u);
    EXPECT_TRUE(RunningApps::forceTerminate(stubborn));
    EXPECT_TRUE(RunningApps::isTerminated(stubborn));
    // A second forced termination of an already ended app returns false.
    EXPECT_FALSE(RunningApps::forceTerminate(stubborn));
    EXPECT_EQ(RunningApps::list().size(), 1u);
}

TEST(RunningApps, RealChildrenAreSignalled) {
    Reset r;
    // The stubborn shell says when its trap is in place, then beats once per loop: a beat written
    // after the termination request proves it outlived the request (no guessed sleep for either).
    const std::string beats = platform::Paths::join(platform::Paths::home(), "beats");
    // trap '' TERM makes the shell ignore SIGTERM, so a polite terminate cannot end it.
    const std::string script = "trap '' TERM; while :; do echo >> '" + beats + "'; sleep 0.01; done";
    const pid_t polite = spawnShell("exec sleep 30");
    const pid_t stubborn = spawnShell(script.c_str());
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    // Adopt registers the real child pids under a bundle identifier so the registry signals them.
    RunningApps::adopt(polite, std::string("com.example.sleep"));
    RunningApps::adopt(stubborn, std::string("com.example.stubborn"));
    // The first beat is written only after the trap is set, so termination is never sent before
    // the shell ignores it.
    ASSERT_TRUE(waitFor([&] { return beatCount(beats) > 0; }));
    EXPECT_TRUE(RunningApps::terminate(polite));
    EXPECT_TRUE(RunningApps::terminate(stubborn));
    EXPECT_TRUE(waitFor([&] { return RunningApps::isTerminated(polite); }));
    const size_t before = beatCount(beats);
    // Two more beats after the request show the shell outlived it; the isTerminated arm only ends
    // the wait early, so the next expectation reports that failure.
    ASSERT_TRUE(waitFor([&] { return beatCount(beats) >= before + 2 || RunningApps::isTerminated(stubborn); }));
    EXPECT_FALSE(RunningApps::isTerminated(stubborn));
    EXPECT_TRUE(RunningApps::forceTerminate(stubborn));
    EXPECT_TRUE(RunningApps::isTerminated(stubborn));
    // kill with signal 0 only probes the pid; a non-zero result means no process with that pid
    // remains.
    EXPECT_NE(kill(stubborn, 0), 0);
}

TEST(RunningApps, LogsRequestsInOrder) {
    Reset r;
    const pid_t p = RunningApps::launch({"x", {}, RunningApps::Quit::never});
    // The cleared identifier is checked through list()[1], the first entry after this process.
    RunningApps::setBundleIdentifier(p, std::nullopt);
    EXPECT_FALSE(RunningApps::list()[1].bundleIdentifier);
    RunningApps::terminate(p);
    RunningApps::forceTerminate(p);
    std::vector<std::string> actions;
    for (const auto& e : RunningApps::log()) actions.push_back(e.action);
    // The forced termination of the never-quitting app is followed by a gone entry.
    EXPECT_EQ(actions, (std::vector<std::string>{"launch", "terminate", "forceTerminate", "gone"}));
}

namespace {

TEST(RunningAppsLaunchDate, ReadFromTheKernelsRecords) {
    // The name holds nested parentheses; the 22nd field overall, counted after the last closing
    // one, is the start tick 2500.
    const std::string stat = "123 (a (b) c) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 2500 20";
    struct Case {
        std::string stat, procStat;
        long hz;
        std::optional<double> date;
    };
    // With btime 1700000000 and 100 ticks per second, 2500 ticks are 25 s, giving 1700000025; a
    // missing boot time, a zero tick rate, a short line, no parenthesis or a negative start tick
    // give no date.
    const std::vector<Case> cases = {
        {stat, "cpu 1 2\nbtime 1700000000\nprocesses 9\n", 100, 1'700'000'025.0},
        {stat, "cpu 1 2\n", 100, std::nullopt},                          // no boot time
        {stat, "btime 1700000000\n", 0, std::nullopt},                   // no tick rate
        {"123 (short) S 1 2", "btime 1700000000\n", 100, std::nullopt},  // cut short
        {"no parenthesis", "btime 1700000000\n", 100, std::nullopt},
        {"1 (x) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -4 20", "btime 1700000000\n", 100, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::RunningApplication::startDateFrom(c.stat, c.procStat, c.hz), c.date) << c.stat;
}

TEST(RunningAppsLaunchDate, ThisProcessModelledAppsAndChildren) {
    Reset r;
    // This process: its real start, a little before now.
    const auto own = platform::RunningApplication::current().launchDate;
    ASSERT_TRUE(own.has_value());
    EXPECT_LE(*own, Clock::now() + 1);
    EXPECT_GT(*own, Clock::now() - 24 * 3600 * 365);
    // An empty std::optional<double> sets the date to none, while a bare std::nullopt drops the
    // override and brings back the real start.
    platform::RunningApplication::setCurrentLaunchDate(std::optional<double>(5.0));
    EXPECT_EQ(platform::RunningApplication::current().launchDate, 5.0);
    platform::RunningApplication::setCurrentLaunchDate(std::optional<double>());
    EXPECT_EQ(platform::RunningApplication::current().launchDate, std::nullopt);
    platform::RunningApplication::setCurrentLaunchDate(std::nullopt);
    EXPECT_EQ(platform::RunningApplication::current().launchDate, own);

    // A modelled app: its launch on the clock.
    Clock::useVirtual(1'800'000'000.0);
    // The virtual clock starts at 1800000000 and moves 7 s, so the modelled launch is expected at
    // 1800000007.
    Clock::advance(7);
    RunningApps::Launch how;
    how.bundleIdentifier = "com.example.m";
    const pid_t modelled = RunningApps::launch(how);
    // A real child: its start, which the kernel knows.
    const pid_t child = spawnShell("exec sleep 30");
    ASSERT_GT(child, 0);
    RunningApps::adopt(child, std::string("com.example.child"));
    std::optional<double> modelledDate, childDate;
    for (const auto& app : RunningApps::list()) {
        if (app.pid == modelled) modelledDate = app.launchDate;
        if (app.pid == child) childDate = app.launchDate;
    }
    // Real time returns before the child's checks, because the child's date comes from the kernel
    // and is compared with the real now.
    Clock::useReal();
    RunningApps::forceTerminate(child);
    EXPECT_EQ(modelledDate, 1'800'000'007.0);
    ASSERT_TRUE(childDate.has_value());
    // The child started after this process, so its date is at least this process's start, with a
    // second of slack.
    EXPECT_GE(*childDate, *own - 1);
    EXPECT_LE(*childDate, Clock::now() + 1);
}

}  // namespace
