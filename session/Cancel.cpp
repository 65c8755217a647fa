// Cancel of a recording take: the words heard so far go to the history as undelivered and the display
// offers Undo, which types them through the finish pipeline after all or puts an open draft back.
#include "session/TakeHandOff.h"

#include "core/Transcript.h"
#include "delivery/DraftController.h"
#include "input/AudioKeep.h"
#include "input/EscapeCancel.h"
#include "platform/Clock.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionWork.h"

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace {
// The stop task's answer, awaited by either Undo: the engine stops once, and Undo never races it.
struct Stopped {
    // raw is the engine's stopped text, samples are kept only for a pass take, and recording is
    // set only when the take has no source and was not silent.
    struct Answer {
        std::string raw;
        std::vector<std::string> segments;
        std::optional<Samples> samples;
        std::optional<std::string> recording;
    };
    std::optional<Answer> answer;
    std::vector<std::function<void(const Answer&)>> waiting;
    // Runs f at once if the answer is in, else queues it; a callback run at once is not wrapped in
    // safely.
    void then(std::function<void(const Answer&)> f) {
        if (answer) f(*answer);
        else waiting.push_back(std::move(f));
    }
    void arrive(Answer a) {
        answer = std::move(a);
        // Each queued callback runs inside safely, so one that throws does not stop the rest.
        auto w = std::move(waiting);
        for (auto& f : w) safely([&] { f(*answer); });
    }
};
}  // namespace

void DictationSession::cancelDictation() {
    // busy is cleared right below, so a second cancel of the same take returns here.
    if (!busy) return;
    // Paired with noteDelivering(false) in the stop task's completion, which runs whether or not
    // Undo is used.
    safely([] { TakeHooks::noteDelivering(true); });
    busy = false;
    safely([] { TakeHooks::noteCapturing(false); });
    safely([] { EscapeCancel::shared().disarm(); });
    safely([] { SessionDisplayHooks::setLive(false); });
    disarmMicWatch(true);
    // Cancels the runaway timer and zeroes its id in one statement.
    if (runaway_) platform::RunLoop::main().cancel(runaway_), runaway_ = 0;
    clearHoldKey();
    safely([] { SessionHooks::earlyCancel(); });
    // A canceled take is never heard by the server: its stretches in flight are called off.
    SessionSteps::cancelServer(nullptr, std::exchange(utteranceStream, nullptr));
    safely([] { SessionDisplayHooks::setIcon(false); });

    const double now = platform::Clock::now();
    // A take with no recorded start counts as 0 seconds.
    const double seconds = utteranceStart ? now - *utteranceStart : 0;
    const auto app = SessionSteps::frontBundle();
    const auto source = utteranceSource;
    const bool silent = utteranceSilent;
    const bool pass = utterancePass;
    record("dictation.cancelled");
    // What type-as-you-speak typed for this take is taken back; the person's own text stays.
    SessionSteps::retractLive(std::exchange(liveTyping, nullptr));
    // A failing draft lookup yields no draft; the draft's text is read only for a take that was
    // not silent.
    auto draft = guarded([] { return SessionDisplayHooks::draft(); }, std::shared_ptr<DraftController>());
    std::optional<std::string> draftText;
    if (!silent && draft) draftText = draft->fullText();

    // One Stopped is shared by the stop completion and both Undo paths, so the engine is stopped
    // once and Undo waits for it.
    auto stopped = std::make_shared<Stopped>();
    auto eng = engine;
    SessionWork::start<std::string>(
        platform::Cancellation(), [eng](const platform::Cancellation&) -> std::optional<std::string> { return eng->stop(); },
        [stopped, eng, pass, source, silent, draftText, app, seconds](std::optional<std::string> raw) {
            Stopped::Answer a;
            // A stop that returns nothing gives an empty raw text.
            a.raw = raw.value_or("");
            a.segments = guarded([&] { return eng->segments(); }, std::vector<std::string>());
            if (pass) a.samples = guarded([&] { return eng->utteranceSamples(); }, Samples());
            if (!source && !silent)
                a.recording = guarded([&] { return AudioKeep::save(eng->utteranceSamples(), platform::Clock::now(), false); },
                                      std::optional<std::string>());
            // The history row holds the draft's words when the draft had any, else the engine's
            // raw text.
            const std::string text = draftText && !draftText->empty() ? *draftText : a.raw;
            safely([&] {
                Transcript::append(text, app, seconds, false, std::nullopt, source, std::nullopt, a.recording,
                                   platform::Clock::now());
            });
            safely([] { TakeHooks::noteDelivering(false); });
            stopped->arrive(std::move(a));
        });

    auto w = weak();
    // A silent take is still stopped and recorded, but it gets no Undo offer.
    if (silent) {
        safely([] { SessionDisplayHooks::hide(); });
        return;
    }
    if (draft) {
        const DraftText snapshot = draft->snapshot();
        pendingDraft.reset();
        submitWhenReady = false;
        // The stop task's row holds the draft's words, those of a take still finishing into it too.
        if (draftText && !draftText->empty()) joinFinishing(std::nullopt);
        ++draftGeneration;
        safely([] { SessionDisplayHooks::endDraft(); });
        safely([&] {
            SessionDisplayHooks::showCanceled([w, stopped, snapshot, seconds, source] {
                stopped->then([w, snapshot, seconds, source](const Stopped::Answer&) {
                    auto self = w.lock();
                    if (!self) return;
                    // The snapshot is restored into a fresh controller only to read its plain text
                    // for the pending draft.
                    auto plain = DraftController::make(13);
                    plain->restore(snapshot);
                    self->restoreDraft(snapshot, PendingDraft{plain->text(), seconds, source});
                });
            });
        });
        return;
    }
    safely([&] {
        SessionDisplayHooks::showCanceled([w, stopped, seconds, source] {
            stopped->then([w, seconds, source](const Stopped::Answer& a) {
                auto self = w.lock();
                if (!self) return;
                // Undo is refused while another take is busy or delivering, or when nothing was
                // heard; an empty raw text always gets the "Nothing was heard" message, even when
                // another take is busy.
                if (self->busy || self->delivering > 0 || (a.raw.empty() && (!a.samples || a.samples->empty()))) {
                    SessionSteps::hudUpdate(a.raw.empty() ? "Nothing was heard to type." : "Finish this dictation first.");
                    self->delayedHide(failureHideDelay);
                    return;
                }
                record("hud.cancel.undone");
                safely([] { TakeHooks::noteDelivering(true); });
                FinishInput in;
                in.raw = a.raw;
                in.segments = a.segments;
                in.samples = a.samples;
                in.seconds = seconds;
                in.source = source;
                // The undone take is timed from the moment of Undo.
                in.timing = std::make_shared<DictationTiming>(false, std::nullopt, platform::Clock::now());
                in.recording = a.recording;
                // The noteDelivering(true) above is matched here when delivery ends.
                self->finishAndDeliver(std::move(in), [] { safely([] { TakeHooks::noteDelivering(false); }); });
            });
        });
    });
}

}  // namespace murmelo
