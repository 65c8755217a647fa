#pragma once
// The dictation engine on the older on-device recognizer, for Macs without the speech analyzer and for
// runs that force it. It always demands on-device recognition. The recognizer ends a request by itself
// (after a final result, or when it heard no speech) while the key may still be held, so the engine
// chains requests inside one take: each request's final text becomes one piece and a fresh request
// begins at once (at most 24 times per take); partial text is the finished pieces followed by the
// current partial text. At stop it ends the audio and waits at most 3 seconds for the last result.
// No voice gate, no onPiece; kind and finalCap are stored only.
//
// Make it with make(): the result handlers, the microphone block and the file feed hold weak
// references and do nothing for an engine that is gone.
#include "input/MicCapture.h"
#include "input/OutputWatch.h"
#include "platform/AudioFile.h"
#include "platform/SerialQueue.h"
#include "platform/SpeechRecognizer.h"
#include "speech/DictationEngineProtocol.h"
#include "speech/KeptAudio.h"
#include "speech/StartWait.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class LegacyDictationEngine : public DictationEngineProtocol, public std::enable_shared_from_this<LegacyDictationEngine> {
public:
    static constexpr int maxRestarts = 24;        // requests begun again per take
    static constexpr double stopWaitSeconds = 3;  // for the last result at stop
    static constexpr double prewarmCapSeconds = 4;

    static std::shared_ptr<LegacyDictationEngine> make(const std::string& locale);
    explicit LegacyDictationEngine(std::string locale);  // use make()
    ~LegacyDictationEngine() override;

    // ---- protocol ----
    std::vector<float> utteranceSamples() const override { return kept_.samples(); }
    int utteranceSampleCount() const override { return kept_.count(); }
    std::vector<std::string> segments() const override;
    float signalLevel() const override;
    double lastTailSeconds() const override { return lastTailSeconds_; }
    double lastFirstPartialSeconds() const override;
    double lastStartupSeconds() const override { return 0; }
    double lastFirstAudioSeconds() const override { return 0; }
    bool isRunning() const override { return isRunning_.load(); }
    std::optional<VoiceGate::Verdict> lastGate() const override { return std::nullopt; }
    bool gateClear() const override { return false; }
    void ensureModel() override;
    void prewarm() override;
    void start(const DictationSource& source) override;
    std::string stop() override;
    bool lastStopCapped() const override { return false; }

    static std::shared_ptr<const platform::AudioFormat> keptFormat() { return KeptAudio::format(); }
    const std::string& locale() const { return locale_; }

    // ---- the steps of a take (public for tests to observe) ----
    // The locale's recognizer, made once; throws localeUnavailable / onDeviceUnavailable.
    std::shared_ptr<platform::Speech::Recognizer> onDeviceRecognizer();
    void resetForUtterance();
    void beginRequest();  // throws
    void handle(const std::optional<platform::Speech::RequestResult>& result,
                const std::optional<platform::DomainError>& error, int generation);
    void startCapture();                     // throws
    void startFileFeed(const std::string& url);  // throws
    // Returns once the current request has ended or `timeout` seconds have passed.
    void waitForTask(double timeout);
    void reportLevel(const platform::PCMBuffer& buffer);

    // Where the timers of a stop's and a warm-up's waits run.
    static platform::SerialQueue& timerQueue();

    // What tests observe.
    bool starting() const { return starting_.load(); }
    int generation() const;
    int restarts() const;
    bool waitingForTask() const;
    bool requestEnded() const;
    std::vector<float> levels() const;
    MicCapture& capture() { return audio_; }

private:
    // Level, kept samples and the current request: the work every buffer of the take `token` gets.
    // False once that take was stopped: its feed ends there and the buffer goes nowhere.
    bool intoRequest(const platform::PCMBuffer& buffer, uint64_t token);
    void onCaptured(const MicCapture::Chunk& buffer, uint64_t token);
    void endWatch();
    // The start ended without a running take: a stop waiting for it finds the engine idle.
    void abandonStart();
    // Ends the running take (isRunning_ already false) and returns its text; onFinal hears it when
    // `tell` holds.
    std::string endTake(bool tell);

    const std::string locale_;
    MicCapture audio_;
    OutputWatch outputWatch_;
    bool watchingOutput_ = false;
    bool tapped_ = false;

    mutable std::mutex recognizerLock_;
    std::shared_ptr<platform::Speech::Recognizer> recognizer_;

    mutable std::mutex saveLock_;  // the capture's queue writes while stop() closes
    std::unique_ptr<platform::AudioFileWriter> saveFile_;

    mutable std::mutex levelsLock_;
    std::vector<float> levels_;
    KeptAudio kept_;

    std::mutex flagsLock_;  // start and stop meet under it
    std::atomic<bool> starting_{false};
    std::atomic<bool> isRunning_{false};
    StartWait startWait_;

    // The take whose audio may go in (0: none). Each start takes a new token for its feed, and the stop
    // clears it under feedLock_, so an old take's feed never reaches a newer take's request.
    std::mutex feedLock_;
    std::atomic<uint64_t> feedToken_{0};
    uint64_t takes_ = 0;
    std::optional<double> speechEnded_;  // monotonic seconds
    std::atomic<double> lastTailSeconds_{0};
    std::atomic<bool> waiting_{false};

    // Everything about requests, under lock_. No callback, restart or waiter runs while it is held.
    mutable std::mutex lock_;
    std::shared_ptr<platform::Speech::AudioBufferRecognitionRequest> currentRequest_;
    std::shared_ptr<platform::Speech::RecognitionTask> currentTask_;
    int generation_ = 0;
    std::vector<std::string> pieces_;
    std::string partialText_;
    bool taskDone_ = false;
    bool stopping_ = false;
    int restarts_ = 0;
    std::function<void()> taskWaiter_;
    std::optional<double> startedAt_;  // monotonic seconds
    double lastFirstPartialSeconds_ = 0;
    std::vector<std::string> segments_;
};

}  // namespace murmelo
