#pragma once
// Stretches of a take sent to the hearing server while the person still speaks, one hearing request
// per stretch, so that at key-up only the tail after the last stretch is left to hear. The answers
// join in order into the words of the whole take.
//
// The main loop feeds pieces and cancels; the race at key-up finishes the stream on a task of its own.
// Every field the two share is kept under the stream's lock, never held while a stretch is heard.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class StudioStream {
public:
    // The take's 16 kHz mono samples so far; callable from any thread.
    using Samples = std::function<std::vector<float>()>;

    static constexpr double afterEnd = 0.08;
    static constexpr double sampleRate = 16000;
    static constexpr size_t stretchFloor = 8000;  // a stretch shorter than half a second is not heard
    static constexpr size_t tailFloor = 4000;     // nor a tail shorter than a quarter second
    static constexpr const char* enabledKey = "studioStream";
    static constexpr const char* minStretchKey = "studioStreamMinStretch";

    static bool enabled();
    static double defaultStretch();

    // The session's stream of a take: nothing unless the accuracy pass is on and the server can hear.
    static std::shared_ptr<StudioStream> make(Samples samples, std::vector<std::string> vocabulary);
    // The replay verb's: `force` skips those two checks.
    static std::shared_ptr<StudioStream> make(Samples samples, std::vector<std::string> vocabulary, bool force,
                                              double minStretch);
    ~StudioStream();

    // One finished piece of this Mac's words, with its end time in the take (seconds); main loop.
    void piece(const std::string& text, double start, double end);
    // The whole take's words from the stretches and the tail, or nothing (the race then hears it whole).
    std::optional<std::string> finish(const std::string& heard, const std::vector<float>& all);
    void cancel();
    bool streamed() const;
    std::string sentText() const;
    double minStretch() const { return minStretch_; }

    static std::string join(const std::vector<std::string>& texts);

    // Prints "FAIL studiostream/<check>" per failure, then the PASS or FAIL line.
    static bool selftest();
    // The joining rule the order decoy guards, replaceable so a test can put the old rule back.
    static std::function<std::string(const std::vector<std::string>&)>& joinRule();

    struct Part;

private:
    StudioStream(Samples samples, std::vector<std::string> vocabulary, double minStretch);
    std::shared_ptr<Part> hearSlice(std::vector<float> slice, const std::string& words);

    const Samples samples_;
    const std::vector<std::string> vocabulary_;
    const double minStretch_;
    mutable std::mutex lock_;
    std::vector<std::string> pending_;
    double pendingFrom_ = 0;
    std::string sentText_;
    std::vector<std::shared_ptr<Part>> parts_;
};

}  // namespace murmelo
