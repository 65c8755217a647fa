#pragma once
// The hearing server's side of the race against this Mac's own words at key-up: the take sent whole
// (or finished through its stream of stretches) in a task of its own, and bounded ways for the
// session to use the answer: a short wait sized by the take's length (none while the server has lately
// been slower than that), an early answer typed before this Mac's stop finishes, and the answer with
// no limit of its own. A late answer never holds or replaces text already typed.
//
// Every wait runs on platform::Clock; each bounded wait is resumed exactly once through a FirstAnswer.
#include "speech/HearTrace.h"
#include "speech/RefinerReply.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murmelo {

class StudioStream;

class StudioFirst {
public:
    using Samples = std::function<std::vector<float>()>;

    static constexpr double typeWaitShortest = 0.45;  // the budget of the shortest takes
    static constexpr double appleFinalCap = 0.25;
    static constexpr double lateGrace = 1.0;
    static constexpr double whisperUpTo = 45;
    static constexpr const char* nemotron = "nemotron";  // the hearer of longer takes
    static constexpr const char* whisper = "whisper";
    static constexpr double drain = 0.06;
    static constexpr size_t recentKeep = 9;
    static constexpr size_t minSamples = 4000;
    static constexpr double missSeconds = 9;
    static constexpr const char* nemotronLabel = "Nemotron on Murmelo's server";
    static constexpr const char* whisperLabel = "Whisper on Murmelo's server";

    // The race of a take, or nothing (accuracy pass off, server unavailable, under 4000 samples).
    static std::shared_ptr<StudioFirst> start(Samples samples, size_t count, const std::string& heard,
                                              std::vector<std::string> vocabulary,
                                              std::shared_ptr<StudioStream> stream);
    ~StudioFirst();

    static double typeWait(double audioSeconds);
    static double lateLimit(double audioSeconds);
    static std::string hearer(double audioSeconds);
    static double waitLeft(double sinceKeyUp, double audioSeconds);
    static bool settles(const std::optional<std::string>& refusal, const std::string& apple);
    static bool judged(const std::optional<std::string>& refusal);
    static void note(double seconds, double audioSeconds);
    static std::optional<double> recentMedian();
    static void resetRecent();

    // The answer if it comes within `seconds`, else nothing; the race goes on either way.
    std::optional<RefinerReply> answer(double seconds);
    // The text to type now, when the answer beats this Mac's stop (the task that ends with its final
    // words) and the limit, and the judge takes it. A stop already finished answers nothing at once.
    std::optional<std::pair<std::string, RefinerReply>> ahead(std::shared_future<std::string> stop, double limit,
                                                              const std::vector<std::string>& vocabulary,
                                                              const std::function<bool()>& clear);
    std::optional<RefinerReply> result();
    void cancel();

    double began() const { return began_; }
    double audioSeconds() const { return audioSeconds_; }
    const std::string& heard() const { return heard_; }
    HearTrace& trace() const { return *trace_; }

    // Prints "FAIL studiofirst/<case>" per failure, then the PASS or FAIL line; waits through `blocking`.
    static bool selftest(const std::function<void(const std::function<void()>&)>& blocking = {});

    // The rule the decoy guards: whether a late answer still holds the text (the old rule waited for it).
    static std::function<bool()>& lateHolds();

    struct Race;

private:
    StudioFirst() = default;
    double began_ = 0;
    double audioSeconds_ = 0;
    std::string heard_;
    std::shared_ptr<HearTrace> trace_;
    std::shared_ptr<Race> race_;
};

}  // namespace murmelo
