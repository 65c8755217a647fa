#pragma once
// The Speech framework's analyzer side: transcriber modules with their result sequences, an analyzer
// fed from a stream of audio buffers, contextual strings, locales and model assets. Two backends serve
// it through one interface (SpeechBackend.h): PocketSphinx, the real recognizer on this system, and a
// scripted one whose every result, delay and error a test writes (SpeechScripted.h).
#include "platform/AudioPCM.h"
#include "platform/DomainError.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::Speech {

// An audio time range in seconds; a value that is not numeric is NaN.
struct TimeRange {
    double start = 0;
    double duration = 0;
};
// One run of attributed text: its characters and its audioTimeRange attribute, when it has one.
struct TextRun {
    std::string text;
    std::optional<TimeRange> audioTimeRange;
};
// One transcriber result.
struct Result {
    std::vector<TextRun> text;
    bool isFinal = false;
    TimeRange range;
    std::string plain() const;  // the runs' characters joined
};

enum class Transcriber { dictation, speech };
// What a transcriber module was built with.
struct ModuleOptions {
    Transcriber transcriber = Transcriber::dictation;
    std::string locale;  // BCP 47
    // The dictation transcriber's content hint, transcription, reporting and attribute options.
    bool shortForm = false;
    bool punctuation = false;
    bool etiquetteReplacements = false;
    bool volatileResults = false;
    bool frequentFinalization = false;
    bool audioTimeRange = false;
    // The speech transcriber's preset.
    bool progressiveTranscription = false;
};

// Results that end because the analyzer was cancelled end with this error.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

// A stream of values read by one reader; the writer ends it, with an error or without.
template <class T>
class Stream {
public:
    void yield(T value) {
        std::lock_guard<std::mutex> g(m_);
        if (finished_) return;
        items_.push_back(std::move(value));
        cv_.notify_all();
    }
    // Ends the stream (first end wins); `error` ends it with that error.
    void finish(std::exception_ptr error = nullptr) {
        std::lock_guard<std::mutex> g(m_);
        if (finished_) return;
        finished_ = true;
        error_ = error;
        cv_.notify_all();
    }
    // The next value; nullopt at the end. Rethrows the error that ended the stream, after its values.
    std::optional<T> next() {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return !items_.empty() || finished_; });
        if (!items_.empty()) {
            T v = std::move(items_.front());
            items_.pop_front();
            return v;
        }
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }
    bool finished() const {
        std::lock_guard<std::mutex> g(m_);
        return finished_;
    }
    // Values written and not yet read (how far the reader is behind).
    size_t pending() const {
        std::lock_guard<std::mutex> g(m_);
        return items_.size();
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<T> items_;
    bool finished_ = false;
    std::exception_ptr error_;
};

using ResultStream = Stream<Result>;
// AnalyzerInput: one buffer of the analyzer's format.
using InputStream = Stream<std::shared_ptr<const PCMBuffer>>;

// A transcriber module: its options and its result sequence (read by one reader).
class Module {
public:
    explicit Module(ModuleOptions options);
    const ModuleOptions& options() const { return options_; }
    std::shared_ptr<ResultStream> results() const { return results_; }

private:
    ModuleOptions options_;
    std::shared_ptr<ResultStream> results_;
};

// AnalysisContext: contextual strings per tag ("general").
struct AnalysisContext {
    std::map<std::string, std::vector<std::string>> contextualStrings;
};

class Recognition;

// SpeechAnalyzer over exactly the modules it was made with (the product uses one).
class Analyzer {
public:
    explicit Analyzer(std::vector<std::shared_ptr<Module>> modules);
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // The best audio format for the modules, or nullptr when there is none (an unsupported locale).
    static std::shared_ptr<const AudioFormat> bestAvailableAudioFormat(const std::vector<std::shared_ptr<Module>>& modules);

    // Starts analysing the buffers of `input` (those already in it first). Throws the backend's start error.
    void start(std::shared_ptr<InputStream> input);
    // Before the start the context waits and is handed over at the start (a refusal then is not
    // reported: the take runs without it). After the start it goes at once; throws the refusal.
    void setContext(const AnalysisContext& context);
    // Waits for every buffer of the finished input to be analysed and the last results to come; then the
    // result sequences end. Can be slow. Throws the backend's error.
    void finalizeAndFinishThroughEndOfInput();
    // Stops now: the result sequences end with CancellationError, a finalize under way returns.
    void cancelAndFinishNow();

private:
    void pump();
    std::vector<std::shared_ptr<Module>> modules_;
    std::optional<std::vector<std::string>> pendingContext_;  // given before the start
    std::shared_ptr<Recognition> recognition_;
    std::shared_ptr<InputStream> input_;
    std::mutex m_;
    std::condition_variable cv_;
    bool pumpDone_ = false;
    bool cancelled_ = false;
    bool started_ = false;
};

// SpeechTranscriber.installedLocales / supportedLocales (BCP 47 identifiers).
std::vector<std::string> installedLocales();
std::vector<std::string> supportedLocales();

// AssetInventory.
class InstallationRequest {
public:
    explicit InstallationRequest(std::string locale) : locale_(std::move(locale)) {}
    void downloadAndInstall();  // throws the inventory's error
    const std::string& locale() const { return locale_; }

private:
    std::string locale_;
};
namespace AssetInventory {
bool reserve(const std::string& locale);  // throws the inventory's error
// A request when something must be installed for the modules; nullptr when nothing needs installing.
std::shared_ptr<InstallationRequest> assetInstallationRequest(const std::vector<std::shared_ptr<Module>>& modules);
}  // namespace AssetInventory

// The error domain of the asset inventory's failures.
inline constexpr const char* kAssetErrorDomain = "SFSpeechErrorDomain";

}  // namespace platform::Speech
