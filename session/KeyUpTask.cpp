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

#include <cmath>

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace {
void releaseHold() { safely([] { TakeHooks::noteDelivering(false); }); }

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
}  // namespace

void DictationSession::runKeyUpTask(std::shared_ptr<KeyUp> hand) {
    auto w = weak();
    auto eng = hand->engine;
    SessionWork::start<std::string>(
        platform::Cancellation(),
        [eng](const platform::Cancellation&) -> std::optional<std::string> { return eng->stop(); },
        [w, hand](std::optional<std::string> text) {
            auto self = w.lock();
            if (!self) {
                // The session is gone: the take still ends without losing its release.
                releaseHold();
                return;
            }
            try {
                self->afterStop(hand, text.value_or(""));
            } catch (...) {
                releaseHold();
            }
        });
}

void DictationSession::afterStop(std::shared_ptr<KeyUp> hand, std::string text) {
    auto& timing = *hand->timing;
    // Quick tap: polish the selection instead.
    if (QuickPolish::wants(hand->since, text, hand->silent, hand->source.has_value())) {
        safely([] { SessionHooks::earlyCancel(); });
        timing.discard();
        // Whatever type-as-you-speak typed goes before the selection is polished.
        SessionSteps::retractLive(hand->live, [hand] {
            safely([] { SessionDisplayHooks::finishHide(); });
            record("dictation.quickPolish");
            typeAssistLog("quick-tap-" + std::to_string(std::llround(hand->since * 1000)) + "ms", hand->app, 0);
            safely([] { TakeHooks::improveNow("double-tap", std::nullopt); });
            releaseHold();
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
    if (gate && gate->changed()) {
        safely([] { SessionHooks::earlyCancel(); });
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
            releaseHold();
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
    in.claim = hand->claim;
    in.place = hand->place;
    in.cloud = hand->cloud;
    in.nameCheck = hand->nameCheck;
    in.stoppedByRunaway = hand->stoppedByRunaway;
    auto w = weak();
    auto go = [w, hand, in]() mutable {
        auto self = w.lock();
        if (!self) return releaseHold();
        self->finishAndDeliver(std::move(in), [hand] { releaseHold(); });
    };

    // Speech over a selection: an instruction about it, or words that replace it.
    if (hand->selection) {
        const std::string selected = hand->selection->text;
        SelectionIntentJudge::judge(text, selected, FinishDeadline::passLimit,
                                    [w, hand, text, seconds, go](SelectionIntentJudge::Judgement j) mutable {
                                        typeAssistLog(j.intent.code() + "-by-" + j.by, hand->app,
                                                      unicode_text::graphemeCount(unicode_text::u16(text)));
                                        auto self = w.lock();
                                        if (!self) return releaseHold();
                                        if (j.intent.isReplace()) return go();
                                        hand->timing->discard();
                                        safely([] { SessionHooks::earlyCancel(); });
                                        if (!hand->silent) safely([] { SessionDisplayHooks::finishHide(); });
                                        if (!blank(text))
                                            safely([&] {
                                                Transcript::append(text, hand->app, seconds, false, std::nullopt,
                                                                   hand->source, std::nullopt, std::nullopt,
                                                                   platform::Clock::now());
                                            });
                                        safely([&] { TakeHooks::improveNow("dictation-key", j.intent.instruction()); });
                                        releaseHold();
                                    });
        return;
    }
    go();
}

}  // namespace murmelo
