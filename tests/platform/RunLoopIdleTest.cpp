// The main loop sleeps until something is due: no timer, job or Qt event means no wake-up. These run
// on the real clock because sleeping is what they check; the Qt application object exists (the
// tests' main makes it), which is the case the loop once answered by looking every few milliseconds.
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using platform::Clock;
using platform::RunLoop;

namespace {

struct IdleCase {
    std::string name;
    double period;   // a repeating timer's interval; 0 means no timer at all
    int maxSleeps;   // how often the loop may go to sleep in 0.3 s
};
void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class IdleLoop : public testing::TestWithParam<IdleCase> {};

TEST_P(IdleLoop, SleepsOnlyUntilTheNextDeadline) {
    auto& loop = RunLoop::main();
    const IdleCase& c = GetParam();
    int fired = 0;
    RunLoop::TimerId timer = 0;
    if (c.period > 0) timer = loop.addTimer(c.period, true, [&] { ++fired; });
    const uint64_t before = loop.sleepCount();
    loop.runFor(0.3);
    const uint64_t sleeps = loop.sleepCount() - before;
    if (timer) loop.cancel(timer);
    EXPECT_LE(sleeps, static_cast<uint64_t>(c.maxSleeps)) << "the loop woke without anything due";
    EXPECT_GE(sleeps, 1u) << "the loop never slept";
    if (c.period > 0) {
        EXPECT_GE(fired, static_cast<int>(0.3 / c.period) - 1);
    }
}

// Without a timer the loop sleeps once for the whole 0.3 s (a second sleep may finish a wait cut
// short by the system); each timer firing adds one.
INSTANTIATE_TEST_SUITE_P(RunLoop, IdleLoop,
                         testing::Values(IdleCase{"NothingDue", 0, 2}, IdleCase{"TimerEvery100ms", 0.1, 5}),
                         [](const testing::TestParamInfo<IdleCase>& i) { return i.param.name; });

// Start `poke` on another thread once the loop sleeps, and turn the loop once with a long limit:
// the poke must end the sleep long before the limit.
double secondsToWake(const std::function<void()>& poke) {
    auto& loop = RunLoop::main();
    std::thread t([&] {
        while (!loop.sleeping()) std::this_thread::yield();
        poke();
    });
    const double start = Clock::monotonic();
    loop.runOnce(30.0);
    const double took = Clock::monotonic() - start;
    t.join();
    return took;
}

TEST(RunLoop, JobPostedFromAnotherThreadEndsTheSleep) {
    auto& loop = RunLoop::main();
    std::atomic<bool> ran{false};
    const double took = secondsToWake([&] { loop.post([&] { ran = true; }); });
    EXPECT_LT(took, 10.0);
    EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 5.0));
}

TEST(RunLoop, QtEventEndsTheSleep) {
    // Qt hands the event over under its own locks, which the thread checker cannot see (Qt is not
    // built for it). The flag gives it the same order: the event's body goes on only once the poster
    // has let go of it, and it captures nothing the poster wrote.
    static std::atomic<bool> posted{false}, ran{false};
    const double took = secondsToWake([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                while (!posted.load(std::memory_order_acquire)) std::this_thread::yield();
                ran = true;
            },
            Qt::QueuedConnection);
        posted.store(true, std::memory_order_release);
    });
    EXPECT_LT(took, 10.0);
    EXPECT_TRUE(ran.load()) << "the Qt event woke the loop but was not handled";
}

TEST(RunLoop, QuitFromAnotherThreadEndsRun) {
    auto& loop = RunLoop::main();
    std::thread t([&] {
        while (!loop.sleeping()) std::this_thread::yield();
        loop.quit(5);
    });
    const double start = Clock::monotonic();
    EXPECT_EQ(loop.run(), 5);
    t.join();
    EXPECT_LT(Clock::monotonic() - start, 10.0);
    // The quit was used up: the loop sleeps again rather than spinning.
    const uint64_t before = loop.sleepCount();
    loop.runFor(0.1);
    EXPECT_GE(loop.sleepCount() - before, 1u);
}

// A launch that terminates asks to quit before the loop runs: the run then ends at once.
TEST(RunLoop, AQuitBeforeTheRunEndsItAtOnce) {
    auto& loop = RunLoop::main();
    const auto backstop = loop.addTimer(2.0, false, [&] { loop.quit(99); });  // ends a run that lost the quit
    loop.quit(3);
    EXPECT_EQ(loop.run(), 3);
    loop.cancel(backstop);
}

}  // namespace

// A queue's worker sleeps the same way: with nothing queued it sleeps once, however long it waits;
// a delayed job wakes it once, when due. On the real clock, because sleeping is what this checks.
TEST(IdleQueue, SleepsUntilAJobOrItsDeadline) {
    platform::SerialQueue q("idle-check");
    q.flush();
    const auto waitForSleep = [&](uint64_t atLeast) {
        while (q.sleepCount() < atLeast) std::this_thread::yield();
    };
    waitForSleep(1);
    const uint64_t before = q.sleepCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_LE(q.sleepCount() - before, 1u) << "the worker woke with nothing to do";

    std::atomic<bool> ran{false};
    const double t0 = Clock::monotonic();
    q.asyncAfter(0.2, [&] { ran = true; });
    while (!ran && Clock::monotonic() - t0 < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ran);
    EXPECT_GE(Clock::monotonic() - t0, 0.2);
    EXPECT_LE(q.sleepCount() - before, 4u);
}
