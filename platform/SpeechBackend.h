#pragma once
// What a recognizer must offer the speech stand-in. The analyzer side (Speech.h) and the older
// request-style recognizer are both built on it: a backend answers formats, locales and assets, and
// begins Recognitions, each one run of the recognizer over one stream of audio.
#include "platform/Speech.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::Speech {

class Recognition {
public:
    // Where a recognition sends its results; `end` with an error ends the results early.
    struct Sink {
        std::function<void(Result)> result;
        std::function<void(std::exception_ptr)> end;
    };
    virtual ~Recognition() = default;
    virtual void setContext(const std::vector<std::string>& strings) = 0;  // throws
    // One buffer of the backend's best format, in order.
    virtual void feed(const PCMBuffer& buffer) = 0;
    // The input has ended: send the last results and return (may be slow).
    virtual void finish() = 0;
    // Stop now: no more results; a finish under way returns.
    virtual void cancel() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::shared_ptr<const AudioFormat> bestFormat(const ModuleOptions& options) = 0;
    // Begins a recognition; throws when the recognizer cannot start.
    virtual std::shared_ptr<Recognition> begin(const ModuleOptions& options, Recognition::Sink sink) = 0;
    virtual std::vector<std::string> installedLocales() = 0;
    virtual std::vector<std::string> supportedLocales() = 0;
    virtual bool reserve(const std::string& locale) = 0;            // throws
    virtual bool needsInstallation(const std::string& locale) = 0;  // throws
    virtual void downloadAndInstall(const std::string& locale) = 0; // throws
    // Whether the request-style recognizer of a locale can run now (SFSpeechRecognizer.isAvailable).
    virtual bool recognizerAvailable(const std::string& locale) = 0;
};

// The backend in use: PocketSphinx unless a test installed another.
Backend& backend();
void useBackend(std::shared_ptr<Backend> b);
void useDefaultBackend();

// What tests observe of every backend: "begin <transcriber> <locale>", "context <n>", "finalize",
// "cancel", "reserve <locale>", "install <locale>", in order; of the request-style recognizer (see
// SpeechRecognizer.h) "request <locale> partials=<0|1> on-device=<0|1> punctuation=<0|1> hint=<hint>
// context=<n>", "end audio", "cancel request", "request end final" / "request end <error code>".
void note(const std::string& line);
std::vector<std::string> log();
void clearLog();

}  // namespace platform::Speech
