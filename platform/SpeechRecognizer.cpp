/*
 * Runs the request-style recognizer on top of the speech backend. A request collects appended
 * buffers until `Recognizer::recognitionTask` attaches a task, which begins a dictation
 * recognition, feeds it the waiting buffers and then live ones, converting them to the backend's
 * format when they differ. The recognition's results and end come back through the sink into
 * `onResult` and `onEnd`. The task ends exactly once, by a final result, an error, a cancel, or
 * `finishAudio` falling back on the last partial. Every handler call and every recognition cancel
 * made here is posted to one serial queue, so handler calls arrive in the order they were queued.
 */
#include "platform/SpeechRecognizer.h"

#include "platform/SerialQueue.h"
#include "platform/SpeechBackend.h"

#include <algorithm>

namespace platform::Speech {
namespace {

SerialQueue& resultQueue() {
    static SerialQueue q("com.apple.speech.recognizer.results");
    return q;
}

DomainError recognizerError(long code, const std::string& text) { return DomainError(kRecognizerErrorDomain, code, text); }

// Returns empty for an all-whitespace string; "  hi \n" gives a=2 and last=3, so substr(2, 2) =
// "hi".
std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

bool contains(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

const char* hintName(TaskHint h) {
    switch (h) {
        case TaskHint::dictation: return "dictation";
        case TaskHint::search: return "search";
        case TaskHint::confirmation: return "confirmation";
        case TaskHint::unspecified: break;
    }
    return "unspecified";
}
}  // namespace

void flushResults() { resultQueue().flush(); }

// ---- request ----

void AudioBufferRecognitionRequest::append(const PCMBuffer& buffer) {
    std::shared_ptr<RecognitionTask> task;
    {
        std::lock_guard<std::mutex> g(m_);
        if (ended_) return;
        // Before a task attaches, the buffer is copied into `waiting_`, since the caller's buffer
        // is only borrowed; `recognitionTask` feeds these in order.
        if (!attached_) {
            auto copy = std::make_shared<PCMBuffer>(buffer);
            waiting_.push_back(std::move(copy));
            return;
        }
        task = task_.lock();
    }
    // `task_` is weak: once the task is gone, appended audio is dropped. The feed runs outside
    // `m_`, so a slow decode does not block other callers on the request.
    if (task) task->feed(buffer);
}

void AudioBufferRecognitionRequest::endAudio() {
    std::shared_ptr<RecognitionTask> task;
    {
        std::lock_guard<std::mutex> g(m_);
        if (ended_) return;
        // Ending before a task attaches only sets the flag; `recognitionTask` reads it and calls
        // `finishAudio` after the waiting buffers.
        ended_ = true;
        task = task_.lock();
    }
    note("end audio");
    if (task) task->finishAudio();
}

// ---- task ----

RecognitionTask::~RecognitionTask() {
    // Nobody listens any more: let the recognizer stop, off this thread (the last holder may be a
    // result callback running inside the recognizer).
    if (recognition_ && !ended_) {
        auto rec = recognition_;
        // The cancel is queued rather than run here, because this destructor may run inside the
        // recognizer's own callback.
        resultQueue().async([rec] { rec->cancel(); });
    }
}

bool RecognitionTask::isFinished() const {
    std::lock_guard<std::mutex> g(m_);
    return ended_;
}

void RecognitionTask::cancel() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (ended_) return;
    }
    note("cancel request");
    end(std::nullopt, recognizerError(kCancelledCode, "Recognition request was canceled"));
}

void RecognitionTask::deliver(std::optional<RequestResult> result, std::optional<DomainError> error) {
    // The handler is copied into the closure, so it runs on the queue even while `m_` is held by
    // the caller; with no handler, nothing is delivered.
    auto handler = handler_;
    if (!handler) return;
    resultQueue().async([handler, result = std::move(result), error = std::move(error)] { handler(result, error); });
}

void RecognitionTask::end(std::optional<RequestResult> result, std::optional<DomainError> error) {
    std::lock_guard<std::mutex> g(m_);
    // First end wins: later finals, errors and cancels are ignored, so the handler gets at most
    // one closing call.
    if (ended_) return;
    ended_ = true;
    note(error ? "request end " + std::to_string(error->code()) : std::string("request end final"));
    // The recognition is let go before the handler runs: a handler that begins the next request at
    // once finds the recognizer free for it.
    if (auto rec = std::move(recognition_)) resultQueue().async([rec] { rec->cancel(); });
    deliver(std::move(result), std::move(error));
}

void RecognitionTask::onResult(const Result& r) {
    // Text is trimmed. A final result ends the task even when its trimmed text is empty.
    RequestResult rr{trimmed(r.plain()), r.isFinal};
    if (r.isFinal) {
        // The recognizer closes the request with its final result.
        end(std::move(rr), std::nullopt);
        return;
    }
    std::lock_guard<std::mutex> g(m_);
    if (ended_) return;
    // An empty partial never overwrites `lastPartial_`, so `finishAudio` can still fall back on
    // the last words heard.
    if (!rr.formattedString.empty()) lastPartial_ = rr.formattedString;
    if (partials_) deliver(std::move(rr), std::nullopt);
}

void RecognitionTask::onEnd(std::exception_ptr e) {
    if (!e) {
        // A clean end counts as the end of input; when audio had already ended, `finishAudio`
        // returns at once.
        finishAudio();
        return;
    }
    // CancellationError maps to `kCancelledCode`, a DomainError keeps its own domain and code, and
    // anything else becomes code 1.
    try {
        std::rethrow_exception(e);
    } catch (const CancellationError&) {
        end(std::nullopt, recognizerError(kCancelledCode, "Recognition request was canceled"));
    } catch (const DomainError& d) {
        end(std::nullopt, d);
    } catch (const std::exception& x) {
        end(std::nullopt, recognizerError(1, x.what()));
    } catch (...) {
        end(std::nullopt, recognizerError(1, "recognition failed"));
    }
}

void RecognitionTask::feed(const PCMBuffer& buffer) {
    {
        std::lock_guard<std::mutex> g(m_);
        if (ended_ || audioEnded_) return;
    }
    // `feedLock_` orders the feeds and guards the converter state. `finishAudio`'s worker also
    // takes it, so the finish follows the feeds already under way. The flags are checked again
    // because the task may have ended while this call waited.
    std::lock_guard<std::mutex> fl(feedLock_);
    std::shared_ptr<Recognition> rec;
    {
        std::lock_guard<std::mutex> g(m_);
        if (ended_ || audioEnded_) return;
        rec = recognition_;
    }
    if (!rec || buffer.frameLength() == 0) return;
    // With no best format (none was given) or a matching one, the buffer goes to the recognizer
    // unconverted.
    if (!format_ || buffer.format() == *format_) {
        rec->feed(buffer);
        return;
    }
    // The converter is rebuilt only when the input format changes.
    if (!converter_ || !convertingFrom_ || !(*convertingFrom_ == buffer.format())) {
        convertingFrom_ = buffer.formatPtr();
        converter_ = AudioConverter::make(convertingFrom_, format_);
    }
    if (!converter_) return;  // audio the recognizer cannot take is not heard
    const double inRate = buffer.format().sampleRate > 0 ? buffer.format().sampleRate : 1;
    // Capacity is the rate-scaled length plus 1024 frames of slack: 4800 frames at 48 kHz into 16
    // kHz gives 1600 + 1024 = 2624.
    auto out = PCMBuffer::make(format_, uint32_t(format_->sampleRate / inRate * double(buffer.frameLength())) + 1024);
    if (!out) return;
    // The no-op deleter leaves ownership of the buffer with the caller.
    std::shared_ptr<const PCMBuffer> in(&buffer, [](const PCMBuffer*) {});
    bool given = false;
    const auto status = converter_->convert(*out, [&](AudioConverter::InputStatus& s) {
        // The buffer is handed over once; the second ask gets `noDataNow`, so the converter
        // returns what it has instead of waiting for more input.
        if (given) {
            s = AudioConverter::InputStatus::noDataNow;
            return std::shared_ptr<const PCMBuffer>();
        }
        given = true;
        s = AudioConverter::InputStatus::haveData;
        return in;
    });
    if (status == AudioConverter::OutputStatus::error || out->frameLength() == 0) return;
    rec->feed(*out);
}

void RecognitionTask::finishAudio() {
    {
        std::lock_guard<std::mutex> g(m_);
        if (audioEnded_ || ended_) return;
        audioEnded_ = true;
    }
    // `self` keeps the task alive for the detached worker after the caller lets go.
    auto self = shared_from_this();
    // The recognizer may take a while over its last words: not on the caller's thread.
    Task::detached([self] {
        std::shared_ptr<Recognition> rec;
        {
            std::lock_guard<std::mutex> fl(self->feedLock_);  // after the buffers already going in
            {
                std::lock_guard<std::mutex> g(self->m_);
                if (self->ended_) return;
                rec = self->recognition_;
            }
            if (rec) rec->finish();
        }
        std::optional<RequestResult> final;
        std::optional<DomainError> error;
        {
            std::lock_guard<std::mutex> g(self->m_);
            if (self->ended_) return;
            // If no final result ended the task during `finish`, the last non-empty partial
            // becomes the final one; with none, the task ends with `kNoSpeechCode`.
            if (!self->lastPartial_.empty()) final = RequestResult{self->lastPartial_, true};
            else error = recognizerError(kNoSpeechCode, "No speech detected");
        }
        self->end(std::move(final), std::move(error));
    });
}

// ---- recognizer ----

std::shared_ptr<Recognizer> Recognizer::make(const std::string& locale) {
    try {
        // A backend that throws while listing locales is treated as not supporting the locale.
        if (!contains(backend().supportedLocales(), locale)) return nullptr;
    } catch (...) {
        return nullptr;
    }
    return std::make_shared<Recognizer>(locale);
}

bool Recognizer::isAvailable() const { return backend().recognizerAvailable(locale_); }

bool Recognizer::supportsOnDeviceRecognition() const {
    try {
        return contains(backend().installedLocales(), locale_);
    } catch (...) {
        return false;
    }
}

std::shared_ptr<RecognitionTask> Recognizer::recognitionTask(const std::shared_ptr<AudioBufferRecognitionRequest>& request,
                                                             RecognitionTask::Handler handler) {
    auto task = std::shared_ptr<RecognitionTask>(new RecognitionTask());
    // The handler and partials flag are set before the recognition begins, so the first result
    // sees them.
    task->handler_ = std::move(handler);
    task->partials_ = request->shouldReportPartialResults;
    note("request " + locale_ + " partials=" + (request->shouldReportPartialResults ? "1" : "0") +
         " on-device=" + (request->requiresOnDeviceRecognition ? "1" : "0") +
         " punctuation=" + (request->addsPunctuation ? "1" : "0") + " hint=" + hintName(request->taskHint) +
         " context=" + std::to_string(request->contextualStrings.size()));

    std::vector<std::shared_ptr<const PCMBuffer>> waiting;
    bool audioEnded = false;
    {
        std::lock_guard<std::mutex> g(request->m_);
        // A request serves one task; a second task ends at once with code 1, and its handler gets
        // that error through the queue.
        if (request->attached_) {
            task->end(std::nullopt, recognizerError(1, "the request already has a task"));
            return task;
        }
        request->attached_ = true;
        request->task_ = task;
        waiting = std::move(request->waiting_);
        request->waiting_.clear();
        audioEnded = request->ended_;
    }
    // This check comes after attaching, so a request refused here stays attached and cannot be
    // retried with another task.
    if (request->requiresOnDeviceRecognition && !supportsOnDeviceRecognition()) {
        task->end(std::nullopt, recognizerError(1101, "On-device recognition is not available for " + locale_));
        return task;
    }

    ModuleOptions options;
    options.transcriber = Transcriber::dictation;
    options.locale = locale_;
    options.punctuation = request->addsPunctuation;
    options.volatileResults = request->shouldReportPartialResults;
    // The recognizer holds its task while it runs, as the framework does: a request whose owner moved
    // on still delivers its late results. The hold ends with the recognition, which the task's end
    // lets go.
    Recognition::Sink sink{[task](Result r) { task->onResult(r); }, [task](std::exception_ptr e) { task->onEnd(e); }};
    std::shared_ptr<Recognition> rec;
    try {
        // A null best format (unsupported locale) leaves `format_` empty, and `feed` then passes
        // buffers through unconverted.
        task->format_ = backend().bestFormat(options);
        rec = backend().begin(options, std::move(sink));
    } catch (const DomainError& d) {
        task->end(std::nullopt, d);
        return task;
    } catch (const std::exception& x) {
        task->end(std::nullopt, recognizerError(1, x.what()));
        return task;
    }
    if (!request->contextualStrings.empty()) {
        try {
            rec->setContext(request->contextualStrings);
        } catch (...) {
            // The strings are hints; the request goes on without them.
        }
    }
    {
        std::lock_guard<std::mutex> g(task->m_);
        // The sink may have ended the task while `begin` or `setContext` ran; its recognition is
        // then cancelled on the queue instead of kept.
        if (task->ended_) resultQueue().async([rec] { rec->cancel(); });  // it closed itself already
        else task->recognition_ = rec;
    }
    // Waiting buffers go in only after `recognition_` is set, since `feed` drops audio while it is
    // empty. The finish comes after them.
    for (const auto& b : waiting) task->feed(*b);
    if (audioEnded) task->finishAudio();
    return task;
}

}  // namespace platform::Speech
