// The one main of every GoogleTest executable: a fresh HOME before each test, the real clock back
// after it, and the scratch folders removed at the end.
#include "tests/support/TestHome.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <gtest/gtest.h>

namespace murmelo::test {
void removeAll();
}

namespace {
class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { murmelo::test::freshHome(); }
    void OnTestEnd(const testing::TestInfo&) override {
        platform::Clock::useReal();
        platform::Files::clearInjectedFailures();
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
