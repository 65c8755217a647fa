/*
 * Supplies the default answer of each SessionHooks hook, so a take runs before any real service is
 * installed. The hook objects are defined first and a namespace-scope initializer then calls
 * reset(), which assigns each default. Most defaults answer nothing, false, zero or an empty
 * pointer, and a pass with no answer leaves this Mac's words standing. Some defaults still do real
 * work: the time limits are computed, tidyWords, wordsChanged and whisperLanguage handle text, and
 * record, tidyRulesOn, currentTake, cleanupLeft, frontBundle, precedingText and studioSettles
 * forward to core, delivery, workspace or race code.
 */
#include "session/SessionHooks.h"

#include "speech/StudioFirst.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/InsertOwner.h"
#include "delivery/InsertionContext.h"
#include "platform/Workspace.h"
#include "format/UnicodeText.h"

#include <algorithm>

namespace murmelo {

// These definitions come before `installed` below. Statics in one translation unit are initialised
// in order, so reset() assigns into std::function objects that already exist.
std::function<bool()> SessionHooks::refinerReady;
decltype(SessionHooks::refine) SessionHooks::refine;
std::function<double(double)> SessionHooks::refinerTimeout;
decltype(SessionHooks::earlyFinish) SessionHooks::earlyFinish;
decltype(SessionHooks::judge) SessionHooks::judge;
decltype(SessionHooks::hint) SessionHooks::hint;
std::function<bool()> SessionHooks::cloudAvailable;
std::function<bool()> SessionHooks::openAIAvailable;
std::function<double(double)> SessionHooks::cloudTimeout;
decltype(SessionHooks::cloudTranscribe) SessionHooks::cloudTranscribe;
std::function<bool()> SessionHooks::nameCheckReady;
decltype(SessionHooks::nameCheckScreen) SessionHooks::nameCheckScreen;
std::function<double(double)> SessionHooks::nameCheckTimeout;
// reset() sets this to 0.35 again, so a changed grace does not survive a reset.
double SessionHooks::nameCheckGrace = 0.35;
decltype(SessionHooks::nameCheckTranscribe) SessionHooks::nameCheckTranscribe;
decltype(SessionHooks::studioSettles) SessionHooks::studioSettles;
std::function<double(double)> SessionHooks::studioLateLimit;
std::function<void()> SessionHooks::serverGaveUp;
decltype(SessionHooks::streamBegin) SessionHooks::streamBegin;
decltype(SessionHooks::raceStart) SessionHooks::raceStart;
decltype(SessionHooks::localPolish) SessionHooks::localPolish;
std::function<bool()> SessionHooks::polishConfigured;
decltype(SessionHooks::polishClean) SessionHooks::polishClean;
decltype(SessionHooks::tidyAlreadyClean) SessionHooks::tidyAlreadyClean;
decltype(SessionHooks::tidyWords) SessionHooks::tidyWords;
decltype(SessionHooks::tidyClean) SessionHooks::tidyClean;
decltype(SessionHooks::tidyRules) SessionHooks::tidyRules;
decltype(SessionHooks::polishLimit) SessionHooks::polishLimit;
decltype(SessionHooks::seats) SessionHooks::seats;
decltype(SessionHooks::rewrite) SessionHooks::rewrite;
decltype(SessionHooks::record) SessionHooks::record;
std::function<bool()> SessionHooks::tidyRulesOn;
std::function<int()> SessionHooks::currentTake;
decltype(SessionHooks::cleanupLeft) SessionHooks::cleanupLeft;
decltype(SessionHooks::frontBundle) SessionHooks::frontBundle;
decltype(SessionHooks::placeLevel) SessionHooks::placeLevel;
decltype(SessionHooks::precedingText) SessionHooks::precedingText;
decltype(SessionHooks::wordsChanged) SessionHooks::wordsChanged;
decltype(SessionHooks::tightenWhy) SessionHooks::tightenWhy;
decltype(SessionHooks::hudRest) SessionHooks::hudRest;
decltype(SessionHooks::polishRoute) SessionHooks::polishRoute;
decltype(SessionHooks::polishChipShow) SessionHooks::polishChipShow;
decltype(SessionHooks::polishChipGeneration) SessionHooks::polishChipGeneration;
decltype(SessionHooks::polishChangesShow) SessionHooks::polishChangesShow;
decltype(SessionHooks::polishLearnOffered) SessionHooks::polishLearnOffered;
decltype(SessionHooks::polishLearnUndone) SessionHooks::polishLearnUndone;
decltype(SessionHooks::tightenRun) SessionHooks::tightenRun;
decltype(SessionHooks::transformRun) SessionHooks::transformRun;
decltype(SessionHooks::studioWaitLeft) SessionHooks::studioWaitLeft;
decltype(SessionHooks::earlyBegin) SessionHooks::earlyBegin;
decltype(SessionHooks::earlyCancel) SessionHooks::earlyCancel;
decltype(SessionHooks::heardSoFar) SessionHooks::heardSoFar;
decltype(SessionHooks::heardReads) SessionHooks::heardReads;
decltype(SessionHooks::heardText) SessionHooks::heardText;
decltype(SessionHooks::whisperLanguage) SessionHooks::whisperLanguage;
decltype(SessionHooks::hudFinishing) SessionHooks::hudFinishing;
decltype(SessionHooks::hudUpdate) SessionHooks::hudUpdate;

namespace {
// The bool only exists to run reset() once while this file's statics are initialised, which leaves
// no hook empty once that has happened.
const bool installed = [] {
    SessionHooks::reset();
    return true;
}();
}  // namespace

// Overwrites whatever the application installed, so calling this after the services are set puts
// the session back to keeping this Mac's words.
void SessionHooks::reset() {
    // Accuracy pass: no helper, no early parts, no judge (this Mac's words are kept), no hint.
    refinerReady = [] { return false; };
    refine = [](const Samples&, const std::string&, const std::string&, double, const Cancel&) -> Maybe<HearingReply> {
        return std::nullopt;
    };
    // The limit is 1.2 s plus 0.08 s per audio second, with negative lengths counted as 0 and a
    // cap of 4 s. For example, 10 s of audio gives 2.0 s, and the cap is reached at 35 s.
    refinerTimeout = [](double secs) { return std::min(4.0, 1.2 + 0.08 * std::max(0.0, secs)); };
    earlyFinish = [](const Samples&, const std::string&, double, const Cancel&) -> Maybe<HearingReply> {
        return std::nullopt;
    };
    // A verdict with use=false tells the session to keep this Mac's words; "no-judge" goes in the
    // text field as the reason.
    judge = [](const std::string&, const std::string&, const std::string&, double) {
        return HearingVerdict{false, "no-judge"};
    };
    hint = [](const Words&, const std::string&, int) { return std::string(); };

    // Cloud: not available, no own key, no name check.
    cloudAvailable = [] { return false; };
    openAIAvailable = [] { return false; };
    // The limit is 3 s plus 0.08 s per audio second, capped at 12 s. For example, 20 s of audio
    // gives 4.6 s, and the cap is reached at 112.5 s.
    cloudTimeout = [](double secs) { return std::min(12.0, 3.0 + 0.08 * std::max(0.0, secs)); };
    cloudTranscribe = [](const Samples&, const std::string&, const std::string&, double, const std::string&,
                         const Words&, const Cancel&) -> Maybe<HearingReply> { return std::nullopt; };
    nameCheckReady = [] { return false; };
    nameCheckScreen = [](const std::string&) { return Words{}; };
    // The limit is 1 s plus 0.04 s per audio second, capped at 4 s. For example, 30 s of audio
    // gives 2.2 s, and the cap is reached at 75 s.
    nameCheckTimeout = [](double secs) { return std::min(4.0, 1.0 + 0.04 * std::max(0.0, secs)); };
    nameCheckGrace = 0.35;
    nameCheckTranscribe = [](const Samples&, const std::string&, const Words&, double,
                             const Cancel&) -> Maybe<HearingReply> { return std::nullopt; };

    // Hearing server: its refusal rule and late limit are the race's own; a miss goes nowhere yet.
    studioSettles = [](const std::optional<std::string>& reason, const std::string& apple) {
        // Unlike most defaults here, this one already applies the race's real refusal rule from
        // StudioFirst instead of a no-answer.
        return StudioFirst::settles(reason, apple);
    };
    studioLateLimit = [](double secs) { return StudioFirst::lateLimit(secs); };
    // A server miss is dropped without any effect.
    serverGaveUp = [] {};
    // No server: no stretches while speaking, no race at key-up.
    streamBegin = [](std::function<Samples()>, const Words&) { return std::shared_ptr<ServerStream>(); };
    raceStart = [](std::function<Samples()>, size_t, const std::string&, const Words&,
                   const std::shared_ptr<ServerStream>&) { return std::shared_ptr<ServerRace>(); };

    // Cleanup and polish: no on-device model, no own key, no AI plans, no rules.
    localPolish = [](const std::string&, const Words&, double, const Cancel&) -> Maybe<std::string> {
        return std::nullopt;
    };
    polishConfigured = [] { return false; };
    polishClean = [](const std::string&, double, const Cancel&) -> Maybe<std::string> { return std::nullopt; };
    tidyAlreadyClean = [](const std::string&) { return false; };
    // Trims the whole text, splits it on spaces in UTF-16, converts each piece back and trims it
    // again, dropping any piece that ends up empty. For example, "  hello   world " gives
    // ["hello", "world"].
    tidyWords = [](const std::string& text) {
        Words words;
        for (const auto& w : unicode_text::splitSpaces(unicode_text::u16(unicode_text::trimWhitespace(text)))) {
            const auto s = unicode_text::trimWhitespace(unicode_text::u8(w));
            if (!s.empty()) words.push_back(s);
        }
        return words;
    };
    tidyClean = [](const std::string&, const Words&, double, const Cancel&) -> Maybe<std::string> {
        return std::nullopt;
    };
    tidyRules = [](const std::string&) -> Maybe<TidyRulesResult> { return std::nullopt; };
    // Medium cleanup starts at 4 s and any other level at 2.5 s; each word beyond 30 adds 1/30 s,
    // with a cap of 7 s. For example, medium with 90 words gives 4 + 60/30 = 6 s, medium with 150
    // words caps at 7 s, and another level with 45 words gives 3 s.
    polishLimit = [](CleanupLevel level, int words) {
        const double base = level == CleanupLevel::medium ? 4.0 : 2.5;
        return std::min(7.0, base + std::max(0, words - 30) / 30.0);
    };
    seats = [](const std::string&, CleanupLevel, const Words&, double, const Cancel&) {
        // The answer is skipped with no text, so nothing is polished by the AI plans.
        return SeatsOutcome{SeatsOutcome::Kind::skipped, {}};
    };
    rewrite = [](const std::string&, const Words&, double, const Cancel&) -> Maybe<std::string> {
        return std::nullopt;
    };

    // These four defaults forward to the real counters, settings and take owner, so they work
    // without any service being installed.
    record = [](std::string_view id, double seconds, int64_t characters) { Stats::record(id, seconds, characters); };
    tidyRulesOn = [] { return Prefs::tidyRules(); };
    currentTake = [] { return InsertOwner::take(); };
    cleanupLeft = [](std::optional<double> answerAt, double now) { return InsertOwner::cleanupLeft(answerAt, now); };

    // The workspace and the field are the delivery area's; no polish plan or Tighten yet: every word.
    frontBundle = [] {
        const auto front = platform::Workspace::frontmostApplication();
        return front ? front->bundleIdentifier : std::optional<std::string>();
    };
    // Ignores both the place and the landing app and always answers every word.
    placeLevel = [](const std::shared_ptr<PolishHere>&, const std::optional<std::string>&) {
        return PolishLevel::everyWord;
    };
    precedingText = [] { return InsertionContext::precedingText(); };
    // Calls the tidyWords hook at the moment of comparison, so an installed tidyWords also changes
    // this check. For example, "Hello  world" and "hello world" give the same words, so the answer
    // is false.
    wordsChanged = [](const std::string& a, const std::string& b) {
        return tidyWords(unicode_text::lower(a)) != tidyWords(unicode_text::lower(b));
    };
    tightenWhy = [](const std::string&, PolishLevel, CleanupLevel, PolishRoute) { return std::optional<std::string>(); };
    hudRest = [] {};

    // No polish route, no server to wait for, no early readings, no display.
    polishRoute = [] { return PolishRoute::none; };
    // Zero means the session never waits for a server answer after key-up.
    studioWaitLeft = [](double, double) { return 0.0; };
    earlyBegin = [](std::function<size_t()>, std::function<Samples()>, std::function<std::string()>, const std::string&,
                    bool) {};
    earlyCancel = [] {};
    heardSoFar = [](double, const Cancel&) -> Maybe<EarlyReading> { return std::nullopt; };
    heardReads = [] { return 0; };
    heardText = [](const std::string&, size_t, size_t, const std::string&) { return std::optional<std::string>(); };
    // find_first_of gives npos when there is no separator, and substr then keeps the whole string.
    // So "pt_BR" becomes "pt", "EN" becomes "en", and an empty locale stays empty.
    whisperLanguage = [](const std::string& locale) {
        // "en-US" -> "en": the language part of the locale.
        const auto cut = locale.find_first_of("-_");
        return unicode_text::lower(locale.substr(0, cut));
    };
    hudFinishing = [](const std::string&) {};
    hudUpdate = [](const std::string&) {};

    // No chip on screen, no model for Tighten, no transforms set up.
    polishChipShow = [](const ChipShow&) {};
    // A constant 0, so the chip generation never rises until a real display hook is installed.
    polishChipGeneration = [] { return 0; };
    polishChangesShow = [](const ChangesShow&) {};
    polishLearnOffered = [](const std::optional<std::string>&) {};
    polishLearnUndone = [](const std::optional<std::string>&) {};
    // Calls `done` at once, with no shorter text, in the caller's own context; an empty `done` is
    // skipped.
    tightenRun = [](const std::string&, const Words&, PolishRoute, std::function<void(Maybe<std::string>)> done) {
        if (done) done(std::nullopt);
    };
    // Reports notRunnable with a reason meant to be shown to the person.
    transformRun = [](const TransformRef&, std::function<void(TransformOutcome)> done) {
        if (done) done(TransformOutcome{TransformOutcome::Kind::notRunnable, "Transforms are not set up yet."});
    };
}

}  // namespace murmelo
