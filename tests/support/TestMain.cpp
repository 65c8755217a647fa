// The one main of every GoogleTest executable: a fresh HOME before each test, the real clock back
// after it, and the scratch folders removed at the end.
#include "tests/support/TestHome.h"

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
// Waits (on the real clock) until no task runs, every queue has run what it holds and the main loop
// has nothing posted; the loop turns meanwhile, since background work may wait for it. False after
// `seconds`.
bool settleBackground(double seconds) {
    const double until = platform::Clock::monotonic() + seconds;
    while (platform::Clock::monotonic() < until) {
        const auto before = platform::Task::activity();
        platform::RunLoop::main().drainPosted();
        const double slice = std::min(until, platform::Clock::monotonic() + 0.05);
        if (platform::Task::running() == 0 && !platform::SerialQueue::drainAllUntil(slice) &&
            platform::Task::running() == 0 && platform::Task::activity() == before &&
            !platform::RunLoop::main().hasPosted())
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
    }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    platform::RunLoop::main();  // the test thread is the main thread
    platform::QtApp::ensure(true);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    const int rc = RUN_ALL_TESTS();
    // Background work a test left behind ends while everything it may use is still alive.
    const bool settled = platform::Task::settleForExit();
    murmelo::test::removeAll();
    if (!settled) platform::Task::endProcess(rc, false);
    return rc;
}
