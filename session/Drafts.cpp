// The draft window's steps: open, words in, submit (typed into the app that was in front when the
// draft opened), cancel with Undo, restore.
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "core/Transcript.h"
#include "delivery/DraftController.h"
#include "delivery/Injector.h"
#include "delivery/InsertionContext.h"
#include "format/Formatter.h"
#include "platform/Clock.h"
#include "platform/RunningApplication.h"
#include "platform/Workspace.h"
#include "session/SessionWork.h"
#include "session/SessionDisplayHooks.h"

namespace murmelo {

using SessionSteps::openDraft;
using SessionSteps::record;
using SessionSteps::safely;

namespace {
// Pause between closing the draft and typing its text into the target app.
constexpr double submitDelay = 0.15;
// Used instead of submitDelay when submitDraft first has to activate the draft's target app.
constexpr double submitDelayAfterSwitch = 0.4;
}  // namespace

void DictationSession::startDraft() {
    // The target pid is captured only while no draft is open, so calling this again over an open
    // draft keeps the app chosen first.
    if (!openDraft()) draftTarget = SessionSteps::frontPid();
    const auto bundle = SessionSteps::frontBundle();
    const FormatterConfig draftConfig = config.effective(bundle);
    const bool polishOn = guarded([] { return SessionHooks::polishConfigured(); }, false);
    // Reuses the utterance's polish place when there is one, else starts a new one. Both closures
    // capture it and read the level again for each piece, falling back to everyWord if the lookup
    // throws.
    const auto place = utterancePlace ? utterancePlace : PolishHere::begin();
    SessionDisplayHooks::DraftFormat format = [draftConfig, place](const std::string& piece, const std::string& before) {
        const auto level = guarded([&] { return SessionHooks::placeLevel(place, std::nullopt); }, PolishLevel::everyWord);
        return Formatter::apply(piece, draftConfig.at(cleanupFor(level)),
                                before.empty() ? std::nullopt : std::optional<std::string>(before));
    };
    SessionDisplayHooks::DraftTidy tidy;
    if (polishOn) {
        const auto vocabulary = draftConfig.vocabulary;
        // Tidy is offered only when polish is configured. It cleans in the background only at the
        // light level and otherwise calls done(nullopt) at once, so the caller must accept either
        // a synchronous or an asynchronous reply.
        tidy = [place, vocabulary](const std::string& piece, std::function<void(std::optional<std::string>)> done) {
            const auto level = guarded([&] { return SessionHooks::placeLevel(place, std::nullopt); }, PolishLevel::everyWord);
            if (level != PolishLevel::light) return done(std::nullopt);
            SessionWork::start<std::string>(
                platform::Cancellation(),
                [piece, vocabulary](const platform::Cancellation& c) {
                    return SessionHooks::tidyClean(piece, vocabulary, 0, c);
                },
                [done](std::optional<std::string> cleaned) { done(std::move(cleaned)); });
        };
    }
    safely([&] { SessionDisplayHooks::beginDraft(format, tidy); });
    record("draft.started");
}

void DictationSession::waitForDraft(const std::string& raw, double seconds, const std::optional<std::string>& source) {
    // Words finished while the draft is open pile up: raw texts are joined by a space, seconds are
    // summed, and the first piece's source is kept. For example, "hello" (1.2 s) then "there" (0.8
    // s) gives "hello there" with 2.0 s.
    if (pendingDraft) {
        pendingDraft->raw += " " + raw;
        pendingDraft->seconds += seconds;
    } else {
        pendingDraft = PendingDraft{raw, seconds, source};
    }
    // Marking the draft as waiting is what later lets submitDraft get past its second gate.
    if (auto draft = openDraft()) {
        safely([&] { draft->finish({}); });
        safely([] { SessionDisplayHooks::setDraftWaiting(true); });
        safely([] { SessionDisplayHooks::bringDraftForward(); });
    }
    // A submit requested earlier, while busy or before the draft was waiting, runs now that the
    // words have arrived.
    if (submitWhenReady) {
        submitWhenReady = false;
        submitDraft();
    }
}

void DictationSession::submitDraft() {
    // A take still recording defers the submit and ends the dictation, so its words come back
    // through waitForDraft, which then submits.
    if (busy) {
        submitWhenReady = true;
        clearHoldKey();
        endDictation();
        return;
    }
    if (!guarded([] { return SessionDisplayHooks::draftWaiting(); }, false)) {
        submitWhenReady = true;
        return;
    }
    auto draft = openDraft();
    if (!draft) return;
    const std::string text = draft->text();
    // An empty draft submits nothing and leaves the pending words and the generation untouched.
    if (text.empty()) return;
    // Deliveries still headed for this draft are folded in before the generation is bumped,
    // because joinFinishing takes only those whose generation matches the current one.
    auto pending = joinFinishing(std::exchange(pendingDraft, std::nullopt));
    ++draftGeneration;
    safely([] { SessionDisplayHooks::endDraft(); });
    safely([] { SessionDisplayHooks::finishHide(); });
    record("draft.typed");

    double delay = submitDelay;
    const auto front = platform::Workspace::frontmostApplication();
    // The target is activated only when this process's own window is in front and the target
    // process still exists; otherwise the text goes to whatever app is in front.
    if (front && front->isThisProcess && draftTarget && platform::Workspace::processExists(*draftTarget)) {
        safely([&] { platform::RunningApplication{*draftTarget, std::nullopt, std::nullopt}.activate(); });
        delay = submitDelayAfterSwitch;
    }
    draftTarget.reset();
    auto w = weak();
    // Typing runs after the delay through a weak reference, so a session gone by then does
    // nothing; the text and the pending words travel as copies.
    platform::RunLoop::main().postAfter(delay, [w, text, pending] {
        auto self = w.lock();
        if (!self) return;
        const auto app = SessionSteps::frontBundle();
        // If the editable check throws, the text is inserted anyway; a field known to be
        // uneditable sends the text to the recovery display instead.
        const bool editable = guarded([] { return InsertionContext::hasEditableTarget(); }, true);
        if (editable) {
            const auto route = Injector::route(text, Prefs::injection());
            safely([&] { Injector::insert(text, route); });
            record(route == InjectionMode::paste ? "injection.pasted" : "injection.typed");
        } else {
            safely([&] { SessionDisplayHooks::recoveryShow(text); });
        }
        // A draft typed by hand with no dictated words behind it records 0 seconds.
        const double seconds = pending ? pending->seconds : 0;
        safely([&] {
            Transcript::append(text, app, seconds, editable, pending ? std::optional<std::string>(pending->raw) : std::nullopt,
                               pending ? pending->source : std::nullopt, std::nullopt, std::nullopt, platform::Clock::now());
        });
        record("dictation.completed", seconds, static_cast<int64_t>(text.size()));
        safely([] { TakeHooks::succeeded("capture"); });
    });
}

void DictationSession::cancelDraft() {
    auto draft = openDraft();
    if (!draft) return;
    // The snapshot and the pending words go into the Undo callback, which reopens the draft
    // through restoreDraft only if the session still exists.
    const DraftText snapshot = draft->snapshot();
    auto pending = joinFinishing(std::exchange(pendingDraft, std::nullopt));
    submitWhenReady = false;
    ++draftGeneration;
    record("draft.canceled");
    const double seconds = pending ? pending->seconds : 0;
    safely([&] {
        // The cancelled text is still logged, marked as not inserted.
        Transcript::append(draft->text(), SessionSteps::frontBundle(), seconds, false,
                           pending ? std::optional<std::string>(pending->raw) : std::nullopt,
                           pending ? pending->source : std::nullopt, std::nullopt, std::nullopt, platform::Clock::now());
    });
    safely([] { SessionDisplayHooks::endDraft(); });
    auto w = weak();
    safely([&] {
        SessionDisplayHooks::showCanceled([w, snapshot, pending] {
            if (auto self = w.lock()) self->restoreDraft(snapshot, pending);
        });
    });
}

std::optional<DictationSession::PendingDraft> DictationSession::joinFinishing(std::optional<PendingDraft> pending) {
    // Drops deliveries that are gone or ended, so every remaining weak pointer locks to a live
    // object in the loop below.
    std::erase_if(intoDraft_, [](const std::weak_ptr<Delivery>& w) {
        auto d = w.lock();
        return !d || d->ended;
    });
    for (const auto& w : intoDraft_) {
        auto d = w.lock();
        // Each delivery is folded in at most once: `keptByDraft` stops a later call from adding it
        // again. For example, pending "a" (1 s) plus a delivery "b" (2 s) gives "a b" with 3 s.
        if (d->keptByDraft || d->draftGeneration != draftGeneration) continue;
        d->keptByDraft = true;
        if (pending) {
            pending->raw += " " + d->in.raw;
            pending->seconds += d->in.seconds;
        } else {
            pending = PendingDraft{d->in.raw, d->in.seconds, d->in.source};
        }
    }
    return pending;
}

void DictationSession::restoreDraft(const DraftText& snapshot, std::optional<PendingDraft> pending) {
    // Ignored while a take is recording. Otherwise it leaves the draft in the same waiting state
    // that waitForDraft does, with the pending words handed back.
    if (busy) return;
    safely([] { SessionDisplayHooks::show(); });
    startDraft();
    auto draft = openDraft();
    if (draft) safely([&] { draft->restore(snapshot); });
    pendingDraft = std::move(pending);
    if (draft) {
        safely([&] { draft->finish({}); });
        safely([] { SessionDisplayHooks::setDraftWaiting(true); });
        safely([] { SessionDisplayHooks::bringDraftForward(); });
    }
}

}  // namespace murmelo
