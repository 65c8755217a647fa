/*
 * Runs three diagnostic benches that print what the recognisers hear of a recording. `voiceAB`
 * reads a file's length and rate, then makes two on-device readings with `runLocal`, one personal
 * and one general. It then starts the shared `Refiner`, waits for it to settle, and asks it for a
 * second hearing, hinted by the personal reading, which `Refiner::judge` then rules on. `locales`
 * prints the installed and supported speech locales, sorted. `voiceGate` pins the gate's learned
 * level, then for each file argument runs a take and prints the text before and after gating, the
 * gate's verdict and, on request, the timed words. Every wait on an engine or the refiner goes
 * through `blocking<>`. Return codes are 1 for an old system or an unreadable file, 2 for usage
 * errors in `voiceAB`, and 4 when `voiceGate` runs on an old system.
 */
#include "app/bench/HearingBenches.h"

#include "app/Harness.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "input/VoiceGate.h"
#include "platform/AudioFile.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "speech/DictationEngine.h"
#include "speech/DictationSupport.h"
#include "speech/Hint.h"
#include "speech/Refiner.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <ostream>

namespace murmelo::HearingBenches {

namespace {

// The refusal printed by `voiceAB` and `locales` below macOS 26; `voiceGate` prints its own NOT
// MEASURED line instead.
constexpr const char* needs26 = "needs macOS 26";

// A text as a quoted literal, its quotes, backslashes and line ends escaped.
std::string quoted(const std::string& text) {
    // Other control characters pass through unchanged. For example, the text a"b followed by a
    // line feed becomes "a\"b\n" with its surrounding quotes.
    std::string out = "\"";
    for (char c : text) {
        // The comma operator appends the backslash and then the character itself, so the character
        // is kept after its escape.
        if (c == '"' || c == '\\') out += '\\', out += c;
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out + "\"";
}


// Defaults of not readable, zero seconds and zero rate are what every failed read returns, so
// callers may use `seconds` without checking `readable`.
struct FileFacts {
    bool readable = false;
    double seconds = 0;
    double rate = 0;
};
// Treats the info pair as a sample count and a rate. For example, 48000 samples at 16000 Hz gives
// 3.0 s.
FileFacts facts(const std::string& path) {
    const auto info = platform::AudioFileReader::info(path);
    // The negated comparison also rejects a NaN rate, not only zero or negative ones, so the
    // division below never runs on such a rate.
    if (!info || !(info->second > 0)) return {};
    return {true, double(info->first) / info->second, info->second};
}

// An empty stored locale falls back to en-US; `StudioFirstRun` makes the same choice inline.
std::string locale() {
    const std::string id = Prefs::localeID();
    return id.empty() ? "en-US" : id;
}

std::string orNothing(const std::string& text) { return text.empty() ? "(nothing)" : text; }

}  // namespace

// Each state kind maps to one word; the downloading, ready and failed kinds also carry their
// progress or text.
std::string debugForm(const RefinerState& state) {
    using K = RefinerState::Kind;
    switch (state.kind) {
        case K::off: return "off";
        case K::missing: return "missing";
        case K::starting: return "starting";
        case K::loading: return "loading";
        case K::downloading: return "downloading(" + shortestDecimal(state.progress) + ")";
        case K::ready: return "ready(" + quoted(state.text) + ")";
        case K::failed: return "failed(" + quoted(state.text) + ")";
    }
    // Reached only for a kind value outside the enumerators.
    return "off";
}

std::string debugForm(const RefinerVerdict& verdict) {
    // Any verdict kind other than `use` prints as keep.
    return std::string(verdict.kind == RefinerVerdict::Kind::use ? "use" : "keep") + "(" + quoted(verdict.text) + ")";
}

// Each call builds a fresh engine, so the two readings in `voiceAB` share no state. The engine
// uses the formatter's vocabulary. When start throws, the text is empty, but the level is still
// read from the engine.
Reading runLocal(TranscriberKind kind, const std::string& path, double audioSeconds) {
    auto engine = DictationEngine::make(locale());
    engine->kind = kind;
    engine->vocabulary = Formatter::load().vocabulary;
    const std::string text = blocking<std::string>([&]() -> std::string {
        try {
            engine->start(DictationSource::file(path));
        } catch (...) {
            return {};
        }
        // Waits a fixed time, the audio length plus a 2.5 s margin, instead of polling the feed.
        // For example, a 4.0 s fixture stops after 6.5 s.
        platform::Clock::sleep(audioSeconds + 2.5);
        return engine->stop();
    });
    return {text, engine->signalLevel()};
}

int voiceAB(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    if (!platform::System::atLeast(26)) {
        out << needs26 << std::endl;
        return 1;
    }
    // The recording's path is the argument right after the verb; without one, the usage lines are
    // printed.
    const auto given = Args::valueAfter(arguments, position);
    if (!given) {
        out << "usage: murmelo --voice-ab <recording.wav>" << std::endl;
        out << "  capture one first with: murmelo --dictate 8 --save ~/.murmelo/fixtures/whisper.wav" << std::endl;
        return 2;
    }
    const std::string path = platform::Paths::expandTilde(*given);
    const auto file = facts(path);
    if (!file.readable) {
        out << "could not read " << path << std::endl;
        return 1;
    }
    // Texts go through the stream, numbers through the format: a long name is never cut.
    out << "fixture: " << platform::Paths::lastComponent(path) << printed("  %.1fs @ %dHz", file.seconds, int(file.rate))
        << std::endl;

    // The readings run one after the other. Only the personal reading's level is reported as the
    // signal.
    const Reading personal = runLocal(TranscriberKind::personal, path, file.seconds);
    const Reading general = runLocal(TranscriberKind::general, path, file.seconds);
    // A level of zero is taken to mean that no level was ever measured for the take.
    if (personal.level > 0) {
        out << printed("signal: %.4f rms p80  (ordinary floor %.4f)", double(personal.level),
                       double(DictationSupport::tooQuietRMS))
            << std::endl;
    } else {
        out << "signal: NOT MEASURED (no level arrived from this fixture)" << std::endl;
    }
    out << std::endl;
    out << "ON-DEVICE personal : " << orNothing(personal.text) << std::endl;
    out << "ON-DEVICE general  : " << orNothing(general.text) << std::endl;

    auto& refiner = Refiner::shared();
    // The helper is started with the model chosen in preferences and is stopped again only after a
    // ready state has been answered.
    refiner.start(Prefs::accuracyModel());
    // Settling is waited for off the main thread, which keeps turning meanwhile.
    const RefinerState state = blocking<RefinerState>([&] { return refiner.waitUntilSettled(900); });
    if (state.kind != RefinerState::Kind::ready) {
        // The helper never became ready: it is left as it is.
        out << "SECOND PASS        : NOT MEASURED (" << debugForm(state) << ")" << std::endl;
        return 0;
    }
    // The same hint goes to the helper and to the judge, so the verdict is weighed against what
    // the helper was told.
    const std::string hint = Hint::build(Formatter::load().vocabulary, personal.text, Hint::budget);
    const auto reply = blocking<std::optional<RefinerReply>>([&] {
        // Turns the callback-style `refine` into a value. The callback holds its own shared
        // pointer to the promise, so the promise outlives this lambda's frame, and `future.get()`
        // blocks until the callback has delivered.
        auto answer = std::make_shared<std::promise<std::optional<RefinerReply>>>();
        auto future = answer->get_future();
        refiner.refine(path, hint, Refiner::whisperLanguage(locale()), 60, std::nullopt,
                       [answer](std::optional<RefinerReply> r) { answer->set_value(std::move(r)); });
        return future.get();
    });
    if (reply) {
        // Judges the personal reading, not the general one, against the helper's text and the
        // file's length.
        const auto verdict = Refiner::judge(personal.text, reply->text, hint, file.seconds);
        // In the ready state, `state.text` is the value shown inside ready(...), and it labels
        // this line.
        out << "SECOND PASS " << state.text << ": " << reply->text << std::endl;
        out << printed("                     %.2fs for %.1fs of audio; verdict: ", reply->seconds, file.seconds)
            << debugForm(verdict) << std::endl;
    } else {
        out << "SECOND PASS        : NOT MEASURED (no answer)" << std::endl;
    }
    refiner.stop();
    return 0;
}

int locales(std::ostream& out) {
    if (!platform::System::atLeast(26)) {
        out << needs26 << std::endl;
        return 1;
    }
    // Both locale queries run through `blocking<>`, one after the other.
    auto installed = blocking<std::vector<std::string>>([] { return DictationEngine::installedLocales(); });
    auto supported = blocking<std::vector<std::string>>([] { return DictationEngine::supportedLocales(); });
    // Takes the list by value, so it sorts its own moved-in copy. An empty list prints a count of
    // 0 and nothing after the colon.
    const auto line = [&](const char* label, std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        std::string joined;
        for (const auto& id : ids) joined += (joined.empty() ? "" : ", ") + id;
        out << label << " (" << ids.size() << "): " << joined << std::endl;
    };
    line("installed", std::move(installed));
    line("supported", std::move(supported));
    return 0;
}

int voiceGate(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    if (!platform::System::atLeast(26)) {
        out << "NOT MEASURED: needs the macOS 26 engine" << std::endl;
        return 4;
    }
    const auto levelText = Args::valueAfter(arguments, position);
    // A missing or unparsable level gives no override: the learned value is set empty with a count
    // of zero.
    const auto level = levelText ? Args::parseFloat(*levelText) : std::nullopt;
    // No bench take may move a stored level; the override stands for every microphone.
    VoiceGate::setLearning(false);
    VoiceGate::setBenchLearned(level ? VoiceGate::Learned{level, 99} : VoiceGate::Learned{std::nullopt, 0});
    const bool words = Args::has(arguments, "--words");

    // File arguments start after the level slot at position + 1. Any argument beginning with "--",
    // such as --words, is skipped rather than played.
    for (size_t i = position + 2; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) == 0) continue;
        auto engine = DictationEngine::make(locale());
        engine->kind = Prefs::transcriber();
        const std::string path = platform::Paths::expandTilde(argument);
        // An unreadable file yields 0 seconds, so its take waits only the 0.6 s margin before
        // stopping.
        const double seconds = facts(path).seconds;
        // Unlike `runLocal`, a failed start prints its reason, and the after text stays empty.
        const std::string after = blocking<std::string>([&]() -> std::string {
            try {
                engine->start(DictationSource::file(path));
            } catch (const std::exception& e) {
                out << "start failed: " << e.what() << std::endl;
                return {};
            } catch (...) {
                out << "start failed: unknown error" << std::endl;
                return {};
            }
            platform::Clock::sleep(seconds + 0.6);
            return engine->stop();
        });
        out << "== " << platform::Paths::lastComponent(argument) << " (" << printed("%.1f", seconds) << " s)" << std::endl;
        // `lastUngatedText` gives the text before the gate ran, and `after` gives the text the
        // engine delivered once it had.
        out << "   before: " << engine->lastUngatedText() << std::endl;
        out << "   after:  " << after << std::endl;
        const auto gate = engine->lastGate();
        std::string kept;
        // One digit per piece in the gate's keep list. For example, keep, drop, keep prints 101.
        if (gate)
            for (bool k : gate->keepPiece) kept += k ? '1' : '0';
        // When there is no gate, the reason reads "did not run". A missing near level prints as
        // 0.0 dB.
        out << "   verdict: " << (gate ? gate->reason : std::string("did not run"))
            << printed(" (near %.1f dB, kept ", gate && gate->nearDB ? double(*gate->nearDB) : 0.0) << kept << ")"
            << std::endl;
        if (words)
            for (const auto& w : engine->lastWords()) out << printed("     %6.2f-%6.2f  ", w.start, w.end) << w.text << std::endl;
    }
    return 0;
}

}  // namespace murmelo::HearingBenches
