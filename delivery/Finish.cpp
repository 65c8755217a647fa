/*
 * Sets up the process-wide pieces behind the finish deadline and checks them in a self-test. These
 * are a shared Faults switchboard, the serial timer queue every `within` race runs on, hooks for
 * stepping a virtual clock, and the rule that decides when a short take types its live words at
 * once. `FinishDeadline::allowance` and the race seams read `faults()` on every call, so a test
 * must set its flags before the call it means to change. The self-test covers stage allowances,
 * instant typing, and three `blockingWithin` races: one too late, one in time, and one with no
 * time at all.
 */
#include "delivery/Finish.h"

#include "delivery/FinishDeadline.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo::Finish {

// A function-local static, built on first use and shared by every caller in the process; all four
// flags start false.
Faults& faults() {
    static Faults f;
    return f;
}

namespace detail {
platform::SerialQueue& timerQueue() {
    // The clock's own registry is made first, so it outlives the queue at exit.
    static const bool ready = [] {
        platform::Clock::monotonic();
        return true;
    }();
    (void)ready;
    // Built after the clock above, so at exit it is destroyed before the clock's registry. Every
    // race in the process shares this one queue.
    static platform::SerialQueue q(timerQueueLabel);
    return q;
}

// Thin forwards, so the self-test can drive the virtual clock without reaching into the platform's
// detail namespace.
bool mustTurnClock() { return platform::within_detail::mustTurnClock(); }

void stepClock() { platform::within_detail::stepClock(); }
}  // namespace detail

bool typesInstantly(bool enabled, std::optional<double> audioSeconds, std::string_view liveText) {
    if (!enabled) return false;
    // Written as `!(x > 0)` rather than `x <= 0` so a NaN duration is rejected too. Missing or
    // zero audio never types at once.
    if (!audioSeconds || !(*audioSeconds > 0)) return false;
    // With the keepBlankLiveText fault on, "  " stays non-empty and would wrongly pass the test on
    // the next line. Normally it trims to "" and the take keeps its second pass.
    const std::string words = faults().keepBlankLiveText ? std::string(liveText) : unicode_text::trimWhitespace(liveText);
    return *audioSeconds < instantShortSeconds && !words.empty();
}

namespace {
// A double in its shortest exact decimal form ("0.2013", "1.5").
std::string decimal(double v) {
    char buf[64];
    // `to_chars` without a precision writes the shortest text that round-trips, so 0.2013 prints
    // as "0.2013", not "0.201300".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // If the buffer is somehow too small, fall back to `to_string`'s fixed six decimals rather
    // than fail.
    if (ec != std::errc()) return std::to_string(v);
    std::string s(buf, end);
    // A whole number comes out as "2", so ".0" is added. Text holding 'e' (exponent) or 'n' (inf,
    // nan) is left alone.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// What the late worker reports once it stops: whether its sleep was cut short by the limit.
struct LateWork {
    // Held through a shared_ptr by both the test and the work, because the work keeps running
    // after `blockingWithin` has returned. Every field is read and written only under this mutex.
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    bool cutShort = false;
};
}  // namespace

bool selftest() {
    std::vector<std::string> failed;
    const auto check = [&](bool ok, const std::string& line) {
        if (!ok) failed.push_back(line);
    };

    // Stage allowances.
    const FinishDeadline fresh(2.0);
    check(fresh.allowance(1.5) == 1.5, "a fresh deadline grants the stage its own limit");
    // Remaining is about 2.0 s, less the 0.4 s reserve, giving about 1.6, which is under the 9.0
    // limit. The 0.05 tolerance covers time spent since construction.
    check(std::fabs(fresh.allowance(9.0, 0.4) - 1.6) <= 0.05, "never past the deadline minus the reserve");
    const FinishDeadline spent(2.0, platform::Clock::now() - 1.95);
    // Started 1.95 s into a 2.0 s budget, about 0.05 s remains, which is under the 0.15 floor, so
    // the answer is 0. The grantLimitWhateverRemains fault would return 4.
    check(spent.allowance(4.0) == 0, "a spent deadline skips the stage (decoy: it must not grant 4 s)");

    // Instant typing of short takes.
    check(typesInstantly(true, 4.2, "Move the board memo to Thursday."), "a short dictation types at once when on");
    // 11.9 is under `instantShortSeconds` (12), so the strict `<` still types at once.
    check(typesInstantly(true, 11.9, "Move the board memo to Thursday."), "just under 12 s types at once");
    check(!typesInstantly(true, 4.2, "  "), "no live words keeps the second pass, which may recover them (decoy)");

    // A late answer: the work would answer 1 after 1.5 s; the limit is 0.2 s.
    auto late = std::make_shared<LateWork>();
    const double began = platform::Clock::monotonic();
    const auto lateAnswer = blockingWithin<int>(0.2, [late](const platform::Cancellation& cancel) -> std::optional<int> {
        // `sleep` returns false when the cancellation cut it short, so `cutShort` is true only if
        // the timer actually called the work off.
        const bool slept = cancel.sleep(1.5);
        std::lock_guard<std::mutex> g(late->mutex);
        late->ended = true;
        late->cutShort = !slept;
        late->cv.notify_all();
        return 1;
    });
    const double took = platform::Clock::monotonic() - began;
    bool cancelledAtLimit = false;
    {
        // The losing work must stop soon after the limit, well before its own 1.5 s.
        const double until = platform::Clock::monotonic() + 0.5;
        std::unique_lock<std::mutex> lk(late->mutex);
        // Gives the work up to 0.5 s after the caller was released to report that it stopped.
        while (!late->ended && platform::Clock::monotonic() < until) {
            // On the main thread under the virtual clock, time does not pass on its own. The loop
            // waits briefly in real time, then releases the mutex while it steps the clock, so the
            // woken work can record its result.
            if (detail::mustTurnClock()) {
                late->cv.wait_for(lk, std::chrono::milliseconds(2));
                lk.unlock();
                detail::stepClock();
                lk.lock();
            } else {
                platform::Clock::waitUntil(lk, late->cv, until, [&] { return late->ended; });
            }
        }
        // Both flags are needed. A work left running (the leaveLoserRunning fault) would not have
        // ended within 0.5 s, or would report an uncut sleep.
        cancelledAtLimit = late->ended && late->cutShort;
    }
    check(!lateAnswer && cancelledAtLimit, "a 1.5 s answer is dropped at a 0.2 s limit");
    // A 0.2 s limit plus slack. Under the acceptLateAnswer fault the caller would wait the full
    // 1.5 s.
    check(took < 0.45, "the caller is released at the limit, not when the work ends (took " + decimal(took) + ")");

    const auto inTime = blockingWithin<int>(1.0, [](const platform::Cancellation&) -> std::optional<int> { return 7; });
    check(inTime == 7, "an answer inside the limit is kept");

    auto started = std::make_shared<std::atomic<bool>>(false);
    // A limit of 0 is at or under `noStartLimit`, so the work must never run. The flag is atomic
    // because, if it did run, it would run on another thread.
    const auto noTime = blockingWithin<int>(0.0, [started](const platform::Cancellation&) -> std::optional<int> {
        started->store(true);
        return 7;
    });
    check(!noTime && !started->load(), "no time means no answer, without starting the work");

    for (const auto& f : failed) std::cout << "FAIL finish-deadline: " << f << "\n";
    if (failed.empty())
        std::cout << "PASS finish-deadline: one budget, stage allowances, answers past the limit dropped (decoys caught)\n";
    else
        std::cout << "FAIL finish-deadline\n";
    return failed.empty();
}

}  // namespace murmelo::Finish
