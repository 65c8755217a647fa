#pragma once
// The scripted speech backend: every result, its timing, the ending (normal, an error, a cancellation),
// a slow start or finalize, the best format, locale lists and asset answers are written by the test.
// Steps are released on platform::Clock, so a virtual-clock test steps through a take exactly.
#include "platform/SpeechBackend.h"

#include <optional>

namespace platform::Speech::Scripted {

struct Step {
    enum class Kind { result, error, cancellation };
    Kind kind = Kind::result;
    Result result;
    double after = 0;         // seconds on the clock after the previous step (the first: after the start)
    bool atFinalize = false;  // held back until the finalize, then sent at once
    std::string errorDomain = "kAFAssistantErrorDomain";
    long errorCode = 0;
    std::string errorText;

    // A result whose text is one run spanning [start, end] (NaN: not numeric); nothing timed when
    // `timed` is false.
    static Step final(const std::string& text, double start, double end, double after = 0);
    static Step partial(const std::string& text, double start, double end, double after = 0);
    static Step runs(std::vector<TextRun> runs, bool isFinal, TimeRange range, double after = 0);
    static Step error(long code, const std::string& text, double after = 0);
    static Step cancellation(double after = 0);
    Step& onFinalize() {
        atFinalize = true;
        return *this;
    }
};

struct Take {
    std::vector<Step> steps;
    double startSeconds = 0;  // the analyzer's start takes this long (on the clock)
    std::optional<DomainError> startError;
    std::optional<DomainError> contextError;
    double finalizeSeconds = 0;  // the finalize takes this long before its results come
};

// Makes a fresh scripted backend current: best format 16 kHz mono float, locales {"en-US"} supported and
// installed, no installation request, no errors, no takes queued, an empty log.
void install();
// Each analyzer start takes the next queued take; with none queued it takes a copy of the take set by
// setEveryTake, and without one a take has no results.
void queueTake(Take take);
// The take every start hears when nothing is queued (a command-line run that starts several engines).
void setEveryTake(std::optional<Take> take);
void setBestFormat(std::shared_ptr<const AudioFormat> format);  // nullptr: no best format
void setLocales(std::vector<std::string> installed, std::vector<std::string> supported);
void setInstallationRequest(bool present);
// Errors of the asset inventory: reserve, installation request, download.
void setInventoryError(std::optional<DomainError> error);
void setDownloadError(std::optional<DomainError> error);
// The request-style recognizer's availability (SFSpeechRecognizer.isAvailable); true after install().
// Its requests take queued takes as analyzer starts do, one per request: a final step closes the
// request, Step::error(1110, ...) is a no-speech end, Step::error(301, ...) or a cancellation a cancelled
// request, any other error ends it with its description; finalizeSeconds is how long the recognizer
// takes over its last words after the audio ended.
void setRecognizerAvailable(bool available);

// Observation.
std::vector<std::vector<std::string>> contexts();  // each setContext, whole
std::vector<uint32_t> fedFrames();                 // frame length of each buffer fed, in order, all takes
std::vector<ModuleOptions> begun();                // each recognition's module options
int finishes();                                    // finalize calls that reached the recognizer
// True when every take still releasing its live steps waits on the clock for its next one: time moved
// now counts for each of them (a step's wait begins only when its thread reaches it).
bool settled();
int ends();                                        // error or cancellation steps handed to their task

}  // namespace platform::Speech::Scripted
