// The limited wait: the body raced against a timer on the virtual clock.
#include "platform/Within.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <thread>

using platform::Cancellation;
using platform::Clock;

namespace {

struct Outcome {
    std::atomic<int> calls{0};
    std::optional<int> answer;
};

std::function<void(std::optional<int>)> record(Outcome& o) {
    return [&o](std::optional<int> a) {
        o.answer = a;
        ++o.calls;
    };
}

void settle() {
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
}

TEST(Within, AnAnswerInTimeComesBackOnTheMainLoopOnce) {
    Clock::useVirtual();
    Outcome o;
    platform::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { return 7; }, record(o));
    settle();
    ASSERT_EQ(o.calls.load(), 1);
    EXPECT_EQ(o.answer, 7);
    Clock::advance(1.0);  // the timer fires and finds the answer taken
    settle();
    EXPECT_EQ(o.calls.load(), 1);
}

TEST(Within, TheLimitWinsAndALateAnswerIsDropped) {
    Clock::useVirtual();
    Outcome o;
    std::atomic<bool> cutShort{false};
    platform::within<int>(
        0.3,
        [&](const Cancellation& c) -> std::optional<int> {
            cutShort = !c.sleep(2.0);
            return 1;
        },
        record(o));
    // The body sleeps on the virtual clock, so only the main loop is drained until it is called off.
    Clock::advance(0.29);
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(o.calls.load(), 0) << "answered before the limit";
    Clock::advance(0.01);
    settle();  // the body was called off at the limit and ends without more time passing
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(o.answer.has_value());
    EXPECT_TRUE(cutShort.load()) << "the losing body was not called off";
}

TEST(Within, ThrowingOrAnsweringNothingIsNoAnswer) {
    Clock::useVirtual();
    Outcome thrown, none;
    platform::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { throw std::runtime_error("x"); },
                          record(thrown));
    platform::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { return std::nullopt; }, record(none));
    settle();
    EXPECT_EQ(thrown.calls.load(), 1);
    EXPECT_FALSE(thrown.answer);
    EXPECT_EQ(none.calls.load(), 1);
    EXPECT_FALSE(none.answer);
}

TEST(Within, ALimitOfAFiftiethOfASecondOrLessNeverStartsTheBody) {
    Clock::useVirtual();
    for (double limit : {0.05, 0.0499, 0.0, -2.0, std::nan("")}) {
        std::atomic<bool> started{false};
        const auto a = platform::blockingWithin<int>(limit, [&](const Cancellation&) -> std::optional<int> {
            started = true;
            return 1;
        });
        settle();
        EXPECT_FALSE(a) << limit;
        EXPECT_FALSE(started.load()) << limit;
    }
    EXPECT_EQ(platform::blockingWithin<int>(0.051, [](const Cancellation&) -> std::optional<int> { return 3; }), 3);
}

TEST(Within, BlockingOnTheMainThreadMovesTheVirtualClockToTheLimit) {
    Clock::useVirtual();
    const double began = Clock::monotonic();
    const auto a = platform::blockingWithin<int>(0.12, [](const Cancellation& c) -> std::optional<int> {
        c.sleep(5.0);
        return 1;
    });
    EXPECT_FALSE(a);
    const double took = Clock::monotonic() - began;
    EXPECT_GE(took, 0.12 - 1e-9);
    EXPECT_LT(took, 1.0);
    settle();
}

TEST(Within, BlockingOnAWorkerIsReleasedWhenTheTestMovesTime) {
    Clock::useVirtual();
    std::atomic<bool> done{false};
    std::optional<int> answer = 99;
    platform::SerialQueue timers("within.test");
    std::thread worker([&] {
        answer = platform::blockingWithin<int>(
            0.2,
            [](const Cancellation& c) -> std::optional<int> {
                c.sleep(3.0);
                return 1;
            },
            timers);
        done = true;
    });
    // Wait for the limit's timer to be armed, then move time past it.
    while (timers.pendingDelayed() == 0) std::this_thread::yield();
    Clock::advance(0.2);
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(answer);
    settle();
}

TEST(Within, SeamsRestoreTheOldRules) {
    Clock::useVirtual();
    // The timer answers but leaves the body running: it is never called off.
    Outcome o;
    std::atomic<bool> cutShort{false};
    std::atomic<bool> ended{false};
    std::promise<std::thread::id> bodyThread;
    auto body = bodyThread.get_future();
    platform::within<int>(
        0.2,
        [&](const Cancellation& c) -> std::optional<int> {
            bodyThread.set_value(std::this_thread::get_id());
            cutShort = !c.sleep(0.5);
            ended = true;
            return 1;
        },
        record(o), platform::within_detail::timerQueue(), {false, true});
    Clock::advance(0.2);
    platform::RunLoop::main().drainPosted();  // the body still sleeps: it was not called off
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(o.answer);
    // The body's sleep began when its thread got to it: once it sleeps, the clock moves by exactly
    // what the sleep has left, and the body ends by itself.
    const auto id = body.get();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended.load() && std::chrono::steady_clock::now() < giveUp) {
        if (const auto left = Clock::parkedFor(id)) Clock::advance(*left);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(ended.load());
    settle();
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(cutShort.load());
    EXPECT_EQ(o.calls.load(), 1);
}

}  // namespace
