/*
 * Runs one microphone dictation for a command-line verb and prints what the engine heard. `run`
 * picks the transcriber kind and the listening time, builds an engine for the saved locale, and
 * asks for the microphone. It then starts, sleeps and stops the engine inside `blocking`, while
 * partial words and errors arrive through callbacks. All output goes through one mutex-guarded
 * `Lines`, so lines from the callbacks and from the listening body do not interleave.
 */
#include "app/probes/DictateProbe.h"

#include "app/Harness.h"
#include "core/Prefs.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "speech/DictationSupport.h"
#include "speech/EngineChoice.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <ostream>

namespace murmelo::DictateProbe {

namespace {

// The engine's callbacks and the listening body print from different threads: one line at a time.
class Lines {
public:
    // Keeps only a reference, so the stream must outlive every callback that still holds this
    // `Lines`.
    explicit Lines(std::ostream& out) : out_(out) {}
    void print(const std::string& line) {
        std::lock_guard<std::mutex> g(m_);
        out_ << line << std::endl;
    }

private:
    std::mutex m_;
    std::ostream& out_;
};


}  // namespace

// Example: "--dictate 2.5" gives 2.5, while "--dictate abc" or "inf" gives 5. A negative number is
// accepted.
double seconds(const std::vector<std::string>& arguments, size_t position) {
    const auto value = Args::valueAfter(arguments, position);
    const auto number = value ? Args::parseDouble(*value) : std::nullopt;
    return number && std::isfinite(*number) ? *number : defaultSeconds;
}

int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out) {
    // Held through a shared pointer so the engine's callbacks and the listening closure can each
    // keep a copy.
    auto lines = std::make_shared<Lines>(out);
    const double listen = seconds(arguments, position);
    // "--general" overrides the saved transcriber preference.
    const TranscriberKind kind = Args::has(arguments, "--general") ? TranscriberKind::general : Prefs::transcriber();
    lines->print("module: " + rawValue(kind));

    auto engine = DictationSupport::makeEngine(Prefs::localeID());
    engine->kind = kind;
    // With "--save", the path has its tilde expanded before it is handed to the engine.
    if (auto save = Args::option(arguments, "--save")) {
        const std::string path = platform::Paths::expandTilde(*save);
        engine->saveURL = path;
        lines->print("saving audio to: " + path);
    }
    // A refused microphone ends the run with status 1 before the engine is started.
    if (!blocking<bool>([] { return DictationSupport::requestMicrophone(); })) {
        lines->print("microphone denied");
        return 1;
    }
    engine->onPartial = [lines](const std::string& text) { lines->print("  \u2026 " + text); };
    engine->onError = [lines](const std::string& message) { lines->print("  ! " + message); };

    const std::string text = blocking<std::string>([engine, lines, listen]() -> std::string {
        // A failed start returns empty text, so the run still prints its timing lines and ends
        // with status 1.
        try {
            engine->start(DictationSource::microphone());
        } catch (const std::exception& e) {
            lines->print(std::string("start failed: ") + e.what());
            return {};
        } catch (...) {
            lines->print("start failed: unknown error");
            return {};
        }
        lines->print("listening for " + shortestDecimal(listen) + "s\u2026");
        // Measured from the moment the start returned; a negative time stops at once.
        if (listen > 0) platform::Clock::sleep(listen);
        return engine->stop();
    });

    lines->print(printed("TAIL after stop: %.3fs", engine->lastTailSeconds()));
    lines->print(printed("first partial at: %.3fs", engine->lastFirstPartialSeconds()));
    lines->print(printed("signal level: %.4f rms p80 (too-quiet floor %.4f)", double(engine->signalLevel()),
                         double(DictationSupport::tooQuietRMS)));
    // Empty text is explained as too quiet when the signal fell below the floor, and as not caught
    // otherwise.
    if (text.empty())
        lines->print(engine->signalLevel() < DictationSupport::tooQuietRMS ? tooQuietLine : notCaughtLine);
    lines->print("RAW:       " + text);
    lines->print("FORMATTED: " + Formatter::apply(text, Formatter::load()));
    // Returns status 0 only when some text was heard.
    return text.empty() ? 1 : 0;
}

}  // namespace murmelo::DictateProbe
