/*
 * Exercises the time and dispatch layer: the clock, the main run loop, serial queues and the
 * notification center. Under Clock::useVirtual, time moves only through Clock::advance. One
 * advance fires run-loop timers at their own deadlines, releases delayed queue jobs and wakes
 * threads parked in Clock::sleep. Work posted from other threads, or to main-loop observers, waits
 * until the main thread runs or drains the loop. RunLoop::main and the default center are shared
 * by every test in the process.
 */
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using platform::Clock;
using platform::RunLoop;

TEST(Clock, VirtualTimeMovesOnlyWhenAdvanced) {
    // The argument sets the starting wall time. After that, both wall and monotonic time move by
    // exactly the advanced amount.
    Clock::useVirtual(1'800'000'000.0);
    const double wall = Clock::now(), mono = Clock::monotonic();
    EXPECT_DOUBLE_EQ(wall, 1'800'000'000.0);
    Clock::advance(1.5);
    EXPECT_DOUBLE_EQ(Clock::now() - wall, 1.5);
    EXPECT_DOUBLE_EQ(Clock::monotonic() - mono, 1.5);
}

TEST(Clock, TicksAndNanosDifferUnderTheTestTimebase) {
    // Sets a 125:3 tick timebase, so a raw tick count and its nanosecond value differ. 3e9 ns
    // divides evenly under that ratio, so converting to ticks and back is exact.
    Clock::useVirtual(1'800'000'000.0, {125, 3});
    const uint64_t ticks = Clock::hostTicks();
    EXPECT_NE(ticks, Clock::ticksToNanos(ticks));
    EXPECT_EQ(Clock::ticksToNanos(Clock::nanosToTicks(3'000'000'000ull)), 3'000'000'000ull);
    const uint64_t before = Clock::hostTicks();
    Clock::advance(0.3);
    // The 100 ns tolerance allows for rounding when 0.3 s is turned into whole ticks.
    EXPECT_NEAR(static_cast<double>(Clock::ticksToNanos(Clock::hostTicks() - before)), 0.3e9, 100);
}

TEST(RunLoop, TimersFireInDeadlineOrderAtTheirExactTimes) {
    Clock::useVirtual();
    auto& loop = RunLoop::main();
    std::vector<std::pair<std::string, int64_t>> fired;
    const int64_t t0 = Clock::monotonicNanos();
    // The timers are posted out of deadline order on purpose; they must still fire as a, b, c.
    loop.postAfter(0.45, [&] { fired.push_back({"b", Clock::monotonicNanos() - t0}); });
    loop.postAfter(0.3, [&] { fired.push_back({"a", Clock::monotonicNanos() - t0}); });
    loop.postAfter(1.0, [&] { fired.push_back({"c", Clock::monotonicNanos() - t0}); });
    // 0.44 s reaches only the 0.3 s deadline.
    Clock::advance(0.44);
    ASSERT_EQ(fired.size(), 1u);
    Clock::advance(0.56);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, "a");
    // Each callback sees the clock at its own deadline, not at the end of the advance step, so
    // advance walks through the deadlines one by one.
    EXPECT_EQ(fired[0].second, 300'000'000);
    EXPECT_EQ(fired[1].first, "b");
    EXPECT_EQ(fired[1].second, 450'000'000);
    EXPECT_EQ(fired[2].first, "c");
    EXPECT_EQ(fired[2].second, 1'000'000'000);
}

TEST(RunLoop, RepeatingTimerCanCancelItselfFromItsCallback) {
    Clock::useVirtual();
    auto& loop = RunLoop::main();
    int count = 0;
    RunLoop::TimerId id = 0;
    // id is captured by reference and assigned before the first fire at 2 s. On the third fire, at
    // 6 s, the timer cancels itself. Without that, 10 s would give five fires.
    id = loop.addTimer(2.0, true, [&] {
        if (++count == 3) loop.cancel(id);
    });
    Clock::advance(10.0);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(loop.isScheduled(id));
}

TEST(RunLoop, PostsFromOtherThreadsRunOnTheMainThreadInOrder) {
    auto& loop = RunLoop::main();
    std::vector<int> seen;
    std::atomic<bool> offMain{false};
    std::thread t([&] {
        for (int i = 0; i < 5; ++i)
            loop.post([&, i] {
                if (!RunLoop::isMainThread()) offMain = true;
                seen.push_back(i);
            });
    });
    t.join();
    // runUntil runs the loop on this thread until the predicate holds or 2 s pass. It returns true
    // only if the predicate held. The posts drain in the order they were made.
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 5; }, 2.0));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(offMain);
}

TEST(RunLoop, RealTimerFiresDuringRunFor) {
    auto& loop = RunLoop::main();
    bool fired = false;
    // Fires while runUntil runs the loop, well inside its 2 s limit.
    loop.postAfter(0.01, [&] { fired = true; });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 2.0));
}

TEST(SerialQueue, JobsRunInOrderOffTheMainThread) {
    platform::SerialQueue q("murmelo.test");
    std::vector<int> seen;
    std::atomic<bool> onMain{false};
    for (int i = 0; i < 50; ++i)
        q.async([&, i] {
            if (RunLoop::isMainThread()) onMain = true;
            seen.push_back(i);
        });
    // flush returns once every queued job has run, so the vector is complete and safe to read
    // here.
    q.flush();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(onMain);
    int v = 0;
    // sync runs the job on the queue and returns only after it finishes, so v is already 7.
    q.sync([&] { v = 7; });
    EXPECT_EQ(v, 7);
}

// A job's captures may end by queueing more work on the same queue (a recognition that reports its
// end, say). The worker lets the job go outside its lock, or that queueing would wait on itself.
TEST(SerialQueue, AJobsCapturesMayQueueMoreWorkAsTheyEnd) {
    // Held through a pointer so a deadlocked worker fails the test instead of hanging it at the join.
    auto* q = new platform::SerialQueue("murmelo.test.captures");
    std::atomic<bool> ran{false};
    // The deleter runs when the job's last copy of `last` is destroyed, inside the worker. It
    // queues another job on the same queue, which would block if the worker still held its lock.
    std::shared_ptr<void> last(nullptr, [q, &ran](void*) { q->async([&ran] { ran = true; }); });
    q->async([last = std::move(last)] {});
    bool done = false;
    // Polls for up to about 5 s in 1 ms steps.
    for (int i = 0; i < 5000 && !(done = ran.load()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done) << "the worker ended the job's captures while holding its own lock";
    delete q;
}

TEST(SerialQueue, DelayedWorkWaitsForTheVirtualClock) {
    Clock::useVirtual();
    platform::SerialQueue q("murmelo.test.delayed");
    std::atomic<int> ran{0};
    // A job six hours out, released only by virtual time.
    q.asyncAfter(6 * 3600.0, [&] { ran = 1; });
    Clock::advance(6 * 3600.0 - 0.001);
    // flush waits only for released jobs. At 1 ms before the deadline the job is still held, so
    // ran stays 0.
    q.flush();
    EXPECT_EQ(ran.load(), 0);
    Clock::advance(0.001);
    q.flush();
    EXPECT_EQ(ran.load(), 1);
}

TEST(Clock, WorkerSleepWakesWhenTheMainThreadAdvances) {
    Clock::useVirtual();
    std::atomic<bool> woke{false};
    std::thread t([&] {
        Clock::sleep(0.025);
        woke = true;
    });
    while (Clock::parkedCount() == 0) std::this_thread::yield();
    EXPECT_FALSE(woke.load());
    Clock::advance(0.025);
    t.join();
    EXPECT_TRUE(woke.load());
}

TEST(NotificationCenter, ObserversByNameTokensAndMainDelivery) {
    auto& nc = platform::NotificationCenter::defaultCenter();
    std::vector<std::string> sync, onMain;
    // Plain observers run inside post on the posting thread; the main-loop observer is queued
    // until the loop drains.
    auto a = nc.addObserver("murmelo.configChanged", [&](const platform::Notification& n) {
        sync.push_back(n.objectText().value_or("-"));
    });
    auto b = nc.addObserverOnMain("murmelo.configChanged", [&](const platform::Notification& n) {
        onMain.push_back(n.userInfo.value("k", ""));
    });
    // A post under another name reaches neither observer.
    nc.post("other", std::string("x"));
    nc.post("murmelo.configChanged", std::string("murmelo.config.changedOutside"), {{"k", "v"}});
    EXPECT_EQ(sync, (std::vector<std::string>{"murmelo.config.changedOutside"}));
    EXPECT_TRUE(onMain.empty()) << "main-loop observers wait for the loop";
    RunLoop::main().drainPosted();
    EXPECT_EQ(onMain, (std::vector<std::string>{"v"}));
    nc.removeObserver(a);
    nc.removeObserver(b);
    // Both tokens have been removed, so this post leaves both vectors at one entry.
    nc.post("murmelo.configChanged");
    RunLoop::main().drainPosted();
    EXPECT_EQ(sync.size(), 1u);
    EXPECT_EQ(onMain.size(), 1u);
}

TEST(SerialQueue, DelayedJobThatSleepsOnTheVirtualClockDoesNotStallTime) {
    Clock::useVirtual();
    platform::SerialQueue q("murmelo.test.sleeper");
    std::atomic<int> stage{0};
    q.asyncAfter(1.0, [&] {
        stage = 1;
        Clock::sleep(0.5);  // waits for the main thread to move time on
        stage = 2;
    });
    Clock::advance(1.0);
    // advance returns only after the released job has run up to its sleep, so stage already reads
    // 1.
    EXPECT_EQ(stage.load(), 1);
    // drainAll does not wait on a job that is parked on the virtual clock.
    platform::SerialQueue::drainAll();  // returns although the job is still asleep
    Clock::advance(0.5);
    q.flush();
    EXPECT_EQ(stage.load(), 2);
}
