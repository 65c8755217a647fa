// The end task of a take: stops the engine (off the main thread), then settles the endings that never
// reach the pipeline (a quick tap, a far voice, an instruction about the selection) or hands the take
// to finishAndDeliver. Every path releases the delivery hold exactly once.
#include "session/TakeHandOff.h"

#include "core/Transcript.h"
#include "delivery/LiveTyping.h"
#include "delivery/FinishDeadline.h"
#include "delivery/QuickPolish.h"
#include "delivery/SelectionIntentJudge.h"
#include "format/UnicodeText.h"
#include "input/AudioKeep.h"
#include "platform/Clock.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionWork.h"
#include "core/Prefs.h"
#include "delivery/Finish.h"
#include "delivery/InsertOwner.h"
#include "speech/StudioFirst.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace {
// The take's one end: the delivery hold goes down once, whichever road got there first.
template <class Hand>
void releaseHold(const std::shared_ptr<Hand>& hand) {
    if (hand->released) return;
    hand->released = true;
    safely([] { TakeHooks::noteDelivering(false); });
}

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

void typeAssistLog(const std::string& code, const std::optional<std::string>& app, int64_t characters) {
    safely([&] { TakeHooks::typeAssistLog("dictation-key", code, app, characters); });
}

// The take's samples kept as a recording (not waiting for the write), or none.
std::optional<std::string> keep(const std::shared_ptr<DictationEngineProtocol>& engine) {
    return guarded([&] { return AudioKeep::save(engine->utteranceSamples(), platform::Clock::now(), false); },
                   std::optional<std::string>());
}

// The longest the session waits for the server's early answer beyond the limit it hands the race,
// so a race that never answers cannot hold the take.
constexpr double aheadGrace = 0.1;
}  // namespace

// The stop's final words, on the main loop: whoever asks before they came is answered when they come.
struct DictationSession::StopWait {
    std::optional<std::string> text;
    std::function<void(std::string)> next;
    void arrive(std::string t) {
        text = std::move(t);
        if (auto f = std::exchange(next, nullptr)) f(*text);
    }
    void then(std::function<void(std::string)> f) {
        if (text) f(*text);
        else next = std::move(f);
    }
};

bool DictationSession::typesAhead(const KeyUp& hand) {
    const auto& studio = hand.studio;
    if (!studio || !studio->ahead || !hand.pass || !Prefs::studioAhead() || !Prefs::accuracyPass()) return false;
    if (hand.silent || hand.source || hand.live || hand.selection) return false;
    if (SessionSteps::openDraft()) return false;
    if (hand.since < QuickPolish::window) return false;
    return !(Prefs::instantShort() && Finish::typesInstantly(true, studio->audioSeconds, studio->heard));
}

void DictationSession::runKeyUpTask(std::shared_ptr<KeyUp> hand) {
    auto w = weak();
    auto eng = hand->engine;
    // Once the server has answered, this Mac's final words are awaited only briefly.
    if (hand->studio) eng->finalCap = StudioFirst::appleFinalCap;

    // The stop runs off the main thread; the race may watch it finish while the session waits.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::shared_future<std::string> stop = promise->get_future().share();
    auto stopped = std::make_shared<StopWait>();
    SessionWork::start<std::string>(
        platform::Cancellation(),
        [eng, promise](const platform::Cancellation&) -> std::optional<std::string> {
            std::string text;
            try {
                text = eng->stop();
            } catch (...) {
            }
            promise->set_value(text);
            return text;
        },
        [stopped](std::optional<std::string> text) { stopped->arrive(text.value_or("")); });

    auto ordinary = [w, hand](std::string text) {
        auto self = w.lock();
        if (!self) return releaseHold(hand);  // the session is gone: the take still ends
        try {
            self->afterStop(hand, std::move(text));
        } catch (...) {
            releaseHold(hand);
        }
    };
    if (!typesAhead(*hand)) return stopped->then(ordinary);

    // The server's answer typed ahead of a slow stop, when it comes within what is left of its wait.
    auto studio = hand->studio;
    const double limit = std::max(
        0.0, guarded([&] { return SessionHooks::studioWaitLeft(hand->timing->elapsed(), studio->audioSeconds); }, 0.0));
    const Words vocabulary = config.vocabulary;
    std::function<bool()> clear = [eng] { return guarded([&] { return eng->gateClear(); }, false); };
    SessionWork::within<ServerRace::Typed>(
        limit + aheadGrace,
        [studio, stop, limit, vocabulary, clear](const platform::Cancellation& c) {
            return studio->ahead(c, stop, limit, vocabulary, clear);
        },
        [w, hand, stopped, ordinary](Maybe<ServerRace::Typed> typed) {
            auto self = w.lock();
            if (!typed || !self) return stopped->then(ordinary);
            try {
                self->typeAhead(hand, std::move(*typed), stopped);
            } catch (...) {
                stopped->then([hand](std::string) { releaseHold(hand); });
            }
        });
}

void DictationSession::typeAhead(std::shared_ptr<KeyUp> hand, ServerRace::Typed typed,
                                 std::shared_ptr<StopWait> stopped) {
    auto& timing = *hand->timing;
    const auto& studio = hand->studio;
    // This Mac's later partials of the take must not change what the server's words already settled.
    pastKeyUpTake = hand->take;
    const auto recording = keep(hand->engine);
    timing.mark("ahead");
    timing.note("startup", guarded([&] { return hand->engine->lastStartupSeconds(); }, 0.0));
    timing.note("first_audio", guarded([&] { return hand->engine->lastFirstAudioSeconds(); }, 0.0));
    record("studiofirst.ahead");

    FinishInput in;
    in.raw = studio->heard;
    in.segments = {studio->heard};
    in.samples = guarded([&] { return hand->engine->utteranceSamples(); }, Samples());
    in.seconds = hand->start ? platform::Clock::now() - *hand->start : 0;
    in.timing = hand->timing;
    in.recording = recording;
    in.studio = studio;
    in.ahead = std::move(typed);
    in.claim = hand->claim;
    in.place = hand->place;
    in.cloud = hand->cloud;
    in.nameCheck = hand->nameCheck;
    in.stoppedByRunaway = hand->stoppedByRunaway;
    finishAndDeliver(std::move(in), [hand, stopped] {
        // The engine is let finish; a voice gate that changed the take after its words were typed is
        // only counted, and only while no newer take began.
        stopped->then([hand](std::string) {
            const auto gate = guarded([&] { return hand->engine->lastGate(); }, std::optional<VoiceGate::Verdict>());
            if (gate && gate->changed() && hand->take == InsertOwner::take()) record("studiofirst.ahead.gatelate");
            releaseHold(hand);
        });
    });
}

void DictationSession::afterStop(std::shared_ptr<KeyUp> hand, std::string text) {
    auto& timing = *hand->timing;
    // Quick tap: polish the selection instead.
    if (QuickPolish::wants(hand->since, text, hand->silent, hand->source.has_value())) {
        safely([] { SessionHooks::earlyCancel(); });
        SessionSteps::cancelServer(hand->studio, hand->stream);
        timing.discard();
        // Whatever type-as-you-speak typed goes before the selection is polished.
        SessionSteps::retractLive(hand->live, [hand] {
            safely([] { SessionDisplayHooks::finishHide(); });
            record("dictation.quickPolish");
            typeAssistLog("quick-tap-" + std::to_string(std::llround(hand->since * 1000)) + "ms", hand->app, 0);
            safely([] { TakeHooks::improveNow("double-tap", std::nullopt); });
            releaseHold(hand);
        });
        return;
    }
    const auto recording = !hand->source && !hand->silent ? keep(hand->engine) : std::nullopt;
    timing.mark("stop");
    if (hand->engine->lastStopCapped()) timing.tag("capped", "1");
    timing.note("startup", hand->engine->lastStartupSeconds());
    timing.note("first_audio", hand->engine->lastFirstAudioSeconds());
    // The take's own key-down time, never a newer take's.
    const double seconds = hand->start ? platform::Clock::now() - *hand->start : 0;

    // The voice gate.
    const auto gate = guarded([&] { return hand->engine->lastGate(); }, std::optional<VoiceGate::Verdict>());
    auto studio = hand->studio;
    if (gate && gate->changed()) {
        safely([] { SessionHooks::earlyCancel(); });
        // The server heard the take as it was recorded, not as the gate left it.
        SessionSteps::cancelServer(studio, hand->stream);
        studio = nullptr;
        if (gate->dropAll) {
            timing.tag("empty", "far");
            timing.write(0, hand->source, DictationOutcome::none);
            // A far voice typed nothing the person meant: what type-as-you-speak typed goes.
            SessionSteps::retractLive(hand->live);
            if (!hand->silent) {
                SessionSteps::hudUpdate(farVoiceLine);
                delayedHide(failureHideDelay);
                if (!blank(text)) {
                    safely([&] { SessionDisplayHooks::recoveryShow(text); });
                    record("voicegate.offered");
                }
            }
            safely([&] {
                Transcript::append(text, hand->app, seconds, false, std::nullopt, hand->source, std::nullopt, recording,
                                   platform::Clock::now());
            });
            releaseHold(hand);
            return;
        }
    }

    FinishInput in;
    in.raw = text;
    in.segments = guarded([&] { return hand->engine->segments(); }, std::vector<std::string>());
    if (hand->pass) in.samples = guarded([&] { return hand->engine->utteranceSamples(); }, Samples());
    in.seconds = seconds;
    in.source = hand->source;
    in.silent = hand->silent;
    in.timing = hand->timing;
    in.live = hand->live;
    in.recording = recording;
    in.studio = studio;
    in.claim = hand->claim;
    in.place = hand->place;
    in.cloud = hand->cloud;
    in.nameCheck = hand->nameCheck;
    in.stoppedByRunaway = hand->stoppedByRunaway;
    auto w = weak();
    auto go = [w, hand, in]() mutable {
        auto self = w.lock();
        if (!self) return releaseHold(hand);
        self->finishAndDeliver(std::move(in), [hand] { releaseHold(hand); });
    };

    // Speech over a selection: an instruction about it, or words that replace it.
    if (hand->selection) {
        const std::string selected = hand->selection->text;
        SelectionIntentJudge::judge(text, selected, FinishDeadline::passLimit,
                                    [w, hand, text, seconds, go](SelectionIntentJudge::Judgement j) mutable {
                                        typeAssistLog(j.intent.code() + "-by-" + j.by, hand->app,
                                                      unicode_text::graphemeCount(unicode_text::u16(text)));
                                        auto self = w.lock();
                                        if (!self) return releaseHold(hand);
                                        if (j.intent.isReplace()) return go();
                                        hand->timing->discard();
                                        safely([] { SessionHooks::earlyCancel(); });
                                        SessionSteps::cancelServer(hand->studio, hand->stream);
                                        if (!hand->silent) safely([] { SessionDisplayHooks::finishHide(); });
                                        if (!blank(text))
                                            safely([&] {
                                                Transcript::append(text, hand->app, seconds, false, std::nullopt,
                                                                   hand->source, std::nullopt, std::nullopt,
                                                                   platform::Clock::now());
                                            });
                                        safely([&] { TakeHooks::improveNow("dictation-key", j.intent.instruction()); });
                                        releaseHold(hand);
                                    });
        return;
    }
    go();
}

}  // namespace murmelo
