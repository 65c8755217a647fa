// The one main of every GoogleTest executable: a fresh HOME before each test, the real clock back
// after it, and the scratch folders removed at the end.
#include "tests/support/TestHome.h"

#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/SanitizerOptions.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace murmelo::test {
void removeAll();
}

namespace {
// Waits (on the real clock) until no task runs and every queue has run what it holds; false after
// `seconds`. Jobs posted to the main loop are left as they were unless the work does not settle
// within a second: then the loop turns too, since that work may be waiting for it.
bool settleBackground(double seconds) {
    const double start = platform::Clock::monotonic();
    const double until = start + seconds;
    while (platform::Clock::monotonic() < until) {
        const auto before = platform::Task::activity();
        if (platform::Clock::monotonic() - start > 1) platform::RunLoop::main().drainPosted();
        const double slice = std::min(until, platform::Clock::monotonic() + 0.05);
        if (platform::Task::running() == 0 && !platform::SerialQueue::drainAllUntil(slice) &&
            platform::Task::running() == 0 && platform::Task::activity() == before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The cases run shuffled unless the run names an order itself: a case that passes only after the cases
// before it fails at once. The seed comes from the executable's list of cases, so every run of one tree
// has the same order (a failure reproduces with the seed gtest prints), and adding or renaming a case
// deals a new one.
void shuffleByTheListOfCases() {
    if (GTEST_FLAG_GET(shuffle)) return;
    const testing::UnitTest& all = *testing::UnitTest::GetInstance();
    std::vector<std::string> names;
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *all.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j)
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
    }
    std::sort(names.begin(), names.end());
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const auto& name : names)
        for (const char c : name + "\n") hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    GTEST_FLAG_SET(shuffle, true);
    GTEST_FLAG_SET(random_seed, static_cast<int32_t>(hash % 99999 + 1));  // gtest's seeds run 1 to 99999
}

// A case that ends the process (an exit it scheduled, run by a later case) would otherwise end the run
// with the status it chose, 0 as often as not, and every case after it unrun but not failed.
std::atomic<bool> casesEnded{false};
pid_t mainProcess = 0;
void failAnExitAmidTheCases() {
    if (casesEnded || ::getpid() != mainProcess) return;
    const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "murmelo-test: the process exited in the middle of the cases%s%s%s\n",
                 running ? " (during " : "", running ? (std::string(running->test_suite_name()) + "." + running->name()).c_str() : "",
                 running ? ")" : "");
    std::fflush(stderr);
    ::_exit(1);
}

class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { murmelo::test::freshHome(); }
    void OnTestEnd(const testing::TestInfo& info) override {
        platform::Clock::useReal();
        platform::Files::clearInjectedFailures();
        // Background work a test left behind settles before the next test's HOME and TMPDIR replace
        // this one's under it.
        if (!settleBackground(10))
            std::fprintf(stderr, "murmelo-test: background work of %s.%s still running 10 s after it ended\n",
                         info.test_suite_name(), info.name());
        platform::CaseReset::runAll();
    }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    shuffleByTheListOfCases();
    // A death test's child ends its process on purpose.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        mainProcess = ::getpid();
        std::atexit(failAnExitAmidTheCases);
    }
    platform::RunLoop::main();  // the test thread is the main thread
    platform::QtApp::ensure(true);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    int rc = RUN_ALL_TESTS();
    casesEnded = true;
    // A process whose every case was skipped says so with 77 (ctest's skip status); one case that
    // failed beside skipped ones still fails the process.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) rc = 77;
    // Background work a test left behind ends while everything it may use is still alive.
    const bool settled = platform::Task::settleForExit();
    murmelo::test::removeAll();
    if (!settled) platform::Task::endProcess(rc, false);
    return rc;
}
