/*
 * Runs one take from start to final text. start() claims the take under flagsLock_, clears the
 * previous take's state, issues a new feed token, starts the microphone or file feed and launches
 * the collector on a detached task. collect() drains the module's results into the engine's
 * guarded fields and posts callbacks to the main thread. stop() lets StartWait settle any start
 * still under way, then endTake() shuts the feed, lets the analyzer finish within the optional
 * cap, picks the final text and gates and trims it.
 */
#include "speech/DictationEngine.h"

#include "input/DictationError.h"
#include "platform/Clock.h"
#include "platform/Privacy.h"
#include "platform/SerialQueue.h"
#include "speech/DictationSupport.h"
#include "speech/MainHop.h"
#include "speech/SpeechHooks.h"

#include <cstdio>
#include <cstdlib>

namespace murmelo {
namespace {
using platform::Clock;
using platform::Speech::Analyzer;
using platform::Speech::InputStream;

// Passed to DictationSupport::plain as the text to use when the error that ended the results
// yields no plain message of its own.
constexpr const char* partwayFallback = "Speech recognition stopped partway. Try that again.";

// The queue whose timer caps a stop's wait for the final words.
platform::SerialQueue& capQueue() {
    // A function-local static, built on first use and shared by every engine, so endTake and
    // stopCapQueue() hand out the same queue.
    static platform::SerialQueue q("com.norvane.murmelo.stop-cap");
    return q;
}

// Returns an empty string for empty or all-whitespace input. Example: "  hi \n" gives a=2 and b=3,
// so substr(2, 2) is "hi".
std::string trimmed(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}
}  // namespace

// Owning the engine through a shared_ptr is what makes weak_from_this() work. An engine built any
// other way gets empty weak references, and its collector and feeds then do nothing.
std::shared_ptr<DictationEngine> DictationEngine::make(const std::string& locale) {
    return std::make_shared<DictationEngine>(locale);
}

DictationEngine::DictationEngine(std::string locale) : locale_(std::move(locale)), startCalledAt_(Clock::monotonic()) {}

// The tap comes off first so no buffer arrives during teardown. The stream's write end is finished
// last, under the same lock the capture side uses.
DictationEngine::~DictationEngine() {
    if (tapped_) audio_.inputNode().removeTap(0);
    audio_.stop();
    if (watchingOutput_) outputWatch_.end();
    if (analyzer_) analyzer_->cancelAndFinishNow();
    std::lock_guard<std::mutex> g(streamLock_);
    if (continuation_) continuation_->finish();
}

bool DictationEngine::microphoneAuthorized() {
    return platform::Privacy::state(platform::Privacy::microphone) == platform::Privacy::State::granted;
}

bool DictationEngine::tracing() {
    // Read once per process: any value of the variable, even an empty one, turns tracing on.
    static const bool on = std::getenv("MURMELO_TRACE_START") != nullptr;
    return on;
}

// Prints the seconds since `since` on the monotonic clock, to the millisecond.
void DictationEngine::trace(const std::string& label, double since) {
    if (!tracing()) return;
    std::fprintf(stderr, "  start/%s %.3fs\n", label.c_str(), Clock::monotonic() - since);
}

// Each getter returns a copy made under resultsLock_, so callers never hold the lock while the
// collector writes.
std::vector<std::string> DictationEngine::segments() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return segments_;
}
std::optional<VoiceGate::Verdict> DictationEngine::lastGate() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return lastGate_;
}
std::string DictationEngine::lastUngatedText() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return lastUngatedText_;
}
void DictationEngine::setLastUngatedText(std::string t) {
    std::lock_guard<std::mutex> g(resultsLock_);
    lastUngatedText_ = std::move(t);
}
std::vector<VoiceGate::Word> DictationEngine::lastWords() const {
    std::lock_guard<std::mutex> g(resultsLock_);
    return lastWords_;
}

void DictationEngine::start(const DictationSource& source) {
    {
        std::lock_guard<std::mutex> g(flagsLock_);
        if (starting_) {
            // A start under way goes on; a stop that gave up on it is forgotten.
            startWait_.wantedAgain();
            return;
        }
        // A take already running is left alone, and no second take starts.
        if (isRunning_) return;
        starting_ = true;
    }
    const bool mic = !source.isFile();
    // A refused or undecided microphone ends the start at once. abandonStart() clears starting_
    // before the throw so that a waiting stop finds the engine idle.
    if (mic && !microphoneAuthorized()) {
        if (platform::Privacy::state(platform::Privacy::microphone) == platform::Privacy::State::notDetermined)
            SpeechHooks::openWizard("microphone");
        abandonStart();
        throw DictationError(DictationError::Case::micDenied);
    }
    if (mic) {
        // Begun outside the try block. The failure path below ends it, and so does endTake.
        outputWatch_.begin();
        watchingOutput_ = true;
    }
    // Re-read here so that startup and first-audio times are measured from this call, not from
    // construction.
    startCalledAt_ = Clock::monotonic();
    sawAudio_ = false;
    lastFirstAudioSeconds_ = 0;

    std::exception_ptr failure;
    try {
        Module module = makeModule(kind, locale_);
        auto best = Analyzer::bestAvailableAudioFormat({module.module});
        if (!best) throw DictationError(DictationError::Case::noCompatibleFormat);
        trace("best format", startCalledAt_);
        auto stream = std::make_shared<InputStream>();
        auto analyzer = std::make_shared<Analyzer>(std::vector<std::shared_ptr<platform::Speech::Module>>{module.module});
        {
            std::lock_guard<std::mutex> g(streamLock_);
            // Published before the audio starts, so the first captured buffer already has a stream
            // to go into.
            continuation_ = stream;
        }
        analyzer_ = analyzer;
        startedAt_ = Clock::monotonic();

        {
            std::lock_guard<std::mutex> g(levelsLock_);
            levels_.clear();
            levelSeconds_.clear();
        }
        {
            std::lock_guard<std::mutex> g(resultsLock_);
            pieceRanges_.clear();
            pieceWords_.clear();
            lastGate_.reset();
        }
        {
            std::lock_guard<std::mutex> g(soFarLock_);
            soFarFinal_.clear();
            soFarVolatile_.clear();
        }
        captureEnded_ = false;
        speechEnded_.reset();
        lastFirstPartialSeconds_ = 0;
        kept_.reset();

        {
            std::lock_guard<std::mutex> g(feedLock_);
            // ++takes_ gives each take a fresh token that is never 0 (1, 2, 3, ...), because 0
            // means no feed. It is set before the capture or file feed starts, since both read
            // feedToken_ to tag their buffers.
            feedToken_ = ++takes_;
        }
        if (mic) startCapture(best);
        else startFileFeed(source.url, best);
        lastStartupSeconds_ = Clock::monotonic() - startCalledAt_;

        if (auto words = vocabulary.get(); !words.empty()) {
            platform::Speech::AnalysisContext context;
            context.contextualStrings["general"] = std::move(words);
            // Without the context the take still runs; the words are only hints.
            try {
                analyzer->setContext(context);
            } catch (...) {
            }
        }
        {
            std::lock_guard<std::mutex> g(resultsLock_);
            segments_.clear();
            latestSoFar_.clear();
        }
        // Cleared so that a cancellation in this take is not mistaken for a capped stop from the
        // take before.
        cappingStop_ = false;

        std::weak_ptr<DictationEngine> weak = weak_from_this();
        auto promise = std::make_shared<std::promise<std::string>>();
        collector_ = promise->get_future().share();
        hasCollector_ = true;
        // The task holds only a weak reference. Its return value fulfils the promise, and endTake
        // reads it through collector_.
        platform::Task::detached([weak, module, promise] { promise->set_value(collect(weak, module)); });

        try {
            analyzer->start(stream);
        } catch (...) {
            // Finishing the results makes next() return nullopt, so the detached collector returns
            // and its promise is still set. The rethrow then reaches the outer catch.
            module.module->results()->finish();  // the collector ends with nothing
            if (tapped_) {
                audio_.inputNode().removeTap(0);
                tapped_ = false;
            }
            audio_.stop();
            std::lock_guard<std::mutex> g(streamLock_);
            if (continuation_) continuation_->finish();
            continuation_.reset();
            throw;
        }
        StartWait::Outcome outcome;
        {
            // Both flags change together under flagsLock_, and startEnded() tells a stop waiting
            // on this start that it may go on.
            std::lock_guard<std::mutex> g(flagsLock_);
            isRunning_ = true;
            starting_ = false;
            outcome = startWait_.startEnded();  // a waiting stop goes on from here
        }
        trace("start() total", startCalledAt_);
        if (outcome == StartWait::Outcome::gaveUp) {
            // The stop stopped waiting and said the take could not start: it ends unheard.
            {
                std::lock_guard<std::mutex> g(flagsLock_);
                // Checked again under the lock so that only one caller ends the take.
                // endTake(false) skips onFinal.
                if (!isRunning_) return;
                isRunning_ = false;
            }
            endTake(false);
        }
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    trace("start() total", startCalledAt_);
    if (watchingOutput_) {
        watchingOutput_ = false;
        outputWatch_.end();
    }
    // A failed start leaves nothing behind for the next one.
    analyzer_.reset();
    hasCollector_ = false;
    {
        std::lock_guard<std::mutex> g(feedLock_);
        feedToken_ = 0;
    }
    {
        std::lock_guard<std::mutex> g(streamLock_);
        if (continuation_) continuation_->finish();
        continuation_.reset();
        converter_.reset();
    }
    // Called only after the cleanup, so a stop that was waiting sees an engine with nothing left
    // of this start.
    abandonStart();
    std::rethrow_exception(failure);
}

void DictationEngine::abandonStart() {
    std::lock_guard<std::mutex> g(flagsLock_);
    starting_ = false;
    startWait_.startEnded();
}

// Runs on the detached task until the module's results end. joined, texts, ranges and words live
// only here and are copied into the engine after each final piece.
std::string DictationEngine::collect(const std::weak_ptr<DictationEngine>& weak, const Module& module) {
    std::string joined;
    std::vector<std::string> texts;
    std::vector<VoiceGate::Piece> ranges;
    std::vector<std::vector<VoiceGate::Word>> words;
    try {
        for (;;) {
            auto r = module.next();
            if (!r) break;
            // The engine is locked for one result at a time and never kept alive between results.
            // When it is gone, the loop keeps draining so the module still reaches its end.
            auto self = weak.lock();
            if (!self) continue;  // the engine is gone: nothing to tell anyone
            DictationEngine& e = *self;
            // Set only once per take, with 0 meaning not yet recorded.
            if (e.startedAt_ && e.lastFirstPartialSeconds_ == 0)
                e.lastFirstPartialSeconds_ = Clock::monotonic() - *e.startedAt_;
            std::string text;
            for (const auto& run : r->text) text += run.text;
            auto timed = timedWords(r->text);
            // Example: finished pieces "Hello" then " world" join into "Hello world".
            if (r->final) {
                // The transcriber's text carries its own spacing: nothing goes between pieces.
                joined += text;
                texts.push_back(text);
                ranges.push_back({r->start, r->end});
                words.push_back(timed);
                {
                    std::lock_guard<std::mutex> g(e.resultsLock_);
                    e.segments_ = texts;
                    e.pieceRanges_ = ranges;
                    e.pieceWords_ = words;
                }
                {
                    std::lock_guard<std::mutex> g(e.soFarLock_);
                    // A final piece replaces the volatile guess it settles, so the volatile words
                    // are cleared.
                    e.soFarFinal_ = words;
                    e.soFarVolatile_.clear();
                }
                if (e.onPiece) {
                    auto cb = e.onPiece;
                    const double s = r->start, e = r->end;
                    MainHop::post([cb, text, s, e] { cb(text, s, e); });
                }
            } else {
                // A partial is the text finished so far plus the current volatile text, e.g.
                // "Hello world" + " ag" gives "Hello world ag".
                const std::string partial = joined + text;
                {
                    std::lock_guard<std::mutex> g(e.resultsLock_);
                    e.latestSoFar_ = partial;
                }
                {
                    std::lock_guard<std::mutex> g(e.soFarLock_);
                    e.soFarVolatile_ = timed;
                }
                if (e.onPartial) {
                    auto cb = e.onPartial;
                    MainHop::post([cb, partial] { cb(partial); });
                }
            }
        }
    } catch (...) {
        // The pieces finished before the error still make the final text.
        auto self = weak.lock();
        if (!self) return joined;
        bool cancelled = false;
        try {
            // Rethrown only to tell a cancellation apart from other errors.
            throw;
        } catch (const platform::Speech::CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        // A capped stop cancels the analyzer itself: that ending is no failure.
        if (cancelled && self->cappingStop_) return joined;
        const std::string msg = DictationSupport::plain(std::current_exception(), partwayFallback);
        if (self->onError) {
            auto cb = self->onError;
            MainHop::post([cb, msg] { cb(msg); });
        }
    }
    // Normal end of results: every finished piece, joined.
    return joined;
}

platform::SerialQueue& DictationEngine::stopCapQueue() { return capQueue(); }

std::string DictationEngine::stop() {
    // When StartWait reports that there is no take to end, stop returns an empty string and
    // onFinal is not called.
    if (!startWait_.stop(flagsLock_, isRunning_, starting_, capQueue(), onError)) return {};
    return endTake(true);
}

std::string DictationEngine::endTake(bool tell) {
    if (tapped_) {
        // The capture hands the audio it still holds to the block before this returns.
        audio_.inputNode().removeTap(0);
        tapped_ = false;
    }
    {
        // The take's feed ends here: a buffer already going in finishes first, none comes after.
        std::lock_guard<std::mutex> g(feedLock_);
        // intoStream holds feedLock_ over a whole buffer. Once the token is cleared here, no later
        // buffer of this take gets past its token check.
        feedToken_ = 0;
    }
    std::shared_ptr<InputStream> stream;
    {
        std::lock_guard<std::mutex> g(streamLock_);
        // Reset under streamLock_ because onCaptured writes to the file under the same lock.
        saveFile_.reset();  // closes the recording
    }
    audio_.stop();
    captureEnded_ = true;
    speechEnded_ = Clock::monotonic();
    if (watchingOutput_) {
        watchingOutput_ = false;
        outputWatch_.end();
    }
    {
        std::lock_guard<std::mutex> g(streamLock_);
        // Moved out under the lock, so onCaptured then sees no stream and drops its buffer.
        stream = std::move(continuation_);
        continuation_.reset();
    }
    if (stream) stream->finish();
    // The cap is used up by this stop, and the next stop has none unless it is set again.
    const auto cap = finalCap;
    finalCap.reset();

    bool capped = false;
    auto analyzer = analyzer_;
    // Without a cap, the finalize runs inline and its errors are ignored.
    if (analyzer && !cap) {
        try {
            analyzer->finalizeAndFinishThroughEndOfInput();
        } catch (...) {
        }
    } else if (analyzer) {
        // The finalize and the timer race, and StopOnce lets only the first to claim it set the
        // promise. Example with a 2-second cap: a finalize done at 0.5 s sets true, and the
        // timer's later claim fails.
        auto once = std::make_shared<StopOnce>();
        auto outcome = std::make_shared<std::promise<bool>>();
        auto resumed = outcome->get_future();
        platform::Task::detached([analyzer, once, outcome] {
            try {
                analyzer->finalizeAndFinishThroughEndOfInput();
            } catch (...) {
            }
            if (once->claim()) outcome->set_value(true);
        });
        capQueue().asyncAfter(*cap, [once, outcome] {
            if (once->claim()) outcome->set_value(false);
        });
        // Blocks until one side sets the promise. A false result means the timer won.
        if (!resumed.get()) {
            // Set before the cancel so that collect treats the CancellationError as an expected
            // ending.
            cappingStop_ = true;
            analyzer->cancelAndFinishNow();
            capped = true;
        }
    }

    std::string text;
    std::string soFar;
    {
        std::lock_guard<std::mutex> g(resultsLock_);
        soFar = latestSoFar_;
    }
    // Waits for collect to return, which happens once the analyzer's results end.
    if (hasCollector_) text = collector_.get();
    else if (capped) text = soFar;
    // The cancelled analyzer drops words that were still volatile; the last partial text holds them.
    if (capped && soFar.size() > text.size()) text = soFar;
    lastStopCapped_ = capped;
    hasCollector_ = false;
    analyzer_.reset();
    {
        std::lock_guard<std::mutex> g(streamLock_);
        converter_.reset();
    }
    // The tail runs from the end of capture until the text is settled.
    if (speechEnded_) lastTailSeconds_ = Clock::monotonic() - *speechEnded_;

    const std::string final = trimmed(applyVoiceGate(text));
    if (tell && onFinal) {
        auto cb = onFinal;
        // onFinal runs on the main thread while endTake waits for it, which is why `final` can be
        // captured by reference.
        MainHop::runAndWait([&] { cb(final); });
    }
    return final;
}

}  // namespace murmelo
