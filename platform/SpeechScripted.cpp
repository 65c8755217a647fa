/*
 * Serves a speech backend whose behaviour comes from takes written by the test, all held in one
 * process-wide State, and records what callers did to it. ScriptedBackend::begin records the
 * options, takes the next queued take (or a copy of the every-take) and starts a
 * ScriptedRecognition. That recognition's detached thread releases the live steps into the sink on
 * the Clock, and is registered in `driving` while it runs. finish() waits for those live steps,
 * then for the finalize delay, then sends the steps held for finalize; cancel() wakes every wait.
 * Each setter and observer locks State's mutex for its one read or write.
 */
#include "platform/SpeechScripted.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace platform::Speech::Scripted {
namespace {

// Every field is read and written under `m`. install() resets all of them except `driving`, so
// recognitions still running from an earlier test keep counting in settled().
struct State {
    std::mutex m;
    std::deque<Take> takes;
    std::optional<Take> every;
    std::shared_ptr<const AudioFormat> best = AudioFormat::standard(16000, 1);
    std::vector<std::string> installed{"en-US"}, supported{"en-US"};
    bool installationRequest = false;
    bool recognizerAvailable = true;
    std::optional<DomainError> inventoryError, downloadError;
    std::vector<std::vector<std::string>> contexts;
    std::vector<uint32_t> fed;
    std::vector<ModuleOptions> begun;
    int finishes = 0;
    int ends = 0;
    // The recognitions whose live steps are still being released, with the thread releasing them once
    // it has started: what `settled` looks at.
    std::map<const void*, std::optional<std::thread::id>> driving;
};

// Made once and never destroyed: a scripted recognition may still be feeding or ending on its own
// thread while the process exits.
State& st() {
    static auto* s = new State;
    return *s;
}

// Counted once the end has been handed on, so whoever sees the count can flush what it started.
void countEnd() {
    std::lock_guard<std::mutex> g(st().m);
    ++st().ends;
}

// A cancellation step becomes CancellationError. Any other step becomes a DomainError with the
// step's own domain, code and text, so Step::error keeps the struct's default domain.
std::exception_ptr errorOf(const Step& s) {
    if (s.kind == Step::Kind::cancellation) return std::make_exception_ptr(CancellationError());
    return std::make_exception_ptr(DomainError(s.errorDomain, s.errorCode, s.errorText));
}

class ScriptedRecognition : public Recognition, public std::enable_shared_from_this<ScriptedRecognition> {
public:
    ScriptedRecognition(Take take, Sink sink) : take_(std::move(take)), sink_(std::move(sink)) {}

    // The entry is made with no thread before the detached task starts, so settled() reports false
    // until the thread records its id. The captured `self` keeps the recognition alive while
    // drive() runs, and Done erases the entry when the task's body leaves scope.
    void run() {
        auto self = shared_from_this();
        {
            std::lock_guard<std::mutex> g(st().m);
            st().driving[this] = std::nullopt;
        }
        Task::detached([self] {
            {
                std::lock_guard<std::mutex> g(st().m);
                st().driving[self.get()] = std::this_thread::get_id();
            }
            struct Done {
                const void* recognition;
                ~Done() {
                    std::lock_guard<std::mutex> g(st().m);
                    st().driving.erase(recognition);
                }
            } done{self.get()};
            self->drive();
        });
    }

    // contextError is thrown before anything is recorded, so a failed setContext leaves contexts()
    // unchanged.
    void setContext(const std::vector<std::string>& strings) override {
        if (take_.contextError) throw *take_.contextError;
        std::lock_guard<std::mutex> g(st().m);
        st().contexts.push_back(strings);
    }
    // Only the frame length is kept; the audio itself is never examined.
    void feed(const PCMBuffer& buffer) override {
        std::lock_guard<std::mutex> g(st().m);
        st().fed.push_back(buffer.frameLength());
    }
    // finishes is counted on entry, before any wait, so a finish later cut short by cancel() still
    // counts. Example: live steps ending at t=3 and finalizeSeconds 2, with finish() called at
    // t=1, send the atFinalize steps at t=5; called at t=4 instead, they are sent at t=6.
    void finish() override {
        {
            std::lock_guard<std::mutex> g(st().m);
            ++st().finishes;
        }
        std::unique_lock<std::mutex> lk(m_);
        // The live steps go first; then the finalize's own time; then what it was holding back.
        cv_.wait(lk, [&] { return liveDone_ || cancelled_; });
        if (cancelled_) return;
        Clock::waitUntil(lk, cv_, Clock::monotonic() + take_.finalizeSeconds, [&] { return cancelled_; });
        // When a live error already ended the recognition, no finalize step is sent. The first
        // non-result finalize step ends it, and the steps after it are dropped.
        if (cancelled_ || ended_) return;
        for (const auto& s : take_.steps) {
            if (!s.atFinalize) continue;
            if (s.kind != Step::Kind::result) {
                ended_ = true;
                lk.unlock();
                // m_ is released before end(), so a cancel() reached from the sink on this thread
                // does not block on it.
                sink_.end(errorOf(s));
                countEnd();
                return;
            }
            sink_.result(s.result);
        }
    }
    // Notifies cv_ and Clock's waiters, so a pending waitUntil in drive() or finish() rechecks
    // cancelled_ and returns.
    void cancel() override {
        std::lock_guard<std::mutex> g(m_);
        cancelled_ = true;
        cv_.notify_all();
        Clock::notifyWaiters();
    }

private:
    // Releases the non-finalize steps in order, each one `after` seconds past the point the loop
    // reached it. Example: steps with after 0.5 and 1.0 go out about 0.5 s and 1.5 s after the
    // thread starts. Cancellation stops the loop even for a step with no wait, and liveDone_ is
    // set on every exit so finish() can go on.
    void drive() {
        std::unique_lock<std::mutex> lk(m_);
        for (const auto& s : take_.steps) {
            if (s.atFinalize) continue;
            if (s.after > 0) Clock::waitUntil(lk, cv_, Clock::monotonic() + s.after, [&] { return cancelled_; });
            if (cancelled_ || ended_) break;
            // An error or cancellation step ends the recognition, and ends is counted only after
            // end() has returned.
            if (s.kind != Step::Kind::result) {
                ended_ = true;
                sink_.end(errorOf(s));
                countEnd();
                break;
            }
            sink_.result(s.result);
        }
        liveDone_ = true;
        cv_.notify_all();
    }

    Take take_;
    Sink sink_;
    std::mutex m_;
    std::condition_variable cv_;
    bool cancelled_ = false, liveDone_ = false, ended_ = false;
};

class ScriptedBackend : public Backend {
public:
    std::shared_ptr<const AudioFormat> bestFormat(const ModuleOptions&) override {
        std::lock_guard<std::mutex> g(st().m);
        return st().best;
    }
    // The options are recorded and the take consumed before the start delay and startError, so a
    // failed start still shows in begun() and uses up its queued take. With no queued take and no
    // every-take, the default Take has no steps and releases nothing.
    std::shared_ptr<Recognition> begin(const ModuleOptions& options, Recognition::Sink sink) override {
        Take take;
        {
            std::lock_guard<std::mutex> g(st().m);
            st().begun.push_back(options);
            if (!st().takes.empty()) {
                take = std::move(st().takes.front());
                st().takes.pop_front();
            } else if (st().every) {
                take = *st().every;
            }
        }
        note(std::string("begin ") + (options.transcriber == Transcriber::dictation ? "dictation " : "speech ") +
             options.locale);
        if (take.startSeconds > 0) Clock::sleep(take.startSeconds);
        if (take.startError) throw *take.startError;
        auto r = std::make_shared<ScriptedRecognition>(std::move(take), std::move(sink));
        r->run();
        return r;
    }
    std::vector<std::string> installedLocales() override {
        std::lock_guard<std::mutex> g(st().m);
        if (st().inventoryError) throw *st().inventoryError;
        return st().installed;
    }
    std::vector<std::string> supportedLocales() override {
        std::lock_guard<std::mutex> g(st().m);
        if (st().inventoryError) throw *st().inventoryError;
        return st().supported;
    }
    // Always grants the reservation unless an inventory error is set.
    bool reserve(const std::string&) override {
        std::lock_guard<std::mutex> g(st().m);
        if (st().inventoryError) throw *st().inventoryError;
        return true;
    }
    bool needsInstallation(const std::string&) override {
        std::lock_guard<std::mutex> g(st().m);
        if (st().inventoryError) throw *st().inventoryError;
        return st().installationRequest;
    }
    // A set download error is thrown first and leaves both fields unchanged. Otherwise the locale
    // is appended without a duplicate check, and the installation request is cleared.
    void downloadAndInstall(const std::string& locale) override {
        std::lock_guard<std::mutex> g(st().m);
        if (st().downloadError) throw *st().downloadError;
        st().installed.push_back(locale);
        st().installationRequest = false;
    }
    // The locale is ignored; one flag answers for every locale.
    bool recognizerAvailable(const std::string&) override {
        std::lock_guard<std::mutex> g(st().m);
        return st().recognizerAvailable;
    }
};

Step make(Step::Kind k, Result r, double after) {
    Step s;
    s.kind = k;
    s.result = std::move(r);
    s.after = after;
    return s;
}
// The range is built as start and end minus start, for both the run and the result: start 1.0 and
// end 2.5 give {1.0, 1.5}. A NaN start or end makes the second field NaN as well.
Result oneRun(const std::string& text, bool isFinal, double start, double end) {
    Result r;
    r.text.push_back({text, TimeRange{start, end - start}});
    r.isFinal = isFinal;
    r.range = {start, end - start};
    return r;
}
}  // namespace

Step Step::final(const std::string& text, double start, double end, double after) {
    return make(Kind::result, oneRun(text, true, start, end), after);
}
Step Step::partial(const std::string& text, double start, double end, double after) {
    return make(Kind::result, oneRun(text, false, start, end), after);
}
Step Step::runs(std::vector<TextRun> runs, bool isFinal, TimeRange range, double after) {
    Result r;
    r.text = std::move(runs);
    r.isFinal = isFinal;
    r.range = range;
    return make(Kind::result, std::move(r), after);
}
Step Step::error(long code, const std::string& text, double after) {
    Step s = make(Kind::error, {}, after);
    s.errorCode = code;
    s.errorText = text;
    return s;
}
Step Step::cancellation(double after) { return make(Kind::cancellation, {}, after); }

void install() {
    {
        std::lock_guard<std::mutex> g(st().m);
        State& s = st();
        s.takes.clear();
        s.every.reset();
        s.best = AudioFormat::standard(16000, 1);
        s.installed = {"en-US"};
        s.supported = {"en-US"};
        s.installationRequest = false;
        s.recognizerAvailable = true;
        s.inventoryError.reset();
        s.downloadError.reset();
        s.contexts.clear();
        s.fed.clear();
        s.begun.clear();
        s.ends = 0;
        s.finishes = 0;
    }
    clearLog();
    useBackend(std::make_shared<ScriptedBackend>());
}

void queueTake(Take take) {
    std::lock_guard<std::mutex> g(st().m);
    st().takes.push_back(std::move(take));
}
void setEveryTake(std::optional<Take> take) {
    std::lock_guard<std::mutex> g(st().m);
    st().every = std::move(take);
}
void setBestFormat(std::shared_ptr<const AudioFormat> format) {
    std::lock_guard<std::mutex> g(st().m);
    st().best = std::move(format);
}
void setLocales(std::vector<std::string> installed, std::vector<std::string> supported) {
    std::lock_guard<std::mutex> g(st().m);
    st().installed = std::move(installed);
    st().supported = std::move(supported);
}
void setInstallationRequest(bool present) {
    std::lock_guard<std::mutex> g(st().m);
    st().installationRequest = present;
}
void setInventoryError(std::optional<DomainError> error) {
    std::lock_guard<std::mutex> g(st().m);
    st().inventoryError = std::move(error);
}
void setDownloadError(std::optional<DomainError> error) {
    std::lock_guard<std::mutex> g(st().m);
    st().downloadError = std::move(error);
}
void setRecognizerAvailable(bool available) {
    std::lock_guard<std::mutex> g(st().m);
    st().recognizerAvailable = available;
}
std::vector<std::vector<std::string>> contexts() {
    std::lock_guard<std::mutex> g(st().m);
    return st().contexts;
}
std::vector<uint32_t> fedFrames() {
    std::lock_guard<std::mutex> g(st().m);
    return st().fed;
}
std::vector<ModuleOptions> begun() {
    std::lock_guard<std::mutex> g(st().m);
    return st().begun;
}
// An entry with no thread id yet, or one whose thread is not parked on the Clock, makes this
// false. With no recognitions registered it is true.
bool settled() {
    std::lock_guard<std::mutex> g(st().m);
    for (const auto& [recognition, thread] : st().driving)
        if (!thread || !Clock::isParked(*thread)) return false;
    return true;
}

int finishes() {
    std::lock_guard<std::mutex> g(st().m);
    return st().finishes;
}
int ends() {
    std::lock_guard<std::mutex> g(st().m);
    return st().ends;
}

}  // namespace platform::Speech::Scripted
