// The begin of a take: state, display, route, the engine start (off the main thread), the runaway
// guard and the silent-microphone watch.
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/DraftController.h"
#include "delivery/InsertOwner.h"
#include "delivery/LiveTyping.h"
#include "format/Formatter.h"
#include "input/AudioKeep.h"
#include "input/DictationError.h"
#include "input/EscapeCancel.h"
#include "input/MicRoute.h"
#include "input/MicWarningChip.h"
#include "platform/Clock.h"
#include "platform/Workspace.h"
#include "session/FinishOpening.h"
#include "session/LevelStats.h"
#include "session/PolishLevel.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"
#include "session/TakeHooks.h"
#include "session/SessionWork.h"
#include "speech/DictationSupport.h"

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace SessionSteps {
// Runs `step` only when it is set and swallows anything it throws. Calling an empty hook inside
// `step` throws std::bad_function_call, which also ends up here, so one failing or unset hook
// cannot stop the steps that follow.
void safely(const std::function<void()>& step) {
    try {
        if (step) step();
    } catch (...) {
    }
}
// Usage recording goes through safely, so an unset or throwing counter hook never breaks a take.
void record(std::string_view id, double seconds, int64_t characters) {
    safely([&] { SessionHooks::record(id, seconds, characters); });
}
// Reads the workspace directly instead of the frontBundle hook, giving nothing when no app is in
// front.
std::optional<std::string> frontBundle() {
    if (auto front = platform::Workspace::frontmostApplication()) return front->bundleIdentifier;
    return std::nullopt;
}
std::optional<int32_t> frontPid() {
    if (auto front = platform::Workspace::frontmostApplication()) return front->pid;
    return std::nullopt;
}
void hudUpdate(const std::string& text) {
    safely([&] { SessionHooks::hudUpdate(text); });
}
// The open draft from the display hook, with a null pointer as the fallback passed to guarded.
std::shared_ptr<DraftController> openDraft() {
    return guarded([] { return SessionDisplayHooks::draft(); }, std::shared_ptr<DraftController>());
}
// `then` runs in each path: at once when there is no live typing, from retract's callback, or at
// once when retract throws. Each run is wrapped in safely.
void retractLive(const std::shared_ptr<LiveTyping>& live, std::function<void()> then) {
    if (!live) {
        if (then) safely(then);
        return;
    }
    try {
        live->retract([then](const std::string&) {
            if (then) safely(then);
        });
    } catch (...) {
        if (then) safely(then);
    }
}
// Cancels the race first and then the stream; each is skipped when it is absent or has no cancel
// action.
void cancelServer(const std::shared_ptr<ServerRace>& studio, const std::shared_ptr<ServerStream>& stream) {
    if (studio && studio->cancel) safely(studio->cancel);
    if (stream && stream->cancel) safely(stream->cancel);
}
// Adds the race's trace to the timing line only when the race has one.
void addTrace(DictationTiming& timing, const std::shared_ptr<ServerRace>& studio) {
    if (studio && studio->trace) safely([&] { timing.add(studio->trace); });
}
}  // namespace SessionSteps

// `busy` turns a second key-down during a take into a no-op. After that the steps run in order:
// capture state, display, draft, selection, live typing, mic watch, route, streamer, early refine,
// runaway guard, and finally the engine start in the background.
void DictationSession::beginDictation() {
    if (busy) return;
    busy = true;
    safely([] { TakeHooks::noteCapturing(true); });
    if (Prefs::escapeCancels()) safely([] { EscapeCancel::shared().arm(); });
    safely([] { TakeHooks::editWatchStop(); });
    submitWhenReady = false;
    // std::exchange uses up the one-shot source and silent flags, so they apply only to this take
    // and the next take starts from none/false.
    utteranceStart = platform::Clock::now();
    utterancePlace = PolishHere::begin();
    utteranceSource = std::exchange(nextSource, std::nullopt);
    utteranceSilent = std::exchange(nextSilent, false);
    safely([] { SessionDisplayHooks::setIcon(true); });
    safely([] { SessionDisplayHooks::setLive(true); });
    if (!utteranceSilent) safely([] { SessionDisplayHooks::show(); });
    // A draft opens only for a take that is shown on screen.
    if (Prefs::draftFirst() && !utteranceSilent) startDraft();
    const bool draftOpen = guarded([] { return SessionDisplayHooks::draft() != nullptr; }, false);
    utteranceSelection.reset();
    // The selection spot is read only for a shown take with no set source and no open draft.
    if (!utteranceSilent && !utteranceSource && !draftOpen)
        utteranceSelection = guarded([] { return TakeHooks::selectionSpot(); }, std::optional<TakeHooks::SelectionSpot>());
    // Type-as-you-speak on the field in front; the cleanup level is that of the place, asked at each step.
    liveTyping.reset();
    // Live typing starts only when neither a draft nor a selection will receive the words. The
    // `level` lambda asks placeLevel at each step, falling back to every word, so a hook installed
    // later is still picked up.
    if (!utteranceSilent && !draftOpen && !utteranceSelection) {
        const auto place = utterancePlace;
        auto level = [place] {
            return cleanupFor(guarded([&] { return SessionHooks::placeLevel(place, std::nullopt); }, PolishLevel::everyWord));
        };
        liveTyping = guarded([&] { return LiveTyping::begin(config, level); }, std::shared_ptr<LiveTyping>());
    }
    record("dictation.started");
    safely([] { TakeHooks::tried("capture"); });
    // Clears any mic watch and warning left by the previous take before a new watch is armed.
    disarmMicWatch(false);
    if (!utteranceSilent) armMicWatch();
    stoppedByRunaway = false;

    // The route of the take.
    utteranceNameCheck = utteranceCloud = utterancePass = false;
    // When the name check is ready and the hearing server is not available, the take uses the name
    // check; otherwise shouldUseCloud chooses cloud, given whether the local helper is ready. For
    // example, with the name check ready, the server available, the helper ready and no cloud, the
    // pass still runs on the local helper.
    if (Prefs::accuracyPass()) {
        const bool nameReady = guarded([] { return SessionHooks::nameCheckReady(); }, false);
        const bool studio = guarded([] { return TakeHooks::studioAvailable(); }, false);
        const bool localReady = guarded([] { return SessionHooks::refinerReady(); }, false);
        if (nameReady && !studio) {
            utteranceNameCheck = true;
        } else {
            utteranceCloud = guarded([&] { return TakeHooks::shouldUseCloud(localReady); }, false);
        }
        utterancePass = localReady || utteranceCloud || utteranceNameCheck;
    }
    // A second hearing needs the take's samples, so the engine keeps its audio whenever a pass is
    // planned.
    engine->keepAudio = utterancePass || AudioKeep::on();
    lastPartial.clear();
    // The timing line describes its own take: levels of a canceled or abandoned take go now.
    LevelStats::clear();
    InsertOwner::keyDown();
    safely([this] { Formatter::warm(config); });
    if (utteranceCloud) safely([] { TakeHooks::cloudPrewarm(); });
    // A streamer an earlier take left behind (a cancel, a failed start) sends nothing more.
    SessionSteps::cancelServer(nullptr, std::exchange(utteranceStream, nullptr));
    if (utteranceCloud) {
        auto eng = engine;
        // The sample reader captures the engine rather than the session.
        utteranceStream = guarded(
            [&] { return SessionHooks::streamBegin([eng] { return eng->utteranceSamples(); }, config.vocabulary); },
            std::shared_ptr<ServerStream>());
    }
    if (utteranceNameCheck) safely([] { TakeHooks::nameCheckPrewarm(); });
    // Early refine is armed only for a local or name-check pass, never for a cloud take.
    if (utterancePass && !utteranceCloud) armEarlyRefine();
    armRunawayGuard();

    // The engine starts off the main thread; its failure acts only while its take is the current one.
    const int take = InsertOwner::take();
    // The take number is saved here so that a start failure belonging to an older take can be
    // recognised later.
    engineTake_ = take;
    auto eng = engine;
    auto w = weak();
    // An empty error means the start succeeded, and the callback then does nothing. Through the
    // weak reference, a session that has since gone is left alone.
    SessionWork::start<std::exception_ptr>(
        platform::Cancellation(),
        [eng](const platform::Cancellation&) -> std::optional<std::exception_ptr> {
            try {
                eng->start(DictationSource::microphone());
            } catch (...) {
                return std::current_exception();
            }
            return std::nullopt;
        },
        [w, take](std::optional<std::exception_ptr> error) {
            auto self = w.lock();
            if (self && error) self->engineStartFailed(*error, take);
        });
}

// Sets up the readers that early refine uses on its own thread, then passes them to the earlyBegin
// hook together with the hearing language.
void DictationSession::armEarlyRefine() {
    // The readers hold the engine and look at the session weakly: once it is gone the prompt is built
    // from nothing.
    auto eng = engine;
    auto w = weak();
    auto count = [eng]() -> size_t { return (size_t)std::max(0, eng->utteranceSampleCount()); };
    auto samples = [eng] { return eng->utteranceSamples(); };
    auto prompt = [w] {
        auto self = w.lock();
        const Words vocabulary = self ? self->config.vocabulary : Words();
        const std::string heard = self ? self->lastPartial : std::string();
        return guarded([&] { return SessionHooks::hint(vocabulary, heard, FinishOpening::hintBudget); }, std::string());
    };
    // An empty locale setting is read as "en-US", and a failing language hook falls back to "en".
    const std::string locale = Prefs::localeID().empty() ? "en-US" : Prefs::localeID();
    const std::string language = guarded([&] { return SessionHooks::whisperLanguage(locale); }, std::string("en"));
    // Plain early readings are requested only when the vocabulary has terms to hint.
    const bool hear = !config.vocabulary.empty();
    safely([&] { SessionHooks::earlyBegin(count, samples, prompt, language, hear); });
}

// On a failed start of the current take, undoes what beginDictation set up and then tells the
// person, warns about the mic and reports the failure.
void DictationSession::engineStartFailed(std::exception_ptr error, int take) {
    // A late failure of an older take's start must not end the take recording now.
    if (!busy || take != InsertOwner::take()) {
        record("dictation.error");
        return;
    }
    // The order mirrors beginDictation: capture state, Escape, the display, the mic watch, the
    // hold key, the runaway timer, early refine and live typing.
    busy = false;
    safely([] { TakeHooks::noteCapturing(false); });
    safely([] { EscapeCancel::shared().disarm(); });
    safely([] { SessionDisplayHooks::setLive(false); });
    safely([] { SessionDisplayHooks::setIcon(false); });
    disarmMicWatch(false);
    clearHoldKey();
    if (runaway_) platform::RunLoop::main().cancel(runaway_), runaway_ = 0;
    safely([] { SessionHooks::earlyCancel(); });
    SessionSteps::retractLive(std::exchange(liveTyping, nullptr));

    // A silent take has no draft to tidy. An empty draft is closed; a draft with words is finished
    // and kept waiting at the front, so those words are not lost.
    if (auto draft = guarded([] { return SessionDisplayHooks::draft(); }, std::shared_ptr<DraftController>());
        draft && !utteranceSilent) {
        if (draft->isEmpty()) {
            safely([] { SessionDisplayHooks::endDraft(); });
        } else {
            safely([&] { draft->finish({}); });
            safely([] { SessionDisplayHooks::setDraftWaiting(true); });
            safely([] { SessionDisplayHooks::bringDraftForward(); });
        }
    }
    const auto mic = guarded([] { return MicRoute::lastDeviceName(); }, std::optional<std::string>());
    // "this mic" is used when no device name could be read.
    const std::string name = mic ? MicRoute::bareName(*mic) : "this mic";
    SessionSteps::hudUpdate(DictationSupport::plain(
        error, "Could not start listening on " + name + ". Pick another mic, or try again."));
    bool micFault = false;
    std::optional<DictationError::Case> which;
    // Rethrowing sorts the error by type. A DictationError gives both its case and the mic-fault
    // check, another std::exception gives only the mic-fault check, and anything else gives
    // neither.
    try {
        std::rethrow_exception(error);
    } catch (const DictationError& e) {
        which = e.errorCase();
        micFault = SilentMic::isMicFault(e);
    } catch (const std::exception& e) {
        micFault = SilentMic::isMicFault(e);
    } catch (...) {
    }
    // The mic warning shows only for a take that was on screen, and is dismissed after 8.
    if (micFault && !utteranceSilent) {
        const std::string words = "Could not use " + (mic ? MicRoute::bareName(*mic) : std::string("your mic"));
        safely([&] { SessionDisplayHooks::micWarningShow(words); });
        safely([] { SessionDisplayHooks::micWarningDismiss(8); });
    }
    record("dictation.error");
    // A denied mic or denied speech is reported as a permission failure; any other failure is
    // reported as a capture failure, either mic_fault or start_failed.
    safely([&] {
        if (which == DictationError::Case::micDenied) TakeHooks::failed("permission", "mic_denied", "permission_denied");
        else if (which == DictationError::Case::speechDenied)
            TakeHooks::failed("permission", "speech_denied", "permission_denied");
        else TakeHooks::failed("capture", micFault ? "mic_fault" : "start_failed", "action_failed");
    });
    delayedHide(failureHideDelay);
}

// Cancels any earlier timer and then posts a single one. If it fires while the session still
// exists and is still busy, it shows the display with runawayLine, marks the take as stopped by
// the runaway guard, clears the hold key and ends the take.
void DictationSession::armRunawayGuard() {
    auto& loop = platform::RunLoop::main();
    if (runaway_) loop.cancel(runaway_);
    auto w = weak();
    runaway_ = loop.postAfter(runawaySeconds, [w] {
        auto self = w.lock();
        if (!self) return;
        // The handle is set to zero first, so later cancel calls never point at a timer that has
        // already fired.
        self->runaway_ = 0;
        if (!self->busy) return;
        safely([] { SessionDisplayHooks::show(); });
        SessionSteps::hudUpdate(runawayLine);
        self->stoppedByRunaway = true;
        self->clearHoldKey();
        self->endDictation();
    });
}

// Each take gets a fresh watch starting at the current uptime. The repeating timer cancels itself
// once the session is gone, no longer busy, or has no watch.
void DictationSession::armMicWatch() {
    micWatch_ = std::make_shared<MicWatchBox>(platform::Clock::uptime());
    auto w = weak();
    micWatchTimer_ = platform::RunLoop::main().addTimer(micWatchInterval, true, [w] {
        auto self = w.lock();
        if (!self || !self->busy || !self->micWatch_) {
            if (self && self->micWatchTimer_) platform::RunLoop::main().cancel(self->micWatchTimer_), self->micWatchTimer_ = 0;
            return;
        }
        const bool showing = guarded([] { return SessionDisplayHooks::micWarningShowing(); }, false);
        const auto action = SilentMic::tick(self->micWatch_->watch, platform::Clock::uptime(),
                                            self->engine->isRunning(), showing);
        // The polish chip is dismissed before the mic warning shows, so the two never appear
        // together.
        if (action == QMVoiceMic::Action::warn) {
            safely([] { SessionDisplayHooks::polishChipDismiss(); });
            const auto mic = guarded([] { return MicRoute::lastDeviceName(); }, std::optional<std::string>());
            safely([&] { SessionDisplayHooks::micWarningShow(SilentMic::words(mic)); });
            record("mic.silent.warned");
        } else if (action == QMVoiceMic::Action::dismiss) {
            safely([] { SessionDisplayHooks::micWarningDismiss(0); });
            record("mic.silent.recovered");
        }
    });
}

// With `linger` set, a mic warning still on screen is dismissed after 8; otherwise it goes at
// once.
void DictationSession::disarmMicWatch(bool linger) {
    if (micWatchTimer_) platform::RunLoop::main().cancel(micWatchTimer_);
    micWatchTimer_ = 0;
    micWatch_.reset();
    if (guarded([] { return SessionDisplayHooks::micWarningShowing(); }, false))
        safely([linger] { SessionDisplayHooks::micWarningDismiss(linger ? 8 : 0); });
}

void DictationSession::clearHoldKey() {
    if (hotkey) hotkey->clearRunningState();
}

// Ending a take also clears the hold key's running state, just as the runaway guard does.
void DictationSession::toggleDictation() {
    if (busy) {
        clearHoldKey();
        endDictation();
    } else {
        beginDictation();
    }
}

}  // namespace murmelo
