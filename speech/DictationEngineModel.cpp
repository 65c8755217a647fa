// The engine's model side: transcriber modules, timed words, locales, making sure the model is
// installed, and warming the microphone and the model ahead of the first take.
#include "speech/DictationEngine.h"

#include "input/DictationError.h"
#include "input/MicRoute.h"
#include "platform/SerialQueue.h"
#include "speech/MainHop.h"

#include <cmath>

namespace murmelo {
namespace Speech = platform::Speech;

namespace {
// NaN and infinite times become 0, so later start-before-end checks treat them as untimed.
double numeric(double v) { return std::isfinite(v) ? v : 0; }
}  // namespace

// A single process-wide flag, true by default, returned by reference so callers can set it. Only
// dictation modules created after the change pick it up.
bool& DictationEngine::shortFormHint() {
    static bool on = true;
    return on;
}

// The general kind gets the speech transcriber with progressive transcription. Every other kind
// gets the dictation transcriber with punctuation, etiquette replacements, volatile results,
// frequent finalization and audio time ranges.
DictationEngine::Module DictationEngine::makeModule(TranscriberKind kind, const std::string& locale) {
    Speech::ModuleOptions o;
    o.locale = locale;
    if (kind == TranscriberKind::general) {
        o.transcriber = Speech::Transcriber::speech;
        o.progressiveTranscription = true;
    } else {
        o.transcriber = Speech::Transcriber::dictation;
        o.shortForm = shortFormHint();
        o.punctuation = true;
        o.etiquetteReplacements = true;
        o.volatileResults = true;
        o.frequentFinalization = true;
        o.audioTimeRange = true;
    }
    return Module{std::make_shared<Speech::Module>(o)};
}

// Returns nullopt once the results end. The end time is start plus duration only when both are
// finite, otherwise 0. For example, start 1.5 and duration 0.4 give 1.9, while a NaN duration
// gives an end of 0, so the word counts as untimed.
std::optional<DictationEngine::Module::Element> DictationEngine::Module::next() const {
    auto r = module->results()->next();  // rethrows the error that ended the results
    if (!r) return std::nullopt;
    Element e;
    e.text = r->text;
    e.final = r->isFinal;
    const double start = r->range.start, duration = r->range.duration;
    e.start = numeric(start);
    e.end = std::isfinite(start) && std::isfinite(duration) ? start + duration : 0;
    return e;
}

// Produces one word per text run, and a run without an audio time range keeps start and end at 0.
std::vector<VoiceGate::Word> DictationEngine::timedWords(const std::vector<Speech::TextRun>& text) {
    std::vector<VoiceGate::Word> words;
    for (const auto& run : text) {
        VoiceGate::Word w{run.text, 0, 0};
        if (run.audioTimeRange) {
            const double s = run.audioTimeRange->start, d = run.audioTimeRange->duration;
            w.start = numeric(s);
            w.end = std::isfinite(s) && std::isfinite(d) ? s + d : 0;
        }
        words.push_back(std::move(w));
    }
    return words;
}

std::vector<std::string> DictationEngine::installedLocales() { return Speech::installedLocales(); }
std::vector<std::string> DictationEngine::supportedLocales() { return Speech::supportedLocales(); }

// Returns at once when the locale is already installed and throws localeUnavailable when it is not
// even supported. Otherwise it builds a module of the current kind and downloads its assets, only
// if the inventory returns an installation request.
void DictationEngine::ensureModel() {
    for (const auto& l : installedLocales())
        if (l == locale_) return;
    bool supported = false;
    for (const auto& l : supportedLocales()) supported = supported || l == locale_;
    if (!supported) throw DictationError::localeUnavailable(locale_);
    const Module module = makeModule(kind, locale_);
    if (auto request = Speech::AssetInventory::assetInstallationRequest({module.module})) request->downloadAndInstall();
}

void DictationEngine::prewarm() {
    // The microphone route and audio engine are prepared on the main loop only with microphone
    // permission; the model warm-up below runs either way.
    if (microphoneAuthorized()) {
        MainHop::runAndWait([this] {
            MicRoute::apply(audio_);
            audio_.inputNode().outputFormat(0);
            audio_.prepare();
        });
    }
    try {
        // A failed reservation is ignored so the warm-up still runs.
        Speech::AssetInventory::reserve(locale_);
    } catch (...) {
    }
    const Module module = makeModule(kind, locale_);
    auto best = Speech::Analyzer::bestAvailableAudioFormat({module.module});
    // With no usable audio format, the model is not warmed at all.
    if (!best) return;
    auto stream = std::make_shared<Speech::InputStream>();
    Speech::Analyzer analyzer({module.module});
    // Results of the warm-up are read and thrown away until the first error or the end.
    auto results = module.module->results();
    // The detached reader shares the results and drains them until they end or throw, so the
    // analyzer's output is consumed.
    platform::Task::detached([results] {
        try {
            while (results->next()) {
            }
        } catch (...) {
        }
    });
    try {
        analyzer.start(stream);
    } catch (...) {
    }
    // The buffer is sized for a tenth of a second, so a 48000 Hz format gives 4800 frames, and the
    // whole capacity is marked as filled.
    if (auto silence = platform::PCMBuffer::make(best, uint32_t(best->sampleRate * 0.1))) {
        silence->setFrameLength(silence->frameCapacity());
        stream->yield(silence);
    }
    // The input is finished before finalizing so the analyzer can reach the end of input.
    stream->finish();
    try {
        analyzer.finalizeAndFinishThroughEndOfInput();
    } catch (...) {
    }
    // Ends the reader however the warm-up went.
    results->finish(std::make_exception_ptr(Speech::CancellationError()));
}

}  // namespace murmelo
