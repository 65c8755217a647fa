#pragma once
// The Speech framework's older request-style recognizer: a recognizer per locale, buffer requests that
// audio is appended to, and one recognition task per request that delivers partial results and ends
// with a final result or an error carrying a code and a description. It runs on the same backends as
// the analyzer side (SpeechBackend.h): each task is one Recognition, fed the request's audio in the
// backend's own format.
//
// How a task ends, as the Mac's recognizer ends a request by itself:
//   - with its first final result (the recognizer closed the request; later audio is not heard);
//   - after endAudio(), once the recognizer has nothing more to say: a final result of the last partial
//     text, or, when it heard no words at all, the error "no speech" (code 1110);
//   - with the recognizer's own error (its code and description);
//   - on cancel(): the error "cancelled" (code 301).
// Handlers run in order on one serial result queue shared by every recognizer, never on the thread that
// appended audio, so a handler may begin the next request at once.
#include "platform/AudioConverter.h"
#include "platform/AudioPCM.h"
#include "platform/DomainError.h"
#include "platform/Speech.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::Speech {

class Recognition;

inline constexpr const char* kRecognizerErrorDomain = "kAFAssistantErrorDomain";
inline constexpr long kNoSpeechCode = 1110;   // the request ended having heard no speech
inline constexpr long kCancelledCode = 301;   // the request was cancelled

enum class TaskHint { unspecified, dictation, search, confirmation };

// One result of a request: the best transcription's formatted string.
struct RequestResult {
    std::string formattedString;
    bool isFinal = false;
};

class RecognitionTask;

// SFSpeechAudioBufferRecognitionRequest. Options are read when a task begins on the request. Audio
// appended before that waits for the task; audio appended after endAudio() or after the task ended is
// dropped (the Mac drops it too).
class AudioBufferRecognitionRequest {
public:
    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;
    bool addsPunctuation = false;
    TaskHint taskHint = TaskHint::unspecified;
    std::vector<std::string> contextualStrings;

    // Any thread; in the buffer's own format (converted to the recognizer's here).
    void append(const PCMBuffer& buffer);
    void endAudio();

private:
    friend class Recognizer;
    friend class RecognitionTask;
    std::mutex m_;
    std::weak_ptr<RecognitionTask> task_;
    std::vector<std::shared_ptr<const PCMBuffer>> waiting_;  // appended before a task began
    bool ended_ = false;
    bool attached_ = false;
};

// SFSpeechRecognitionTask.
class RecognitionTask : public std::enable_shared_from_this<RecognitionTask> {
public:
    // A result, or (with no result) the error that ended the task.
    using Handler = std::function<void(const std::optional<RequestResult>& result, const std::optional<DomainError>& error)>;
    ~RecognitionTask();
    void cancel();
    bool isFinished() const;

private:
    friend class Recognizer;
    friend class AudioBufferRecognitionRequest;
    void feed(const PCMBuffer& buffer);
    void finishAudio();
    void onResult(const Result& r);
    void onEnd(std::exception_ptr e);
    // Ends the task once: sends `result` or `error` and lets the recognition go. Caller holds no lock.
    void end(std::optional<RequestResult> result, std::optional<DomainError> error);
    void deliver(std::optional<RequestResult> result, std::optional<DomainError> error);

    Handler handler_;
    bool partials_ = true;
    mutable std::mutex m_;
    std::mutex feedLock_;  // one buffer into the recognizer at a time, in order; the finish after them
    std::shared_ptr<Recognition> recognition_;
    std::shared_ptr<const AudioFormat> format_;  // the recognizer's
    std::unique_ptr<AudioConverter> converter_;
    std::shared_ptr<const AudioFormat> convertingFrom_;
    bool ended_ = false;
    bool audioEnded_ = false;
    std::string lastPartial_;
};

// SFSpeechRecognizer for one locale.
class Recognizer {
public:
    // nullptr when the locale has no recognizer (not among the supported locales).
    static std::shared_ptr<Recognizer> make(const std::string& locale);
    const std::string& locale() const { return locale_; }
    // Whether recognition can run now.
    bool isAvailable() const;
    // Whether this Mac holds the locale's on-device model (an installed locale).
    bool supportsOnDeviceRecognition() const;
    // Begins a task on `request`; a recognizer that cannot start ends the task at once with its error.
    std::shared_ptr<RecognitionTask> recognitionTask(const std::shared_ptr<AudioBufferRecognitionRequest>& request,
                                                     RecognitionTask::Handler handler);

    explicit Recognizer(std::string locale) : locale_(std::move(locale)) {}

private:
    std::string locale_;
};

// Waits until every handler queued so far has run (tests).
void flushResults();

}  // namespace platform::Speech
