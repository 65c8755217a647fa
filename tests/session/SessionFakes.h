#pragma once
// Scripted stand-ins for the services the session calls through SessionHooks: each answers scripted
// text after a scripted delay on the virtual clock, answers nothing, never answers, or throws, and
// records its calls with their limits. Usage events are collected in order.
#include "tests/support/MainLoopWait.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "session/SessionHooks.h"
#include "session/SessionWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace murmelo::test {

struct Script {
    enum class Kind { answer, nothing, never, throws } kind = Kind::nothing;
    std::string text;
    double delay = 0;
    std::string by = "Whisper";
    bool onMac = true;
    static Script answer(std::string t, double delay = 0.1, std::string by = "Whisper", bool onMac = true) {
        return {Kind::answer, std::move(t), delay, std::move(by), onMac};
    }
    static Script nothing(double delay = 0.1) { return {Kind::nothing, {}, delay, {}, true}; }
    static Script never() { return {Kind::never, {}, 0, {}, true}; }
    static Script throws() { return {Kind::throws, {}, 0, {}, true}; }
};

struct Call {
    std::string hook;
    double limit;       // the timeout it was given
    double at;          // seconds after the fakes were installed
    std::string input;  // the text it was asked about
};

class Fakes {
public:
    Fakes() {
        start_ = platform::Clock::now();
        SessionHooks::reset();
        SessionHooks::record = [this](std::string_view id, double seconds, int64_t characters) {
            std::lock_guard<std::mutex> g(lock_);
            events_.emplace_back(id);
            eventSeconds_[std::string(id)] = seconds;
            eventCharacters_[std::string(id)] = characters;
        };
        SessionHooks::refine = [this](const Samples&, const std::string& prompt, const std::string&, double timeout,
                                      const Cancel& c) { return hear("refine", prompt, timeout, c); };
        SessionHooks::earlyFinish = [this](const Samples&, const std::string& prompt, double timeout, const Cancel& c) {
            return hear("early", prompt, timeout, c);
        };
        SessionHooks::cloudTranscribe = [this](const Samples&, const std::string& prompt, const std::string&,
                                               double timeout, const std::string&, const Words&, const Cancel& c) {
            return hear("cloud", prompt, timeout, c);
        };
        SessionHooks::nameCheckTranscribe = [this](const Samples&, const std::string& heard, const Words&,
                                                   double timeout, const Cancel& c) {
            return hear("namecheck", heard, timeout, c);
        };
        SessionHooks::judge = [this](const std::string& live, const std::string& second, const std::string&, double) {
            record({"judge", 0, now(), second});
            if (judgeKeeps) return HearingVerdict{false, "kept"};
            (void)live;
            return HearingVerdict{true, second};
        };
        SessionHooks::serverGaveUp = [this] { note("gaveUp"); };
        SessionHooks::localPolish = [this](const std::string& t, const Words&, double timeout, const Cancel& c) {
            return pass("local", t, timeout, c);
        };
        SessionHooks::polishClean = [this](const std::string& t, double timeout, const Cancel& c) {
            return pass("polish", t, timeout, c);
        };
        SessionHooks::tidyClean = [this](const std::string& t, const Words&, double timeout, const Cancel& c) {
            return pass("tidy", t, timeout, c);
        };
        SessionHooks::rewrite = [this](const std::string& t, const Words&, double timeout, const Cancel& c) {
            return pass("rewrite", t, timeout, c);
        };
        SessionHooks::seats = [this](const std::string& t, CleanupLevel, const Words&, double limit, const Cancel& c) {
            const auto s = script("seats");
            record({"seats", limit, now(), t});
            if (!c.sleep(s.delay)) return SeatsOutcome{SeatsOutcome::Kind::late, {}};
            if (s.kind == Script::Kind::never) c.sleep(1e6);
            if (s.kind == Script::Kind::throws) throw std::runtime_error("seats");
            return seatsOutcome;
        };
        SessionHooks::currentTake = [this] { return currentTake; };
        SessionHooks::tidyRulesOn = [this] { return tidyRulesOn; };
    }
    // Every called-off call must have returned before the hooks that point here go away.
    ~Fakes() {
        platform::Task::waitAll();
        SessionHooks::reset();
    }

    void set(const std::string& hook, Script s) {
        std::lock_guard<std::mutex> g(lock_);
        scripts_[hook] = std::move(s);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> g(lock_);
        return events_;
    }
    double eventSeconds(const std::string& id) {
        std::lock_guard<std::mutex> g(lock_);
        return eventSeconds_.at(id);
    }
    int64_t eventCharacters(const std::string& id) {
        std::lock_guard<std::mutex> g(lock_);
        return eventCharacters_.at(id);
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> g(lock_);
        return calls_;
    }
    std::vector<std::string> callNames() {
        std::vector<std::string> out;
        for (const auto& c : calls()) out.push_back(c.hook);
        return out;
    }
    // The calls that were called off; a called-off call notices on its own thread, so this waits
    // (in real time, briefly) for `atLeast` of them.
    std::vector<std::string> cancelled(size_t atLeast = 0) {
        for (int i = 0; i < 20000; ++i) {
            {
                std::lock_guard<std::mutex> g(lock_);
                if (cancelled_.size() >= atLeast) return cancelled_;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::lock_guard<std::mutex> g(lock_);
        return cancelled_;
    }
    const Call* find(const std::string& hook) {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& c : calls_)
            if (c.hook == hook) return &c;
        return nullptr;
    }
    double now() const { return platform::Clock::now() - start_; }

    // The hearing server's answer to the race of key-up (scripted as "server").
    Maybe<HearingReply> serverResult(const Cancel& c) { return hear("server", {}, 0, c); }
    std::atomic<bool> serverCancelled{false};
    bool judgeKeeps = false;
    int currentTake = 1;
    bool tidyRulesOn = false;
    SeatsOutcome seatsOutcome{SeatsOutcome::Kind::applied, "polished by seats"};

private:
    Script script(const std::string& hook) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = scripts_.find(hook);
        return it == scripts_.end() ? Script::nothing(0) : it->second;
    }
    void record(Call c) {
        std::lock_guard<std::mutex> g(lock_);
        calls_.push_back(std::move(c));
    }
    void note(const std::string& what) { record({what, 0, now(), {}}); }
    // Waits its delay on the virtual clock; a call that is called off first answers nothing.
    bool wait(const std::string& hook, const Script& s, const Cancel& c) {
        if (s.kind == Script::Kind::throws) throw std::runtime_error(hook);
        const double delay = s.kind == Script::Kind::never ? 1e6 : s.delay;
        if (!c.sleep(delay)) {
            std::lock_guard<std::mutex> g(lock_);
            cancelled_.push_back(hook);
            return false;
        }
        return true;
    }
    Maybe<HearingReply> hear(const std::string& hook, const std::string& input, double timeout, const Cancel& c) {
        const auto s = script(hook);
        record({hook, timeout, now(), input});
        if (!wait(hook, s, c) || s.kind != Script::Kind::answer) return std::nullopt;
        return HearingReply{s.text, s.delay, s.by, s.onMac};
    }
    Maybe<std::string> pass(const std::string& hook, const std::string& input, double timeout, const Cancel& c) {
        const auto s = script(hook);
        record({hook, timeout, now(), input});
        if (!wait(hook, s, c) || s.kind != Script::Kind::answer) return std::nullopt;
        return s.text;
    }

    double start_;
    std::mutex lock_;
    std::map<std::string, Script> scripts_;
    std::vector<std::string> events_;
    std::map<std::string, double> eventSeconds_;
    std::map<std::string, int64_t> eventCharacters_;
    std::vector<Call> calls_;
    std::vector<std::string> cancelled_;
};

// Moves the virtual clock in small steps, letting every piece of work reach its next wait and every
// answer reach the main loop between steps, until `finished` holds. The clock moves only once the work
// is quiet; the real-time bound on that wait (however busy the machine) only keeps a fault from hanging.
inline void drive(const std::function<bool()>& finished, double atMost = 30) {
    const double until = platform::Clock::monotonic() + atMost;
    for (;;) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            platform::RunLoop::main().drainPosted();
            if (SessionWork::quiet()) break;
            std::this_thread::yield();
        }
        platform::RunLoop::main().drainPosted();
        if (finished()) return;
        ASSERT_LT(platform::Clock::monotonic(), until) << "the stage never finished";
        platform::Clock::advance(0.005);
        platform::SerialQueue::drainAll();
    }
}

// Turns the main loop with virtual time standing still until `done` holds (work of another thread
// reaching a point); false after `seconds` of real time, only to report the wait that failed.
inline bool turnUntil(const std::function<bool()>& done, double seconds = 20) {
    return drainUntil(done, seconds);
}

}  // namespace murmelo::test
