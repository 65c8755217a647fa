// The older engine's recognizer and requests: the on-device recognizer of the locale, the reset for a
// take, beginning a request, the results of the current request (pieces, partial text, restarts) and
// the warm-up.
#include "speech/LegacyDictationEngine.h"

#include "input/DictationError.h"
#include "platform/Clock.h"
#include "speech/DictationEngine.h"
#include "speech/MainHop.h"
#include "speech/SpeechRecognitionAccess.h"

#include <future>

namespace murmelo {
namespace Speech = platform::Speech;
using platform::Clock;

std::shared_ptr<Speech::Recognizer> LegacyDictationEngine::onDeviceRecognizer() {
    std::lock_guard<std::mutex> g(recognizerLock_);
    if (recognizer_) return recognizer_;
    auto r = Speech::Recognizer::make(locale_);
    if (!r) throw DictationError::localeUnavailable(locale_);
    if (!r->supportsOnDeviceRecognition()) throw DictationError::onDeviceUnavailable(locale_);
    recognizer_ = r;
    return r;
}

void LegacyDictationEngine::ensureModel() { onDeviceRecognizer(); }

void LegacyDictationEngine::resetForUtterance() {
    {
        std::lock_guard<std::mutex> g(lock_);
        pieces_.clear();
        partialText_.clear();
        taskDone_ = false;
        stopping_ = false;
        restarts_ = 0;
        taskWaiter_ = nullptr;
        segments_.clear();
        startedAt_ = Clock::monotonic();
        lastFirstPartialSeconds_ = 0;
    }
    {
        std::lock_guard<std::mutex> g(levelsLock_);
        levels_.clear();
    }
    speechEnded_.reset();
    kept_.reset();
}

void LegacyDictationEngine::beginRequest() {
    auto recognizer = onDeviceRecognizer();
    auto request = std::make_shared<Speech::AudioBufferRecognitionRequest>();
    request->shouldReportPartialResults = true;
    request->requiresOnDeviceRecognition = true;  // no audio leaves the Mac
    request->addsPunctuation = true;
    request->taskHint = Speech::TaskHint::dictation;
    if (auto words = vocabulary.get(); !words.empty()) request->contextualStrings = std::move(words);
    int g = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopping_) return;  // a restart that lost the race with stop(): the take has ended
        g = ++generation_;
        taskDone_ = false;
        partialText_.clear();
    }
    std::weak_ptr<LegacyDictationEngine> weak = weak_from_this();
    auto task = recognizer->recognitionTask(
        request, [weak, g](const std::optional<Speech::RequestResult>& result, const std::optional<platform::DomainError>& error) {
            if (auto self = weak.lock()) self->handle(result, error, g);
        });
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A request that ended at once may already have begun its successor: that one stays current.
        if (generation_ != g) return;
        if (!stopping_) {
            currentRequest_ = std::move(request);
            currentTask_ = std::move(task);
            return;
        }
    }
    // stop() came while this request was being begun: it will get no audio, and its end (silent while
    // stopping) wakes a stop that waits for it.
    task->cancel();
}

void LegacyDictationEngine::handle(const std::optional<Speech::RequestResult>& result,
                                   const std::optional<platform::DomainError>& error, int generation) {
    std::optional<std::string> show, message;
    bool restart = false;
    std::function<void()> waiter;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (generation != generation_) return;  // a result of an earlier request
        bool allowsRestart = false;
        if (result) {
            const std::string& text = result->formattedString;
            if (lastFirstPartialSeconds_ == 0 && startedAt_ && !text.empty())
                lastFirstPartialSeconds_ = Clock::monotonic() - *startedAt_;
            if (result->isFinal) {
                if (!text.empty()) pieces_.push_back(text);
                partialText_.clear();
                taskDone_ = true;
                allowsRestart = true;
            } else {
                partialText_ = text;
                std::string s;
                for (const auto& p : pieces_) s += (s.empty() ? "" : " ") + p;
                if (!partialText_.empty()) s += (s.empty() ? "" : " ") + partialText_;
                show = s;
            }
        } else if (error) {
            taskDone_ = true;
            const long code = error->code();
            allowsRestart = code == Speech::kNoSpeechCode;
            // A cancelled request and one that heard no speech are normal endings, as is any ending
            // once the stop has ended the audio.
            if (!stopping_ && code != Speech::kCancelledCode && code != Speech::kNoSpeechCode) message = error->what();
        }
        if (taskDone_) {
            if (!stopping_ && allowsRestart && restarts_ < maxRestarts) {
                restart = true;
                ++restarts_;
            }
            waiter = std::move(taskWaiter_);
            taskWaiter_ = nullptr;
        }
    }
    std::weak_ptr<LegacyDictationEngine> weak = weak_from_this();
    if (show && onPartial) {
        auto cb = onPartial;
        MainHop::post([weak, cb, text = *show] {
            if (weak.lock()) cb(text);
        });
    }
    if (message && onError) {
        auto cb = onError;
        MainHop::post([cb, text = *message] { cb(text); });
    }
    if (restart) {
        try {
            beginRequest();
        } catch (...) {
            // The take goes on deaf until stop(), which still returns the pieces so far.
        }
    }
    if (waiter) waiter();
}

void LegacyDictationEngine::prewarm() {
    if (!SpeechRecognitionAccess::authorized()) return;  // nothing is asked
    std::shared_ptr<Speech::Recognizer> recognizer;
    try {
        recognizer = onDeviceRecognizer();
    } catch (...) {
        return;
    }
    if (!recognizer->isAvailable()) return;
    auto silence = platform::PCMBuffer::make(keptFormat(), 1600);
    if (!silence) return;
    silence->setFrameLength(silence->frameCapacity());
    auto request = std::make_shared<Speech::AudioBufferRecognitionRequest>();
    request->requiresOnDeviceRecognition = true;
    request->shouldReportPartialResults = false;
    request->append(*silence);
    request->endAudio();

    auto once = std::make_shared<StopOnce>();
    auto resumed = std::make_shared<std::promise<void>>();
    auto done = resumed->get_future();
    auto task = recognizer->recognitionTask(
        request, [once, resumed](const std::optional<Speech::RequestResult>& result, const std::optional<platform::DomainError>& error) {
            if ((result && result->isFinal) || (!result && error))
                if (once->claim()) resumed->set_value();
        });
    std::weak_ptr<Speech::RecognitionTask> weakTask = task;
    timerQueue().asyncAfter(prewarmCapSeconds, [once, resumed, weakTask] {
        if (!once->claim()) return;
        if (auto t = weakTask.lock()) t->cancel();
        resumed->set_value();
    });
    done.wait();
}

}  // namespace murmelo
