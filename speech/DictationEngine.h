#pragma once
// The dictation engine on the speech analyzer: one take at a time, from the microphone or a file.
// Per take it checks microphone access, asks the analyzer for its best format for the chosen
// transcriber, opens an input stream into a fresh analyzer, starts the audio source, hands the
// vocabulary over as contextual strings and runs a collector that turns results into partial text,
// finished pieces with their times and timed words. At stop it ends the audio, lets the analyzer
// finish (within a cap when one is set), settles the final text, runs the voice gate and hands it over.
//
// Make it with make(): the collector, the microphone block and the file feed hold weak references and
// skip their work for an engine that is gone.
#include "core/Once.h"
#include "input/MicCapture.h"
#include "input/OutputWatch.h"
#include "input/VoiceGate.h"
#include "platform/AudioConverter.h"
#include "platform/AudioFile.h"
#include "platform/SerialQueue.h"
#include "platform/Speech.h"
#include "speech/DictationEngineProtocol.h"
#include "speech/KeptAudio.h"
#include "speech/StartWait.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// The one-shot latch that lets a finalize or the cap's timer, whichever comes first, resume a stop.
using StopOnce = Once;

class DictationEngine : public DictationEngineProtocol, public std::enable_shared_from_this<DictationEngine> {
public:
    // A transcriber module ready for an analyzer, with its results mapped to plain elements.
    struct Module {
        struct Element {
            std::vector<platform::Speech::TextRun> text;
            bool final = false;
            double start = 0;
            double end = 0;
        };
        std::shared_ptr<platform::Speech::Module> module;
        // The next mapped result; nullopt at the end; rethrows the error that ended the results.
        std::optional<Element> next() const;
    };

    static std::shared_ptr<DictationEngine> make(const std::string& locale);
    explicit DictationEngine(std::string locale);  // use make()
    ~DictationEngine() override;

    // ---- protocol ----
    std::vector<float> utteranceSamples() const override { return kept_.samples(); }
    int utteranceSampleCount() const override { return kept_.count(); }
    std::vector<std::string> segments() const override;
    float signalLevel() const override;
    double lastTailSeconds() const override { return lastTailSeconds_; }
    double lastFirstPartialSeconds() const override { return lastFirstPartialSeconds_; }
    double lastStartupSeconds() const override { return lastStartupSeconds_; }
    double lastFirstAudioSeconds() const override { return lastFirstAudioSeconds_; }
    bool isRunning() const override { return isRunning_.load(); }
    std::optional<VoiceGate::Verdict> lastGate() const override;
    bool gateClear() const override;
    void ensureModel() override;
    void prewarm() override;
    void start(const DictationSource& source) override;
    std::string stop() override;
    bool lastStopCapped() const override { return lastStopCapped_; }

    const std::string& locale() const { return locale_; }
    bool starting() const { return starting_.load(); }
    std::string lastUngatedText() const;
    void setLastUngatedText(std::string t);
    std::vector<VoiceGate::Word> lastWords() const;

    // ---- model (static) ----
    static bool& shortFormHint();  // true unless a command-line run turns it off
    static Module makeModule(TranscriberKind kind, const std::string& locale);
    static std::vector<VoiceGate::Word> timedWords(const std::vector<platform::Speech::TextRun>& text);
    static std::vector<std::string> installedLocales();
    static std::vector<std::string> supportedLocales();

    // ---- audio ----
    static std::shared_ptr<const platform::AudioFormat> keptFormat() { return KeptAudio::format(); }
    static std::shared_ptr<platform::PCMBuffer> convert(const platform::PCMBuffer& buffer,
                                                        platform::AudioConverter& converter,
                                                        std::shared_ptr<const platform::AudioFormat> target);
    void startCapture(std::shared_ptr<const platform::AudioFormat> target);
    void startFileFeed(const std::string& url, std::shared_ptr<const platform::AudioFormat> target);
    // One buffer's level: recorded for the take (up to 1200) and sent to the level bars.
    void reportLevel(const platform::PCMBuffer& buffer);
    // The settled final text through the voice gate (when only-my-voice is on).
    std::string applyVoiceGate(const std::string& text);

    // ---- tracing ----
    static bool tracing();
    static void trace(const std::string& label, double since);

    static bool microphoneAuthorized();

    // What tests observe.
    MicCapture& capture() { return audio_; }
    std::vector<float> levels() const {
        std::lock_guard<std::mutex> g(levelsLock_);
        return levels_;
    }
    std::vector<double> levelSeconds() const {
        std::lock_guard<std::mutex> g(levelsLock_);
        return levelSeconds_;
    }
    // The queue whose timer caps a stop's wait for the final words (a test waits for the cap to be
    // armed before it moves the clock).
    static platform::SerialQueue& stopCapQueue();

private:
    // Called on the capture's queue for each microphone buffer of the take `token`.
    void onCaptured(const MicCapture::Chunk& buffer, uint64_t token);
    // Level, kept samples, conversion into the stream: the work every buffer of the take `token` gets.
    // False once that take was stopped: its feed ends there and the buffer goes nowhere.
    bool intoStream(const platform::PCMBuffer& buffer, platform::AudioConverter& converter,
                    const std::shared_ptr<const platform::AudioFormat>& target, uint64_t token);
    static std::string collect(const std::weak_ptr<DictationEngine>& weak, const Module& module);
    bool stopOnlyMyVoice() const;
    // The start ended without a running take: a stop waiting for it finds the engine idle.
    void abandonStart();
    // Ends the running take (isRunning_ already false) and returns its text; onFinal hears it when
    // `tell` holds.
    std::string endTake(bool tell);

    const std::string locale_;
    MicCapture audio_;
    OutputWatch outputWatch_;
    bool watchingOutput_ = false;

    // The take's analyzer side; `streamLock_` hands the stream's write end, the recording file and the
    // converter over between start and stop and the capture's queue or the file feed.
    std::shared_ptr<platform::Speech::Analyzer> analyzer_;
    mutable std::mutex streamLock_;
    std::shared_ptr<platform::Speech::InputStream> continuation_;
    std::unique_ptr<platform::AudioFileWriter> saveFile_;
    std::shared_ptr<platform::AudioConverter> converter_;
    std::shared_ptr<const platform::AudioFormat> target_;
    std::shared_future<std::string> collector_;
    bool hasCollector_ = false;
    bool tapped_ = false;

    // Levels: written by the one thread that delivers a take's buffers and read after the capture
    // stopped; the lock covers observers that look while buffers still arrive.
    mutable std::mutex levelsLock_;
    std::vector<float> levels_;
    std::vector<double> levelSeconds_;

    // The collector's results, guarded: the collector writes them while the main thread reads.
    mutable std::mutex resultsLock_;
    std::vector<VoiceGate::Piece> pieceRanges_;
    std::vector<std::vector<VoiceGate::Word>> pieceWords_;
    std::vector<std::string> segments_;
    std::string latestSoFar_;
    std::optional<VoiceGate::Verdict> lastGate_;
    std::string lastUngatedText_;
    std::vector<VoiceGate::Word> lastWords_;

    mutable std::mutex soFarLock_;
    std::vector<std::vector<VoiceGate::Word>> soFarFinal_;
    std::vector<VoiceGate::Word> soFarVolatile_;
    std::atomic<bool> captureEnded_{false};

    KeptAudio kept_;

    // Start and stop meet through these flags, changed together under flagsLock_.
    std::mutex flagsLock_;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> starting_{false};
    StartWait startWait_;

    // The take whose audio may go in (0: none). Each start takes a new token for its feed, and the stop
    // clears it under feedLock_, so an old take's feed never reaches a newer take.
    std::mutex feedLock_;
    std::atomic<uint64_t> feedToken_{0};
    uint64_t takes_ = 0;
    std::atomic<bool> cappingStop_{false};
    bool lastStopCapped_ = false;

    std::optional<double> speechEnded_;  // monotonic seconds
    double lastTailSeconds_ = 0;
    std::atomic<double> lastFirstPartialSeconds_{0};
    double lastStartupSeconds_ = 0;
    std::atomic<double> lastFirstAudioSeconds_{0};
    double startCalledAt_ = 0;
    std::atomic<bool> sawAudio_{false};
    std::optional<double> startedAt_;
};

}  // namespace murmelo
