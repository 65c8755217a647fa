/*
 * Starts, feeds and stops one speaker's recogniser. start builds a progressive transcriber module,
 * installs its assets, picks the analyzer's audio format, stores the input stream and analyzer
 * under the lock, and launches a detached collector before starting the analyzer; if that start
 * throws, everything is rolled back. feed converts each buffer to the stored format and writes it
 * to the stream. stop ends the stream, lets the analyzer finish, waits for the collector's promise
 * and clears the state. The destructor finishes the results so a collector still reading them
 * returns.
 */
#include "meetings/MeetingAnalyzerVoice.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "format/UnicodeText.h"
#include "input/DictationError.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

namespace murmelo {

using namespace platform::Speech;

std::shared_ptr<MeetingAnalyzerVoice> MeetingAnalyzerVoice::make(MeetingLine::Speaker speaker) {
    return std::make_shared<MeetingAnalyzerVoice>(speaker);
}

MeetingAnalyzerVoice::~MeetingAnalyzerVoice() {
    // A voice dropped without its stop: its collector must not wait for results forever.
    if (module_) module_->results()->finish();
    if (continuation_) continuation_->finish();
}

void MeetingAnalyzerVoice::start(const std::string& locale, const std::vector<std::string>& vocabulary) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // The lock is released after this check. A voice that was stopped has analyzer_ reset, so
        // a later start builds everything afresh.
        if (analyzer_) return;
    }
    ModuleOptions options;
    options.transcriber = Transcriber::speech;  // the general transcriber
    options.locale = locale;
    options.progressiveTranscription = true;
    auto module = std::make_shared<Module>(options);
    const std::vector<std::shared_ptr<Module>> modules{module};

    // When the inventory returns a request for the module's assets, they are downloaded and
    // installed before the audio format is chosen.
    if (auto request = AssetInventory::assetInstallationRequest(modules)) request->downloadAndInstall();
    auto target = Analyzer::bestAvailableAudioFormat(modules);
    // Nothing is stored yet, so throwing here leaves the voice as empty as before.
    if (!target) throw DictationError(DictationError::Case::noCompatibleFormat);

    auto input = std::make_shared<InputStream>();
    auto analyzer = std::make_shared<Analyzer>(modules);
    if (!vocabulary.empty()) {
        AnalysisContext context;
        context.contextualStrings["general"] = vocabulary;
        try {
            analyzer->setContext(context);
        } catch (...) {
            // Recognition runs without the vocabulary.
        }
    }
    {
        // Stored together under the lock: feed needs both continuation_ and target_, and returns
        // early while either is empty.
        std::lock_guard<std::mutex> g(lock_);
        target_ = target;
        continuation_ = input;
        analyzer_ = analyzer;
    }
    module_ = module;
    // The detached task fulfils this promise once collect returns; stop and the failure path below
    // wait on the shared future.
    auto ended = std::make_shared<std::promise<void>>();
    collector_ = ended->get_future().share();
    // The task holds the voice only weakly, so dropping the last owner runs the destructor, which
    // ends the results the task is reading. The module and speaker are captured by value, so
    // collect never needs the voice for them.
    platform::Task::detached([weak = weak_from_this(), module, speaker = speaker, ended] {
        collect(weak, module, speaker);
        ended->set_value();
    });
    try {
        analyzer->start(input);
    } catch (...) {
        // Keep nothing: the collector ends with no results, and a later start begins afresh.
        input->finish();
        module->results()->finish();
        // This wait ends because the results were finished on the line above.
        collector_.wait();
        {
            std::lock_guard<std::mutex> g(lock_);
            analyzer_.reset();
            continuation_.reset();
            target_.reset();
        }
        collector_ = {};
        module_.reset();
        // The analyzer's own error reaches the caller of start.
        throw;
    }
}

// Loops until the results end, next throws, or the voice is gone. Each error is logged with the
// speaker's raw name. The voice is locked only long enough to copy its callbacks, so no strong
// reference is held while next waits.
void MeetingAnalyzerVoice::collect(std::weak_ptr<MeetingAnalyzerVoice> weak, std::shared_ptr<Module> module,
                                   MeetingLine::Speaker speaker) {
    auto results = module->results();
    for (;;) {
        std::optional<Result> result;
        try {
            result = results->next();
        } catch (const std::exception& e) {
            platform::Log::line("Murmelo meeting " + rawValue(speaker) + " transcriber ended: " + e.what());
            return;
        } catch (...) {
            platform::Log::line("Murmelo meeting " + rawValue(speaker) + " transcriber ended: unknown error");
            return;
        }
        // An empty result means the results stream has finished.
        if (!result) return;
        std::function<void(const MeetingLine&)> onLine;
        std::function<void(const std::string&)> onPartial;
        {
            auto self = weak.lock();
            if (!self) return;
            onLine = self->onLine;
            onPartial = self->onPartial;
        }
        const std::string text = unicode_text::trimWhitespace(result->plain());
        if (result->isFinal) {
            // A final result with no text, or with no onLine set, is dropped rather than queued.
            if (text.empty() || !onLine) continue;
            // The line's time is when its final result arrived, not the time of the audio it covers.
            MeetingLine line{platform::Clock::now(), speaker, text};
            // The line is captured by value, and posts go out in result order, so the main loop
            // sees lines in the order they were recognised.
            platform::RunLoop::main().post([onLine, line] { onLine(line); });
        } else if (onPartial) {
            // An empty partial clears the partial display.
            platform::RunLoop::main().post([onPartial, text] { onPartial(text); });
        }
    }
}

// The lock is held for the whole conversion, so feed never runs at the same time as stop's
// handover of the stream or another feed.
void MeetingAnalyzerVoice::feed(const platform::PCMBuffer& buffer) {
    std::lock_guard<std::mutex> g(lock_);
    if (!continuation_ || !target_) return;
    const auto& from = buffer.format();
    // The converter is rebuilt whenever the incoming format differs from the one it was made for,
    // for example when the device switches between 44.1 and 48 kHz.
    if (!converter_ || !converterSource_ || !(*converterSource_ == from)) {
        converter_ = platform::AudioConverter::make(buffer.formatPtr(), target_);
        converterSource_ = from;
    }
    if (!converter_) return;  // the next buffer tries again
    // Output capacity is the frame count scaled by the rate ratio plus 1024 spare frames. For
    // example, 480 frames at 48000 Hz into 16000 Hz gives 160, so 1184 frames are allocated.
    const double exact = target_->sampleRate / from.sampleRate * double(buffer.frameLength());
    // Rejects NaN, such as a zero source rate with zero frames, and any size that would overflow
    // uint32 once 1024 is added.
    if (!(exact >= 0) || exact > double(std::numeric_limits<uint32_t>::max() - 1024)) return;
    auto out = platform::PCMBuffer::make(target_, uint32_t(exact) + 1024);
    if (!out) return;
    // The input ends never: the converter keeps what resampling holds back for the next buffer.
    bool given = false;
    const auto status = converter_->convert(*out, [&](platform::AudioConverter::InputStatus& s)
                                                       -> std::shared_ptr<const platform::PCMBuffer> {
        if (given) {
            s = platform::AudioConverter::InputStatus::noDataNow;
            return nullptr;
        }
        given = true;
        s = platform::AudioConverter::InputStatus::haveData;
        // The caller's buffer is wrapped without ownership, with a deleter that does nothing.
        return std::shared_ptr<const platform::PCMBuffer>(&buffer, [](const platform::PCMBuffer*) {});
    });
    // A conversion error, or a buffer whose frames the resampler held back in full, writes
    // nothing.
    if (status == platform::AudioConverter::OutputStatus::error || out->frameLength() == 0) return;
    continuation_->yield(std::move(out));
}

size_t MeetingAnalyzerVoice::pendingInput() const {
    std::lock_guard<std::mutex> g(lock_);
    return continuation_ ? continuation_->pending() : 0;
}

// The stream is taken out under the lock, so a feed arriving after this point returns early. The
// analyzer is only copied, so it stays alive until the collector has drained. The finishing work
// runs outside the lock, so feed callers never wait on the collector.
void MeetingAnalyzerVoice::stop() {
    std::shared_ptr<InputStream> input;
    std::shared_ptr<Analyzer> analyzer;
    {
        std::lock_guard<std::mutex> g(lock_);
        input = std::move(continuation_);
        continuation_.reset();
        analyzer = analyzer_;
    }
    if (input) input->finish();
    if (analyzer) {
        try {
            analyzer->finalizeAndFinishThroughEndOfInput();
        } catch (...) {
            // The collector is still waited for below.
        }
    }
    // Without a collector (never started, or already stopped) there is nothing to wait for, so a
    // second stop does nothing.
    if (collector_.valid()) collector_.wait();
    collector_ = {};
    std::lock_guard<std::mutex> g(lock_);
    analyzer_.reset();
    // target_ and converterSource_ stay set. feed still returns early because continuation_ is
    // empty, and the next start replaces target_.
    converter_.reset();
}

}  // namespace murmelo
