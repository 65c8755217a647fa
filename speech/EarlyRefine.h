#pragma once
// Early refine: a long take heard in pieces while the person still speaks. Whenever 25 s of audio have
// arrived after the last cut, the take is cut once more at the quietest 20 ms between 20 s and 28 s
// after that cut and the piece goes to the accuracy helper at once; at key-up only the tail is left to
// hear, and finish() joins every piece's text into one reply. The same object takes plain readings of
// the take so far (no prompt) at 3 s and then every further 4 s, one at a time, up to 25 s, so the
// vocabulary hint at key-up can be ranked against what Whisper heard.
//
// Threads: begin, cancel, the 1 s tick and the landing of plain readings run on the main loop;
// heardSoFar and finish are blocking calls for the session's worker at key-up. The fields are guarded
// by one lock, which is never held while waiting for a hearing. Hearing goes through Refiner::shared().
#include "speech/RefinerReply.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class EarlyRefine {
public:
    static constexpr size_t rate = 16000;
    static constexpr size_t trigger = 400000;     // uncut audio that triggers a cut (25 s)
    static constexpr size_t searchFrom = 320000;  // the cut search window, from the last cut (20 s)
    static constexpr size_t searchTo = 448000;    // ... to (28 s)
    static constexpr size_t heardStart = 48000;   // audio before the first plain reading (3 s)
    static constexpr size_t heardEvery = 64000;   // audio past the last reading before the next (4 s)
    static constexpr double keyUpWait = 0.12;     // the session's wait at key-up for a reading in flight
    static constexpr const char* heardTag = "early.heard";
    static constexpr size_t frame = 320;          // a quiet-cut frame (20 ms)
    static constexpr size_t minimumTail = 4000;   // a shorter tail is not heard (0.25 s)
    static constexpr double readingTimeout = 6.0;
    static constexpr double partTimeout = 30.0;
    static constexpr const char* enabledKey = "rankFromWhisper";

    // Plain readings are on unless the standard defaults hold the Bool false under "rankFromWhisper".
    static bool heardEnabled();

    struct Heard {
        std::string text;
        size_t covered = 0;  // samples from the start of the take that the reading heard
        bool operator==(const Heard&) const = default;
    };

    using CountReader = std::function<size_t()>;
    using SamplesReader = std::function<std::vector<float>()>;
    using PromptReader = std::function<std::string()>;

    EarlyRefine();
    ~EarlyRefine();
    EarlyRefine(const EarlyRefine&) = delete;
    EarlyRefine& operator=(const EarlyRefine&) = delete;

    // Key-down (main thread): starts the 1 s tick for a new take.
    void begin(CountReader count, SamplesReader samples, PromptReader prompt, std::string language, bool hear);
    // Stops the tick and forgets the take; readings still running land nowhere.
    void cancel();
    // Key-up: the latest plain reading, waiting up to `wait` seconds for one in flight.
    std::optional<Heard> heardSoFar(double wait);
    // Key-up: hears the tail and joins every piece; none when the take was never cut or a piece failed.
    std::optional<RefinerReply> finish(const std::vector<float>& all, const std::string& prompt, double timeout);

    size_t earlyParts() const;
    int heardReads() const;
    void setHeardReads(int n);
    // For observers (tests, the command line's bench): where the take was last cut, whether the tick
    // runs, the latest plain reading, and whether one is in flight.
    size_t cut() const;
    bool ticking() const;
    std::optional<Heard> lastHeard() const;
    bool readingInFlight() const;

    static std::vector<size_t> plan(const std::vector<float>& recording);
    static size_t quietCut(const std::vector<float>& samples, long long from, long long to);
    static bool heardDue(size_t count, size_t lastFrom, bool busy, bool longCut);
    // 16 kHz mono samples as a WAVE file of 32-bit floats; every failure is silent.
    static void writeWav(const std::vector<float>& samples, const std::string& path);
    // Any readable audio file as 16 kHz mono samples (the first channel); none on any failure.
    static std::optional<std::vector<float>> load16k(const std::string& path);
    static bool selftest();

    // An answer that arrives once, from any thread; waiters may give up through cancel().
    template <class T>
    struct Pending {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<T> value;
        void set(std::optional<T> v) {
            std::lock_guard<std::mutex> g(m);
            if (done) return;
            done = true;
            value = std::move(v);
            cv.notify_all();
        }
        std::optional<T> wait() {
            std::unique_lock<std::mutex> g(m);
            cv.wait(g, [&] { return done; });
            return value;
        }
    };

private:
    void tick();
    void land(uint64_t generation, const std::shared_ptr<Pending<Heard>>& task, std::optional<Heard> heard);
    void stopTimerLocked();
    void cancelLocked();

    mutable std::mutex m_;
    size_t cut_ = 0;
    std::vector<std::shared_ptr<Pending<RefinerReply>>> parts_;
    uint64_t timer_ = 0;
    SamplesReader samples_ = [] { return std::vector<float>(); };
    CountReader count_ = [] { return size_t(0); };
    PromptReader prompt_ = [] { return std::string(); };
    std::string language_ = "en";
    bool heardOn_ = false;
    size_t heardFrom_ = 0;
    std::shared_ptr<Pending<Heard>> heardTask_;
    std::optional<Heard> lastHeard_;
    uint64_t heardGen_ = 0;
    int heardReads_ = 0;
    // The timer and the landing hold this weakly: once the object is gone they do nothing.
    std::shared_ptr<EarlyRefine*> self_;
};

}  // namespace murmelo
