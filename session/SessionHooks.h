#pragma once
// The session's calls into the services that are not built yet: the accuracy pass, cloud
// transcription and the name check, the hearing server, and cleanup and polish. One function each,
// set by the application once the real service exists; until then each answers that service's
// "not ready / not configured / no answer" face, so a take simply keeps this Mac's words.
//
// Hearings and passes are blocking calls made on a background thread under a time limit; they look
// at their Cancellation and answer nothing when called off. A hook that throws counts as no answer.
#include "format/CleanupLevel.h"
#include "session/PolishLevel.h"
#include "polish/PolishHere.h"
#include "platform/Cancellation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo {

// One hearing's answer: the words, how long the hearing took, who heard them, on this Mac or not.
struct HearingReply {
    std::string text;
    double seconds = 0;
    std::string by;
    bool onMac = true;
};

// The judge's word on a second hearing: use `text` in place of this Mac's words, or keep them.
struct HearingVerdict {
    bool use = false;
    std::string text;  // the text to use, or the reason to keep
};

// Where a model polish goes: the person's AI plans, the own provider key, or nowhere.
enum class PolishRoute { seats, key, none };

// What the AI-plans polish answered.
struct SeatsOutcome {
    enum class Kind { applied, declined, late, skipped } kind = Kind::declined;
    std::string text;  // the polished text when applied
};

// The local tidy rules' pass: the cleaned text and the reasons a model is still needed.
struct TidyRulesResult {
    std::string text;
    std::vector<std::string> reasons;
};

using Samples = std::vector<float>;
using Words = std::vector<std::string>;
using Cancel = platform::Cancellation;
template <class T>
using Maybe = std::optional<T>;

struct ServerRace;  // TakeState.h

// The stretches of a cloud take sent to the hearing server while the person still speaks.
struct ServerStream {
    std::function<void(const std::string& text, double start, double end)> piece;  // one recognised piece
    std::function<void()> cancel;                                                   // the stretches in flight
    std::shared_ptr<void> handle;  // the speech area's own streamer, which the race at key-up finishes
};

struct SessionHooks {
    // ---- accuracy pass ----
    static std::function<bool()> refinerReady;
    // Hears the 16 kHz samples again with the local helper (nothing under 4000 samples or when not ready).
    static std::function<Maybe<HearingReply>(const Samples&, const std::string& prompt, const std::string& language,
                                             double timeout, const Cancel&)>
        refine;
    static std::function<double(double audioSeconds)> refinerTimeout;
    // The early hearing of a long take joined with the rest; nothing when the take was never cut.
    static std::function<Maybe<HearingReply>(const Samples&, const std::string& prompt, double timeout, const Cancel&)>
        earlyFinish;
    static std::function<HearingVerdict(const std::string& live, const std::string& second, const std::string& prompt,
                                        double audioSeconds)>
        judge;
    // The vocabulary hint: the dictionary terms most relevant to what was heard, within a budget.
    static std::function<std::string(const Words& vocabulary, const std::string& heard, int budget)> hint;

    // ---- cloud transcription and the name check ----
    static std::function<bool()> cloudAvailable;
    static std::function<bool()> openAIAvailable;
    static std::function<double(double audioSeconds)> cloudTimeout;
    static std::function<Maybe<HearingReply>(const Samples&, const std::string& prompt, const std::string& language,
                                             double timeout, const std::string& heard, const Words& vocabulary,
                                             const Cancel&)>
        cloudTranscribe;
    static std::function<bool()> nameCheckReady;
    // The privacy rules a text trips.
    static std::function<Words(const std::string& text)> nameCheckScreen;
    static std::function<double(double audioSeconds)> nameCheckTimeout;
    static double nameCheckGrace;
    static std::function<Maybe<HearingReply>(const Samples&, const std::string& heard, const Words& vocabulary,
                                             double timeout, const Cancel&)>
        nameCheckTranscribe;

    // ---- hearing server ----
    // Whether the server's refusal lets this Mac's words stand.
    static std::function<bool(const std::optional<std::string>& refusal, const std::string& apple)> studioSettles;
    static std::function<double(double audioSeconds)> studioLateLimit;
    // A miss of the hearing server for this take (too slow).
    static std::function<void()> serverGaveUp;
    // Key-down of a cloud take: the streamer over a reader of the take's samples; none when the server
    // cannot take the take.
    static std::function<std::shared_ptr<ServerStream>(std::function<Samples()> samples, const Words& vocabulary)>
        streamBegin;
    // Key-up: the race of the server's answer against this Mac's words, finishing the take's streamer
    // when there is one; none when the server cannot take the take.
    static std::function<std::shared_ptr<ServerRace>(std::function<Samples()> samples, size_t count,
                                                     const std::string& heard, const Words& vocabulary,
                                                     const std::shared_ptr<ServerStream>& stream)>
        raceStart;

    // ---- cleanup and polish ----
    static std::function<Maybe<std::string>(const std::string&, const Words& vocabulary, double timeout, const Cancel&)>
        localPolish;
    static std::function<bool()> polishConfigured;
    static std::function<Maybe<std::string>(const std::string&, double timeout, const Cancel&)> polishClean;
    static std::function<bool(const std::string&)> tidyAlreadyClean;
    static std::function<Words(const std::string&)> tidyWords;
    static std::function<Maybe<std::string>(const std::string&, const Words& vocabulary, double timeout, const Cancel&)>
        tidyClean;
    // Nothing when the rules cannot judge the text.
    static std::function<Maybe<TidyRulesResult>(const std::string&)> tidyRules;
    static std::function<double(CleanupLevel, int words)> polishLimit;
    // Runs under its own limit; answers skipped for short texts and limits of 0.05 s or less.
    static std::function<SeatsOutcome(const std::string&, CleanupLevel, const Words& vocabulary, double limit,
                                      const Cancel&)>
        seats;
    static std::function<Maybe<std::string>(const std::string&, const Words& vocabulary, double timeout, const Cancel&)>
        rewrite;

    // ---- application core and delivery ----
    // Usage counters: an event with its seconds and characters.
    static std::function<void(std::string_view id, double seconds, int64_t characters)> record;
    static std::function<bool()> tidyRulesOn;                               // the "tidyRules" setting
    static std::function<int()> currentTake;                                // the number of the latest take
    // Seconds a cleanup may still take when the reading is the server's answer.
    static std::function<double(std::optional<double> answerAt, double now)> cleanupLeft;

    // ---- the place, the field and the offers after delivery ----
    // The bundle id of the app in front now, nothing when none (or it has none).
    static std::function<std::optional<std::string>()> frontBundle;
    // The polish level of the place the take was dictated in (its app and, in a browser, the page's
    // host), under the plan; with a landing app other than the place's, the lighter of the two.
    static std::function<PolishLevel(const std::shared_ptr<PolishHere>& place, const std::optional<std::string>& landing)>
        placeLevel;
    // The text before the insertion point of the focused field, nothing when unreadable.
    static std::function<std::optional<std::string>()> precedingText;
    // Whether two texts differ in their lower-cased words.
    static std::function<bool(const std::string&, const std::string&)> wordsChanged;
    // The reason to offer Tighten for what was said, or nothing.
    static std::function<std::optional<std::string>(const std::string& said, PolishLevel landing, CleanupLevel level,
                                                    PolishRoute route)>
        tightenWhy;
    // The recording display settles into its resting look.
    static std::function<void()> hudRest;

    // ---- the pipeline's opening ----
    // Where a polish would go now: the AI plans when linked, else the own key when configured.
    static std::function<PolishRoute()> polishRoute;
    // How much longer to wait for the server's answer after key-up.
    static std::function<double(double sinceKeyUp, double audioSeconds)> studioWaitLeft;
    // Key-down: arms early refine of a long take with readers of the take's sample count, its samples
    // and its prompt, the hearing language, and whether plain readings run.
    static std::function<void(std::function<size_t()> count, std::function<Samples()> samples,
                              std::function<std::string()> prompt, const std::string& language, bool hear)>
        earlyBegin;
    static std::function<void()> earlyCancel;
    // The latest early reading of the take (text and samples covered), waited for at most `wait`.
    struct EarlyReading {
        std::string text;
        size_t covered = 0;
    };
    static std::function<Maybe<EarlyReading>(double wait, const Cancel&)> heardSoFar;
    static std::function<int()> heardReads;
    // The words of this Mac's reading that the early reading did not cover, for the hint.
    static std::function<std::optional<std::string>(const std::string& whisper, size_t covered, size_t total,
                                                    const std::string& apple)>
        heardText;
    static std::function<std::string(const std::string& locale)> whisperLanguage;
    static std::function<void(const std::string&)> hudFinishing;
    static std::function<void(const std::string&)> hudUpdate;

    // ---- the polish chip and the what-changed panel beside the display's pill ----
    // One show of the chip: its words, its buttons (an absent action: no such button) and how long it
    // stays (none: until replaced). The app places it beside the pill (`HUD.pillFrame`, `HUD.offscreen`).
    struct ChipShow {
        std::string words;
        std::function<void()> undo;
        std::function<void()> changes;
        std::function<void()> tighten;
        std::optional<double> seconds;
    };
    static std::function<void(const ChipShow&)> polishChipShow;
    // Rises on every show of the chip.
    static std::function<int()> polishChipGeneration;
    struct ChangesShow {
        std::string said;
        std::string polished;
        std::string title;
        std::function<void()> keep;
        std::function<void()> useMine;
    };
    static std::function<void(const ChangesShow&)> polishChangesShow;
    // Polish learning: an offer and an undo counted under a place key.
    static std::function<void(const std::optional<std::string>& counts)> polishLearnOffered;
    static std::function<void(const std::optional<std::string>& counts)> polishLearnUndone;
    // A shorter text for `typed`, or nothing; `done` is called once, on the main loop.
    static std::function<void(const std::string& typed, const Words& vocabulary, PolishRoute route,
                              std::function<void(Maybe<std::string>)> done)>
        tightenRun;

    // ---- text transforms ----
    struct TransformRef {
        std::string name;
        std::string id;
    };
    struct TransformOutcome {
        enum class Kind { notRunnable, seatsUnavailable, applied, nothingSelected, notConfigured, refused, textChanged };
        Kind kind = Kind::notRunnable;
        std::string reason;  // for notRunnable and seatsUnavailable
    };
    // Runs a transform on the front app's selection; `done` is called once, on the main loop.
    static std::function<void(const TransformRef&, std::function<void(TransformOutcome)>)> transformRun;

    // Every hook back to its face before any service is installed.
    static void reset();
};

}  // namespace murmelo
