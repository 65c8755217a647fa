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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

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
    platform::RunLoop::main();  // the test thread is the main thread
    platform::QtApp::ensure(true);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    int rc = RUN_ALL_TESTS();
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
