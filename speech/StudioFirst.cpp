/*
 * Runs the server's side of a take's race at key-up and lets the session read its answer in
 * bounded ways. start() checks the preferences and the sample count, then a detached task waits
 * `drain` seconds. It tries to finish a stream of stretches, and otherwise encodes the whole take
 * as FLAC for RazodiZedurid::shared().hear, settling a shared Race once with a reply or nothing.
 * answer() and ahead() read that Race through a Slot whose FirstAnswer lets only the first
 * claimant win, and result() waits with no limit. A process-wide memory of recent answer times
 * turns the short wait off while the server has been slow.
 */
#include "speech/StudioFirst.h"

#include "speech/HeardText.h"
#include "core/FirstAnswer.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "platform/CaseReset.h"
#include "platform/Clock.h"
#include "platform/Task.h"
#include "speech/CloudSpeechChoice.h"
#include "speech/CloudSpeechEncoders.h"
#include "speech/CloudSpeechRequest.h"
#include "speech/Hint.h"
#include "speech/RazodiZedurid.h"
#include "speech/Refiner.h"
#include "speech/StudioStream.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>

namespace murmelo {

namespace {

std::string trimmed(std::string_view s) { return heard_text::trim(s); }

// Recent answer times, each divided by its take's typeWait budget, so a ratio above 1 means the
// answer came after the wait would have ended; note() keeps at most recentKeep of them.
struct Recent {
    std::mutex lock;
    std::deque<double> ratios;  // oldest first
};

// Allocated once and never deleted, so tasks still running late can reach it; the CaseReset hook
// clears the deque under the same lock that note() uses.
Recent& recent() {
    // Test cases that share a process each start with no memory of the answers before them.
    static Recent* r = [] {
        auto* made = new Recent;
        platform::CaseReset::add([made] {
            std::lock_guard<std::mutex> hold(made->lock);
            made->ratios.clear();
        });
        return made;
    }();
    return *r;
}

// A wait of 5 ms or less counts as none: answer() and ahead() return nothing without starting a
// task.
constexpr double kNoWait = 0.005;

}  // namespace

// The race's answer, settled once by its task; any number of readers wait for it.
struct StudioFirst::Race {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::optional<RefinerReply> reply;
    std::atomic<bool> cancelled{false};

    // Only the first settle counts, so a later one with nothing cannot replace a reply. Waiters
    // are woken after the lock is released, on the condition variable and through platform::Clock.
    void settle(std::optional<RefinerReply> r) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (done) return;
            done = true;
            reply = std::move(r);
        }
        cv.notify_all();
        platform::Clock::notifyWaiters();
    }
    // Blocks with no deadline until settle has run; the settled answer may be nothing.
    std::optional<RefinerReply> wait() {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait(hold, [this] { return done; });
        return reply;
    }
};

namespace {

// One bounded wait: contenders offer an outcome, the first claim wins, the waiter reads it once.
template <class T>
struct Slot {
    // The value is written only by the contender whose claim succeeds, so it changes at most once.
    FirstAnswer once;
    std::mutex lock;
    std::condition_variable cv;
    std::optional<T> value;
    bool offer(T v) {
        if (!once.claim()) return false;
        {
            std::lock_guard<std::mutex> hold(lock);
            value = std::move(v);
        }
        cv.notify_all();
        platform::Clock::notifyWaiters();
        return true;
    }
    // Waits until a contender claims or the deadline passes, when the timer claims with `timeout`.
    T await(double seconds, T timeout) {
        std::unique_lock<std::mutex> hold(lock);
        platform::Clock::waitUntil(hold, cv, platform::Clock::monotonic() + seconds, [this] { return value.has_value(); });
        if (value) return *value;
        // The deadline passed with no value, so the timer tries to claim. If it loses, a contender
        // has claimed but not yet stored its value, and the wait goes on without a deadline until
        // that store lands.
        hold.unlock();
        if (once.claim()) return timeout;
        hold.lock();
        cv.wait(hold, [this] { return value.has_value(); });
        return *value;
    }
};

}  // namespace

StudioFirst::~StudioFirst() = default;

// Budget steps by take length, with each bound going to the longer row: typeWait(4.99) is 0.45,
// typeWait(5) is 0.65, and a 12 s take gets 0.65.
double StudioFirst::typeWait(double s) { return s < 5 ? 0.45 : s < 15 ? 0.65 : s < 30 ? 0.85 : s < 60 ? 0.95 : 1.1; }

// Adds 0.03 s for each second past 30: for 90 s that is 1.1 + 1.0 + 0.03 × 60 = 3.9, and for 2 s
// it is 0.45 + 1.0 = 1.45.
double StudioFirst::lateLimit(double s) { return typeWait(s) + lateGrace + 0.03 * std::max(0.0, s - 30); }

// Takes up to and including 45 s go to whisper; longer ones go to nemotron.
std::string StudioFirst::hearer(double audioSeconds) { return audioSeconds <= whisperUpTo ? whisper : nemotron; }

// Only these four names and any name starting with "two_hearers_" count as judged; any other
// refusal, such as "http-503", does not.
bool StudioFirst::judged(const std::optional<std::string>& refusal) {
    if (!refusal) return false;
    const auto& r = *refusal;
    return r == "overlap" || r == "empty" || r == "length" || r.starts_with("two_hearers_");
}

// A judged refusal settles unless it concerns length. It then settles when this Mac's words are
// not blank, or, with blank words, only for two_hearers_empty. For example, ("two_hearers_empty",
// "  ") settles, but ("two_hearers_overlap", "") does not.
bool StudioFirst::settles(const std::optional<std::string>& refusal, const std::string& apple) {
    if (!refusal || !judged(refusal)) return false;
    if (*refusal == "length" || *refusal == "two_hearers_length") return false;
    if (!trimmed(apple).empty()) return true;
    return *refusal == "two_hearers_empty";
}

// For example, 0.9 s on a 2 s take stores 0.9 / 0.45 = 2.0; the oldest ratios drop off once more
// than recentKeep are held.
void StudioFirst::note(double seconds, double audioSeconds) {
    auto& r = recent();
    std::lock_guard<std::mutex> hold(r.lock);
    r.ratios.push_back(seconds / typeWait(audioSeconds));
    while (r.ratios.size() > recentKeep) r.ratios.pop_front();
}

// Nothing until three ratios exist. With an even count, index size/2 picks the higher of the two
// middle values.
std::optional<double> StudioFirst::recentMedian() {
    auto& r = recent();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.ratios.size() < 3) return std::nullopt;
    std::vector<double> sorted(r.ratios.begin(), r.ratios.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

void StudioFirst::resetRecent() {
    auto& r = recent();
    std::lock_guard<std::mutex> hold(r.lock);
    r.ratios.clear();
}

// A median above 1 means answers have lately come after the wait, so none is offered. Otherwise it
// returns what is left of the budget: 0.2 s after key-up on a 2 s take leaves 0.25.
double StudioFirst::waitLeft(double sinceKeyUp, double audioSeconds) {
    const auto median = recentMedian();
    if (median && *median > 1) return 0;
    return std::max(typeWait(audioSeconds) - sinceKeyUp, 0.0);
}

// Never deleted, so it stays valid at exit. While it returns false, answer() waits only within its
// limit; replaced by one that returns true, answer() waits through result() with no limit.
std::function<bool()>& StudioFirst::lateHolds() {
    static auto* rule = new std::function<bool()>([] { return false; });
    return *rule;
}

std::shared_ptr<StudioFirst> StudioFirst::start(Samples samples, size_t count, const std::string& heard,
                                                std::vector<std::string> vocabulary,
                                                std::shared_ptr<StudioStream> stream) {
    // Nothing when the accuracy pass is off, the server cannot hear, or the take has under 4000
    // samples, which is 0.25 s at 16 kHz.
    if (!Prefs::accuracyPass() || !CloudSpeech::studioAvailable() || count < minSamples) return nullptr;
    auto first = std::shared_ptr<StudioFirst>(new StudioFirst);
    first->began_ = platform::Clock::now();
    // Samples are taken at 16 kHz: 32000 samples make a 2 s take.
    first->audioSeconds_ = static_cast<double>(count) / 16000.0;
    first->heard_ = trimmed(heard);
    first->trace_ = std::make_shared<HearTrace>();
    first->race_ = std::make_shared<Race>();
    const double limit = CloudSpeech::timeout(first->audioSeconds_);
    // The task captures the race and the trace, not the StudioFirst, so the task can still settle
    // them after the object is gone.
    platform::Task::detached([race = first->race_, trace = first->trace_, samples = std::move(samples),
                              words = first->heard_, vocabulary = std::move(vocabulary), stream = std::move(stream),
                              secs = first->audioSeconds_, limit] {
        const double t0 = platform::Clock::monotonic();
        // t0 is read before the drain, so every time that is noted includes it.
        platform::Clock::sleep(drain);
        // A race called off while it drained sends nothing: the take is gone, and sending it would ask
        // the server to keep it.
        if (race->cancelled) return race->settle(std::nullopt);
        // The stream is used only once it has sent a stretch; if its finish gives nothing, the
        // task falls through and hears the whole take, reading the samples again.
        if (stream && stream->streamed()) {
            const auto all = samples ? samples() : std::vector<float>{};
            if (auto text = stream->finish(words, all)) {
                const double took = platform::Clock::monotonic() - t0;
                note(took, secs);
                Stats::record("studiofirst.heard");
                Stats::record("studiofirst.streamed");
                return race->settle(RefinerReply{*text, took, nemotronLabel, false});
            }
            Stats::record("studiofirst.stream.failed");
        }
        const auto all = samples ? samples() : std::vector<float>{};
        const auto flac = CloudSpeech::flac16(all);
        // A take that cannot be encoded settles with nothing and adds no time to the memory.
        if (!flac) return race->settle(std::nullopt);
        const auto got = RazodiZedurid::shared().hear(*flac, words, vocabulary, limit, hearer(secs), false, false,
                                                      trace.get());
        if (got) {
            const double took = platform::Clock::monotonic() - t0;
            note(took, secs);
            Stats::record("studiofirst.heard");
            // Any hearer other than nemotron, including none reported, gets the Whisper label.
            const bool byNemotron = got->hearer && *got->hearer == nemotron;
            return race->settle(RefinerReply{got->text, took, byNemotron ? nemotronLabel : whisperLabel, false});
        }
        // A judged refusal leaves the memory alone. Any other miss counts as a 9 s answer, which
        // on a 2 s take is a ratio of 20, pushing the median toward switching the wait off.
        if (judged(trace->refusal())) {
            Stats::record("studiofirst.declined");
        } else {
            Stats::record("studiofirst.missed");
            note(missSeconds, secs);
        }
        race->settle(std::nullopt);
    });
    Stats::record("studiofirst.started");
    return first;
}

// The race goes on after this returns. If the deadline wins, the helper task's later offer loses
// the claim and is dropped.
std::optional<RefinerReply> StudioFirst::answer(double seconds) {
    if (seconds <= kNoWait) return std::nullopt;
    if (lateHolds()()) return result();
    using Outcome = std::optional<RefinerReply>;
    auto slot = std::make_shared<Slot<Outcome>>();
    // The helper task blocks on the race with no limit; the shared slot keeps it valid after
    // answer() has returned.
    platform::Task::detached([slot, race = race_] { slot->offer(race->wait()); });
    return slot->await(seconds, std::nullopt);
}

std::optional<std::pair<std::string, RefinerReply>> StudioFirst::ahead(std::shared_future<std::string> stop,
                                                                       double limit,
                                                                       const std::vector<std::string>& vocabulary,
                                                                       const std::function<bool()>& clear) {
    if (limit <= kNoWait) return std::nullopt;
    // A stop that is not valid, or has already finished, gives nothing without waiting.
    if (!stop.valid() || stop.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return std::nullopt;
    using Outcome = std::optional<RefinerReply>;
    auto slot = std::make_shared<Slot<Outcome>>();
    platform::Task::detached([slot, race = race_] {
        if (auto reply = race->wait()) slot->offer(std::move(reply));  // only a reply claims
    });
    // The stop finishing claims the slot with nothing, which ends the wait as soon as this Mac's
    // own words are done.
    platform::Task::detached([slot, stop] {
        stop.wait();
        slot->offer(std::nullopt);
    });
    const auto reply = slot->await(limit, std::nullopt);
    // Even a reply that arrives in time is used only when this Mac heard words and `clear` is
    // given and returns true. Only a use verdict from Refiner::judge returns the judged text,
    // paired with the raw reply.
    if (!reply || heard_.empty() || !clear || !clear()) return std::nullopt;
    const std::string prompt = Hint::build(vocabulary, heard_, 150);
    const auto verdict = Refiner::judge(heard_, reply->text, prompt, audioSeconds_);
    if (verdict.kind != RefinerVerdict::Kind::use) return std::nullopt;
    return std::make_pair(verdict.text, *reply);
}

std::optional<RefinerReply> StudioFirst::result() { return race_->wait(); }

// Only the check after the drain reads this flag; a task already past it still sends the take and
// settles.
void StudioFirst::cancel() { race_->cancelled = true; }

bool StudioFirst::selftest(const std::function<void(const std::function<void()>&)>& blocking) {
    bool all = true;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) {
            std::cout << "FAIL studiofirst/" << name << "\n";
            all = false;
        }
    };
    auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    check("budget-rows", near(typeWait(4.99), 0.45) && near(typeWait(5), 0.65) && near(typeWait(15), 0.85) &&
                             near(typeWait(30), 0.95) && near(typeWait(60), 1.1));
    check("late-limit-grows-past-thirty", near(lateLimit(90), 3.9) && near(lateLimit(2), 1.45));
    check("settles-a-judgement", settles("overlap", "Send it.") && settles("two_hearers_overlap", "Send it."));
    check("a-failure-never-settles", !settles("http-503", "Send it.") && !settles("hearer", "Send it."));
    check("length-goes-on", !settles("length", "Twelve words"));
    check("nothing-anywhere-settles", settles("two_hearers_empty", "  ") && !settles("two_hearers_overlap", ""));

    // The memory: fewer than three answers leave the wait; slow ones take it away.
    resetRecent();
    check("no-memory-waits", near(waitLeft(0, 2), 0.45));
    for (double s : {0.9, 1.2, 0.8}) note(s, 2);
    check("slow-answers-stop-the-wait", waitLeft(0, 2) == 0);
    resetRecent();

    // A scripted race: answered at once, or after `delay` seconds of the clock.
    auto race = [](double delay) {
        // Builds a StudioFirst without start(), so none of the preference, availability or sample
        // checks apply.
        auto first = std::shared_ptr<StudioFirst>(new StudioFirst);
        first->audioSeconds_ = 2;
        first->heard_ = "hello there";
        first->trace_ = std::make_shared<HearTrace>();
        first->race_ = std::make_shared<Race>();
        platform::Task::detached([r = first->race_, delay] {
            if (delay > 0) platform::Clock::sleep(delay);
            r->settle(RefinerReply{"Hello there.", delay, whisperLabel, false});
        });
        return first;
    };
    auto run = [&](const std::function<void()>& body) {
        if (blocking) {
            blocking(body);
        } else {
            body();
        }
    };
    std::optional<RefinerReply> ready, late;
    auto now = race(0);
    auto slow = race(0.6);
    run([&] {
        ready = now->answer(0.4);
        late = slow->answer(0.2);
    });
    check("a-ready-answer-is-typed", ready && ready->text == "Hello there.");
    // The slow race settles after 0.6 s while answer waits only 0.2 s, so it must return nothing.
    check("a-late-answer-never-holds-the-text (decoy: waiting for it)", !late);
    std::optional<RefinerReply> after;
    run([&] { after = slow->result(); });
    check("the-late-answer-still-comes", after.has_value());
    // 0.005 is not above kNoWait, so even a race that has already settled gives nothing.
    check("no-wait-for-a-tiny-limit", !now->answer(0.005));

    std::cout << (all ? "PASS studiofirst: the Studio's answer inside the wait is typed once, a late one never holds "
                        "the text"
                      : "FAIL studiofirst")
              << "\n";
    return all;
}

}  // namespace murmelo
