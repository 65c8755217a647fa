/*
 * Pins the finishing deadline of a take. Each kind of take gets one budget, and each stage gets an
 * allowance cut from what is left of it. `within` races work on its own thread against a timer set
 * at the stage's limit and hands the single answer to the main loop; `blockingWithin` runs the
 * same race for a caller on a worker thread. Under the virtual clock the timer fires only when
 * `Clock::advance` moves time past it, and `settle()` must follow each race so posted answers and
 * left-over work are drained. `selftest` runs clean and once with each `Faults` flag, and must
 * name the broken rule.
 */
#include "delivery/Finish.h"
#include "delivery/FinishDeadline.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

using murmelo::FinishDeadline;
namespace Finish = murmelo::Finish;
using platform::Cancellation;
using platform::Clock;

namespace {

// One row per mix of cloud stages, with the budget in seconds it should give.
struct Budget {
    bool cloudSpeech;
    bool cloudCleanup;
    double expected;
};

TEST(FinishDeadline, BudgetOfEachKindOfTake) {
    // The figures add up: 1.9 s for a local take, 1.6 s more for cloud speech and 1.4 s more for
    // cloud cleanup, so 1.9 + 1.6 + 1.4 = 4.9 with both.
    const Budget cases[] = {{false, false, 1.9}, {true, false, 3.5}, {false, true, 3.3}, {true, true, 4.9}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FinishDeadline::budget(c.cloudSpeech, c.cloudCleanup), c.expected)
            << c.cloudSpeech << " " << c.cloudCleanup;
    // Cloud transcription alone is exactly 3.5.
    EXPECT_EQ(FinishDeadline::budget(true, false), 3.5);
}

// One allowance case: a deadline of `budget` seconds started `elapsed` seconds ago, asked for a
// stage with its own limit and a reserve kept back.
struct Stage {
    const char* name;
    double budget;
    double elapsed;
    double limit;
    double reserve;
    double expected;
};

// The rows fit an allowance that is the smaller of the limit and the time left after the reserve,
// where a negative reserve counts as none. It drops to zero once that time left is under 0.15 s:
// at 1.849 s elapsed 0.151 is granted, at 1.851 s nothing. The floor applies to what is left, not
// to the grant, so a 0.1 s limit is still given in full. The cloud row implies a 0.9 s fallback
// reserve, since 3.5 - 0.9 = 2.6.
TEST(FinishDeadline, AllowanceAtItsEdges) {
    const Stage cases[] = {
        {"fresh, own limit", 2.0, 0.0, 1.5, 0.0, 1.5},
        {"budget less reserve, not the limit", 2.0, 0.0, 9.0, 0.4, 1.6},
        {"spent deadline skips (must not grant 4 s)", 2.0, 1.95, 4.0, 0.0, 0.0},
        {"just over the floor", 2.0, 1.849, 4.0, 0.0, 0.151},
        {"just under the floor", 2.0, 1.851, 4.0, 0.0, 0.0},
        {"floor is on the time available, not the limit", 2.0, 0.0, 0.1, 0.0, 0.1},
        {"floor after the reserve", 2.0, 1.0, 4.0, 0.9, 0.0},
        {"reserve larger than what remains", 2.0, 0.5, 1.0, 3.0, 0.0},
        {"past the budget", 2.0, 5.0, 1.0, 0.0, 0.0},
        {"zero budget", 0.0, 0.0, 1.0, 0.0, 0.0},
        {"negative budget", -3.0, 0.0, 1.0, 0.0, 0.0},
        {"negative limit is no time", 2.0, 0.0, -1.0, 0.0, 0.0},
        {"negative reserve counts as none", 2.0, 0.0, 9.0, -5.0, 2.0},
        {"cloud stage keeps the fallback reserve", 3.5, 0.0, 9.0, FinishDeadline::cloudFallbackReserve, 2.6},
    };
    // The virtual clock does not move inside the loop, so `now() - elapsed` gives each deadline
    // exactly its elapsed time.
    Clock::useVirtual();
    for (const auto& c : cases) {
        const FinishDeadline d(c.budget, Clock::now() - c.elapsed);
        EXPECT_NEAR(d.allowance(c.limit, c.reserve), c.expected, 1e-5) << c.name;
    }
}

TEST(FinishDeadline, RemainingShrinksOnTheClockAndStopsAtZero) {
    Clock::useVirtual();
    // The one-argument form starts the deadline now, since `remaining()` is the full 1.9 s before
    // any advance.
    const FinishDeadline d(FinishDeadline::budget(false, false));
    EXPECT_DOUBLE_EQ(d.remaining(), 1.9);
    Clock::advance(1.5);
    EXPECT_NEAR(d.remaining(), 0.4, 1e-6);
    // `passLimit` does not bind here; the allowance equals the 0.4 s still left.
    EXPECT_NEAR(d.allowance(FinishDeadline::passLimit), 0.4, 1e-6);
    Clock::advance(0.3);
    EXPECT_EQ(d.allowance(1.0), 0.0);  // 0.1 s left is under the floor
    // Far past the budget, `remaining()` clamps at 0 rather than going negative, and even a zero
    // reserve grants nothing.
    Clock::advance(10);
    EXPECT_EQ(d.remaining(), 0.0);
    EXPECT_EQ(d.allowance(1.0, 0.0), 0.0);
}

// One row for `typesInstantly`: whether the setting is on, the take's audio length in seconds, and
// the live text shown.
struct Instant {
    const char* name;
    bool enabled;
    std::optional<double> seconds;
    const char* live;
    bool expected;
};

TEST(Finish, TypesInstantlyOnlyShortTakesWithLiveWords) {
    // Instant typing needs the setting on and an audio length that is a positive number under 12
    // s. Exactly 12, missing, zero, negative and NaN lengths are all refused. The live text needs
    // at least one non-whitespace character, where no-break, ideographic and line-separator spaces
    // count as whitespace but a lone ellipsis does not.
    const Instant cases[] = {
        {"short take", true, 4.2, "Move the board memo to Thursday.", true},
        {"just under 12 s", true, 11.999, "Move the board memo to Thursday.", true},
        {"exactly 12 s", true, 12.0, "Move the board memo to Thursday.", false},
        {"over 12 s", true, 30.0, "words", false},
        {"setting off", false, 4.2, "words", false},
        {"no audio", true, std::nullopt, "words", false},
        {"zero audio", true, 0.0, "words", false},
        {"negative audio", true, -1.0, "words", false},
        {"not a number", true, std::nan(""), "words", false},
        {"empty live text", true, 4.2, "", false},
        {"two spaces", true, 4.2, "  ", false},
        {"line breaks and tabs", true, 4.2, "\n\t\r\n", false},
        {"no-break and ideographic spaces", true, 4.2, "\u00a0\u3000\u2028", false},
        {"one word among spaces", true, 4.2, "  ok \n", true},
        {"punctuation only still counts as words", true, 4.2, "…", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Finish::typesInstantly(c.enabled, c.seconds, c.live), c.expected) << c.name;
}

// What a `within` call handed back, on which thread, and how often.
struct Outcome {
    // Counts every callback, so a second answer to one race shows up as 2.
    std::atomic<int> calls{0};
    std::optional<int> answer;
    // Where the callback ran; answers are expected on the test's own thread.
    std::thread::id thread;
};

// Each call overwrites `answer` and `thread`. The lambda holds `o` by reference, so `o` must
// outlive the race, which is why every test settles before `o` leaves scope.
std::function<void(std::optional<int>)> record(Outcome& o) {
    return [&o](std::optional<int> a) {
        o.answer = a;
        o.thread = std::this_thread::get_id();
        ++o.calls;
    };
}

// Wait for every racer's thread to finish, then run what they handed to the main loop.
void settle() {
    // Waiting for the threads first means anything they posted is already queued when
    // `drainPosted` runs it.
    platform::Task::waitAll();
    platform::RunLoop::main().drainPosted();
}

TEST(FinishWithin, WorkThatAnswersInTimeWinsOnTheMainLoop) {
    Clock::useVirtual();
    Outcome o;
    // The answer arrives on the test's own thread, which runs the main loop inside `settle()`.
    Finish::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { return 7; }, record(o));
    settle();
    ASSERT_EQ(o.calls.load(), 1);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.thread, std::this_thread::get_id());
    // The timer still fires at the limit and finds the answer taken.
    Clock::advance(1.0);
    settle();
    // A second call here would mean the timer had answered as well.
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_EQ(o.answer, 7);
}

TEST(FinishWithin, TheLimitWinsAtTheLimitAndCallsTheWorkOff) {
    Clock::useVirtual();
    Outcome o;
    std::atomic<bool> cutShort{false};
    std::atomic<bool> ended{false};
    Finish::within<int>(
        0.2,
        [&](const Cancellation& c) -> std::optional<int> {
            // `sleep` returns false when cancelled, so `cutShort` records that the limit ended the
            // sleep early.
            cutShort = !c.sleep(1.5);
            ended = true;
            return 1;
        },
        record(o));
    // 0.19 s is just short of the 0.2 s limit.
    Clock::advance(0.19);
    EXPECT_EQ(o.calls.load(), 0) << "released before the limit";
    Clock::advance(0.01);
    // The empty timeout answer is delivered during the advance itself, before any settle.
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(o.answer.has_value());
    settle();  // the cancelled work ends without more time passing
    EXPECT_TRUE(ended.load());
    EXPECT_TRUE(cutShort.load());
    // The work's late 1 never reaches the callback.
    EXPECT_EQ(o.calls.load(), 1) << "the late answer went somewhere";
    EXPECT_FALSE(o.answer.has_value());
}

TEST(FinishWithin, WorkThatThrowsAnswersNothingAtOnce) {
    Clock::useVirtual();
    Outcome o;
    // A throw inside the work becomes one empty answer, delivered without waiting for the limit.
    Finish::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { throw std::runtime_error("boom"); }, record(o));
    settle();
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(o.answer.has_value());
}

TEST(FinishWithin, WorkThatAnswersNothingInTimeLooksLikeATimeout) {
    Clock::useVirtual();
    Outcome o;
    // An empty answer from the work is passed on as it is, like a timeout but without waiting for
    // the limit.
    Finish::within<int>(1.0, [](const Cancellation&) -> std::optional<int> { return std::nullopt; }, record(o));
    settle();
    EXPECT_EQ(o.calls.load(), 1);
    EXPECT_FALSE(o.answer.has_value());
}

TEST(FinishWithin, AShortLimitNeverStartsTheWork) {
    Clock::useVirtual();
    // A limit of 0.05 s or less, a negative one, or NaN answers empty at once and never starts the
    // work. The 0.051 case below shows the cut-off lies strictly above 0.05.
    for (double limit : {0.05, 0.049, 0.0, -1.0, std::nan("")}) {
        Outcome o;
        std::atomic<bool> started{false};
        Finish::within<int>(
            limit,
            [&](const Cancellation&) -> std::optional<int> {
                started = true;
                return 7;
            },
            record(o));
        settle();
        EXPECT_EQ(o.calls.load(), 1) << limit;
        EXPECT_FALSE(o.answer.has_value()) << limit;
        EXPECT_FALSE(started.load()) << limit;
    }
    // Just over the line the work runs.
    Outcome o;
    Finish::within<int>(0.051, [](const Cancellation&) -> std::optional<int> { return 3; }, record(o));
    settle();
    EXPECT_EQ(o.answer, 3);
}

TEST(FinishWithin, AnyAnswerTypeMovesThrough) {
    Clock::useVirtual();
    std::optional<std::string> got;
    int calls = 0;
    // `within` is a template over the answer type, and a string reaches the callback intact.
    Finish::within<std::string>(
        1.0, [](const Cancellation&) -> std::optional<std::string> { return std::string("Move the memo."); },
        [&](std::optional<std::string> a) {
            got = a;
            ++calls;
        });
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, "Move the memo.");
}

TEST(FinishWithin, BlockingFormOnAWorkerThreadIsReleasedByTheLimit) {
    Clock::useVirtual();
    std::atomic<bool> done{false};
    // Starts at 99, so an empty value afterwards can only have come from `blockingWithin`.
    std::optional<int> answer = 99;
    // Counted before the worker starts, so a rise means the worker's limit timer is now set.
    const size_t timersBefore = Finish::detail::timerQueue().pendingDelayed();
    std::thread worker([&] {
        answer = Finish::blockingWithin<int>(0.2, [](const Cancellation& c) -> std::optional<int> {
            c.sleep(1.5);
            return 1;
        });
        done = true;
    });
    // The worker blocks until time reaches the limit; only the main thread moves time, once the
    // worker's timer is set.
    while (Finish::detail::timerQueue().pendingDelayed() == timersBefore) std::this_thread::yield();
    Clock::advance(0.1);
    // Half the limit does not release the caller.
    EXPECT_FALSE(done.load());
    Clock::advance(0.1);
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(answer.has_value());
    // Drains the cancelled work the race left behind.
    settle();
}

TEST(FinishWithin, BlockingFormKeepsAnAnswerInTime) {
    std::optional<int> answer;
    std::thread worker([&] {
        // An answer inside the limit is returned as it is.
        answer = Finish::blockingWithin<int>(1.0, [](const Cancellation&) -> std::optional<int> { return 7; });
    });
    worker.join();
    EXPECT_EQ(answer, 7);
}

TEST(FinishSelftest, PassesOnTheRealClock) {
    testing::internal::CaptureStdout();
    const bool ok = Finish::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // On success the selftest prints exactly this one line.
    EXPECT_EQ(out, "PASS finish-deadline: one budget, stage allowances, answers past the limit dropped (decoys caught)\n");
}

TEST(FinishSelftest, PassesUnderTheVirtualClockToo) {
    Clock::useVirtual();
    testing::internal::CaptureStdout();
    const bool ok = Finish::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    // Settles what the selftest started under the virtual clock, so nothing carries into later
    // tests.
    settle();
}

// One selftest decoy: a pointer to one flag in `Faults` and the FAIL line it must bring out.
struct Decoy {
    const char* name;
    bool Finish::Faults::*fault;
    const char* line;
};

TEST(FinishSelftest, EachOldRuleIsCaught) {
    // The last two decoys share a line, because keeping a late answer and leaving the loser
    // running both break the same 1.5 s-at-0.2 s check.
    const Decoy cases[] = {
        {"limit whatever remains", &Finish::Faults::grantLimitWhateverRemains,
         "FAIL finish-deadline: a spent deadline skips the stage (decoy: it must not grant 4 s)\n"},
        {"untrimmed live text", &Finish::Faults::keepBlankLiveText,
         "FAIL finish-deadline: no live words keeps the second pass, which may recover them (decoy)\n"},
        {"late answer kept", &Finish::Faults::acceptLateAnswer,
         "FAIL finish-deadline: a 1.5 s answer is dropped at a 0.2 s limit\n"},
        {"loser left running", &Finish::Faults::leaveLoserRunning,
         "FAIL finish-deadline: a 1.5 s answer is dropped at a 0.2 s limit\n"},
    };
    for (const auto& c : cases) {
        Clock::useVirtual();
        // Clearing every flag first leaves exactly one flag set per case.
        Finish::faults() = {};
        Finish::faults().*c.fault = true;
        testing::internal::CaptureStdout();
        const bool ok = Finish::selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        // Flags are cleared before any assert, so a failing case cannot leave a fault on for later
        // tests.
        Finish::faults() = {};
        // Let a loser that was left running finish its sleep before the next case.
        Clock::advance(2.0);
        settle();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_NE(out.find(c.line), std::string::npos) << c.name << "\n" << out;
        // Besides its own line, a failing selftest prints a bare summary FAIL line and no PASS
        // line at all.
        EXPECT_NE(out.find("FAIL finish-deadline\n"), std::string::npos) << c.name;
        EXPECT_EQ(out.find("PASS "), std::string::npos) << c.name;
        // Each case ends on the real clock; the next case switches back to virtual at its top.
        Clock::useReal();
    }
}

TEST(FinishSelftest, LateAnswerKeptAlsoHoldsTheCallerPastTheLimit) {
    // The flag is set before the switch to the virtual clock. The line checked reports the caller
    // being held for the work's full 1.5 s.
    Finish::faults().acceptLateAnswer = true;
    Clock::useVirtual();
    testing::internal::CaptureStdout();
    Finish::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    Finish::faults() = {};
    // Settles after the flag is cleared, so the held work is drained.
    settle();
    EXPECT_NE(out.find("FAIL finish-deadline: the caller is released at the limit, not when the work ends (took 1.5"),
              std::string::npos)
        << out;
}

}  // namespace
