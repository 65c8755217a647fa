// finishAndDeliver: the draft hand-over, the opening and formatting of the finish, then delivery: the
// draft, the focused field (typed or pasted), the recovery card, or the empty and silent endings.
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "core/Transcript.h"
#include "delivery/DraftController.h"
#include "delivery/Injector.h"
#include "delivery/InsertionContext.h"
#include "input/MicRoute.h"
#include "input/VoiceGate.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/SessionDisplayHooks.h"
#include "speech/DictationSupport.h"

#include <cstdio>

namespace murmelo {

using SessionSteps::openDraft;
using SessionSteps::record;
using SessionSteps::safely;

namespace {
// Formats with one decimal for the dB tags of the empty ending; for example -41.26 gives "-41.3".
// The 32-byte buffer is ample for the level values these tags carry.
std::string fixed1(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}
}  // namespace

// The shared Delivery carries the input, the done callback and the ended flag through every
// continuation, so they outlive this call while the opening runs. `delivering` goes up here; each
// path that still has the session ends in finishTake, which brings it down once.
void DictationSession::finishAndDeliver(FinishInput input, std::function<void()> done) {
    auto d = std::make_shared<Delivery>();
    d->in = std::move(input);
    d->done = std::move(done);
    // A timing made here is not opened, so it adds no mark to the open file and can never turn
    // into a crash line.
    if (!d->in.timing) d->in.timing = std::make_shared<DictationTiming>(false, std::nullopt, platform::Clock::now());
    ++delivering;

    // Draft hand-over: a draft the person typed into takes the words at once.
    if (auto draft = openDraft(); draft && !d->in.silent) {
        safely([&] { draft->finish(d->in.segments); });
        // A draft the person edited keeps the words as they stand: the timing is dropped without a
        // line, the raw words wait with the draft, and the take ends without running the finish.
        if (draft->userEdited()) {
            d->in.timing->discard();
            waitForDraft(d->in.raw, d->in.seconds, d->in.source);
            return finishTake(d);
        }
        d->draftShown = true;
    }
    // The generation noted now lets deliver tell whether the same draft is still open when the
    // finish lands.
    d->draftGeneration = draftGeneration;
    // Held weakly in intoDraft_, so a draft that closes meanwhile can fold this take into its own
    // history row.
    if (d->draftShown) intoDraft_.push_back(d);

    FinishArgs args;
    args.raw = d->in.raw;
    args.segments = d->in.segments;
    args.samples = d->in.samples;
    args.seconds = d->in.seconds;
    args.source = d->in.source;
    args.silent = d->in.silent;
    args.timing = d->in.timing;
    args.live = d->in.live;
    {
        std::weak_ptr<DictationSession> ws = weak();
        // Busy is asked when the finish needs it, not copied now, because a new take may start
        // while this one finishes; the weak hold answers false once the session is gone.
        args.busy = [ws] {
            auto s = ws.lock();
            return s && s->busy;
        };
    }
    args.studio = d->in.studio;
    args.ahead = d->in.ahead;
    // Only the take number of the claim travels into the finish; the whole claim stays in `d` for
    // the check before insertion.
    args.claimTake = d->in.claim ? std::optional<int>(d->in.claim->take) : std::nullopt;
    args.place = d->in.place;
    args.cloud = d->in.cloud;
    args.nameCheck = d->in.nameCheck;
    args.draftShown = d->draftShown;
    args.stoppedByRunaway = d->in.stoppedByRunaway;
    args.config = config;
    // The continuation holds the session weakly, so a finish still running never keeps a closed
    // session alive.
    auto w = weak();
    try {
        FinishOpening::run(std::move(args), [w, d](std::shared_ptr<TakeState> take, FormatResult result) {
            // The take and result are stored before the session check, so both the gone-session
            // path and the catch below read the finished words.
            d->take = std::move(take);
            d->result = std::move(result);
            auto self = w.lock();
            if (!self) {
                // The session is gone: the words still go to the history, never lost.
                safely([&] {
                    Transcript::append(d->result.delivered.empty() ? d->in.raw : d->result.delivered, d->result.target,
                                       d->in.seconds, false, d->in.raw, d->in.source);
                });
                // The caller's done still runs, although there is no session left to count down
                // `delivering`.
                if (d->done) d->done();
                return;
            }
            try {
                self->deliver(d);
            } catch (...) {
                // A neighbour that threw mid-delivery: the words go to the card and the history.
                if (!d->ended) {
                    const std::string text = d->result.delivered.empty() ? d->in.raw : d->result.delivered;
                    safely([&] { SessionDisplayHooks::recoveryShow(text); });
                    self->keepRow(text, d->result.target, d->in.seconds, false, d->in.raw, d->in.source, std::nullopt,
                                  d->in.recording);
                    self->finishTake(d);
                }
            }
        });
    } catch (...) {
        // A throw from starting the opening itself: nothing is formatted, so the raw words go to
        // the card and a row with no app.
        safely([&] { SessionDisplayHooks::recoveryShow(d->in.raw); });
        keepRow(d->in.raw, std::nullopt, d->in.seconds, false, d->in.raw, d->in.source, std::nullopt, d->in.recording);
        finishTake(d);
    }
}

// The ended flag makes this idempotent: a throw after delivery already ended, or a second path,
// cannot count `delivering` down twice or call done again.
void DictationSession::finishTake(std::shared_ptr<Delivery> d) {
    if (d->ended) return;
    d->ended = true;
    --delivering;
    if (d->done) d->done();
}

void DictationSession::deliver(std::shared_ptr<Delivery> d) {
    auto& r = d->result;
    auto& timing = *d->in.timing;
    // The text the row records as raw: the take's own text when the finish produced a take,
    // otherwise the input's raw words.
    const std::string reading = d->take ? d->take->text : d->in.raw;

    // 1. Draft hand-over.
    if (d->draftShown) {
        auto draft = openDraft();
        if (draft && draftGeneration == d->draftGeneration) {
            if (!r.delivered.empty()) safely([&] { draft->replaceUtterance(r.delivered, r.formatted); });
            // An empty draft is closed and the submit disarmed; the flow then falls through to the
            // field, as if no draft had shown.
            if (draft->isEmpty()) {
                submitWhenReady = false;
                safely([] { SessionDisplayHooks::endDraft(); });
            } else {
                timing.discard();
                waitForDraft(reading, d->in.seconds, d->in.source);
                return finishTake(d);
            }
        } else {
            // The draft closed or was replaced meanwhile: nothing is typed. A draft that closed with
            // these words has them in its row already; otherwise they are kept in one of their own.
            timing.discard();
            // `keptByDraft` marks a take the closed draft already counted in its row; any other
            // take gets its own row, undelivered, with the delivered words or the reading.
            if (!d->keptByDraft) {
                const std::string text = r.delivered.empty() ? reading : r.delivered;
                keepRow(text, r.target, d->in.seconds, false, reading, d->in.source, std::nullopt, d->in.recording);
            }
            return finishTake(d);
        }
    }

    // Early words already in the field: they are swapped, never typed again.
    if (d->take && d->take->instant) return deliverInstant(d);

    // 3. Empty ending.
    if (r.delivered.empty()) return emptyEnding(d);

    // 4. The target.
    const bool hasTarget = guarded([] { return InsertionContext::hasEditableTarget(); }, true);
    timing.mark("target");
    // Built at the moment it is called, so `readyIn` is the time elapsed when the row is kept, not
    // when the lambda was made.
    const auto receipt = [&] {
        HeardReceipt h = d->take ? d->take->receipt : HeardReceipt{"Apple Speech", true, std::nullopt};
        h.readyIn = timing.elapsed();
        return h;
    };
    const auto tagWho = [&] {
        timing.tag("by", d->take ? d->take->receipt.by : "Apple Speech");
        if (r.target) timing.tag("app", *r.target);
    };

    // 5. Silent ending.
    if (d->in.silent) {
        // A silent take is never typed: the display hides, the line carries no outcome, and the
        // row is kept as undelivered.
        safely([] { SessionDisplayHooks::hide(); });
        timing.mark("insert");
        SessionSteps::addTrace(timing, d->in.studio);
        timing.write(static_cast<int>(r.delivered.size()), d->in.source, std::nullopt);
        keepRow(r.delivered, r.target, d->in.seconds, false, reading, d->in.source, receipt(), d->in.recording);
        return finishTake(d);
    }

    // 6. Claim check, then 7. insertion with no wait in between.
    std::optional<InsertOwner::Refusal> refusal;
    // A failing check counts as no refusal, so insertion goes ahead.
    if (d->in.claim) refusal = guarded([&] { return InsertOwner::check(*d->in.claim); }, std::optional<InsertOwner::Refusal>());
    bool inserted = false;
    bool undeliveredNoticed = false;
    // Nothing in front: typed keys would go nowhere, so the words go to the card.
    const bool frontNow = SessionSteps::frontPid().has_value();
    if (refusal) {
        timing.tag("held", rawValue(*refusal));
        record("insert.held." + rawValue(*refusal));
    } else if (hasTarget && frontNow) {
        // The front process is read again right before typing and compared with the one at key-up.
        // For example, front 412 at key-up and 512 now gives wrong-field; no front noted at key-up
        // gives typed.
        const auto pidNow = SessionSteps::frontPid();
        const auto route = Injector::route(r.delivered, Prefs::injection());
        bool undelivered = false;
        auto& centre = platform::NotificationCenter::defaultCenter();
        // The observer captures a local by reference, so it is removed right after the insert,
        // before this function returns; a notice posted during insert marks the words as
        // undelivered.
        const auto token = centre.addObserver(Injector::undelivered, [&](const platform::Notification&) { undelivered = true; });
        bool threw = false;
        try {
            Injector::insert(r.delivered, route);
        } catch (...) {
            threw = true;
        }
        centre.removeObserver(token);
        undeliveredNoticed = undelivered;
        // Only an insert that neither threw nor posted an undelivered notice counts as inserted;
        // either of those sends the words to the card below.
        if (!undelivered && !threw) {
            inserted = true;
            record(route == InjectionMode::paste ? "injection.pasted" : "injection.typed");
            timing.mark("insert");
            const auto front = timing.frontAtKeyUp();
            const bool same = !front || (pidNow && *pidNow == *front);
            SessionSteps::addTrace(timing, d->in.studio);
            tagWho();
            timing.write(static_cast<int>(r.delivered.size()), d->in.source,
                         same ? DictationOutcome::typed : DictationOutcome::wrongField);
            safely([] { SessionDisplayHooks::restThenHide(); });
        }
    }
    if (!inserted) {
        // 8. The recovery card: refused, no editable field, or the field would not take the words.
        timing.mark("insert");
        SessionSteps::addTrace(timing, d->in.studio);
        tagWho();
        timing.write(0, d->in.source, DictationOutcome::none);
        // While a new take is recording (`busy`), the display stays up for it.
        if (!busy) safely([] { SessionDisplayHooks::hide(); });
        // An undelivered notice already put the words on the card.
        if (!undeliveredNoticed) safely([&] { SessionDisplayHooks::recoveryShow(r.delivered); });
    }
    // 9. Completion.
    keepRow(r.delivered, r.target, d->in.seconds, hasTarget && inserted, reading, d->in.source, receipt(),
            d->in.recording);
    // The count is the byte size of the delivered text.
    record("dictation.completed", d->in.seconds, static_cast<int64_t>(r.delivered.size()));
    safely([] { TakeHooks::succeeded("capture"); });
    finishTake(d);
}

void DictationSession::emptyEnding(std::shared_ptr<Delivery> d) {
    auto& timing = *d->in.timing;
    // Each probe has a fallback if it fails: level 0, no microphone, not quiet, no "under usual"
    // figure.
    const float level = guarded([&] { return engine->signalLevel(); }, 0.0f);
    const auto mic = guarded([] { return MicRoute::lastDeviceName(); }, std::optional<std::string>());
    const bool quiet = guarded([&] { return DictationSupport::tooQuiet(level, mic); }, false);
    const auto under = guarded([&] { return DictationSupport::underUsual(level, mic); }, std::optional<float>());
    timing.tag("empty", quiet ? "quiet" : "unheard");
    timing.tag("level_db", fixed1(VoiceGate::db(level)));
    if (under) timing.tag("under_usual_db", fixed1(*under));
    std::string micTag = mic.value_or("unknown");
    // Spaces become underscores so the name stays readable, since the tag cleaner drops spaces:
    // "MacBook Pro Microphone" is kept as "MacBook_Pro_Microphone" rather than
    // "MacBookProMicrophone".
    for (auto& c : micTag)
        if (c == ' ') c = '_';
    timing.tag("mic", micTag);
    SessionSteps::addTrace(timing, d->in.studio);
    timing.tag("by", d->take ? d->take->receipt.by : "Apple Speech");
    if (d->result.target) timing.tag("app", *d->result.target);
    timing.write(0, d->in.source, DictationOutcome::none);
    // A later re-hearing is queued only for a take that has a recording and no source.
    if (d->in.recording && !d->in.source) {
        TakeHooks::RehearJob job{*d->in.recording, std::nullopt, "", std::nullopt, d->in.seconds, true};
        safely([&] { TakeHooks::rehearLater(job); });
    }
    if (d->in.silent) return finishTake(d);
    safely([] { SessionDisplayHooks::show(); });
    std::string message;
    // For example, a bare mic name "Studio" and 6.4 under the usual give "Too quiet to hear on
    // Studio (6 dB under your usual). Move closer, or raise input volume."
    if (quiet) {
        message = "Too quiet to hear";
        if (mic) message += " on " + MicRoute::bareName(*mic);
        if (under) {
            char b[64];
            std::snprintf(b, sizeof b, " (%.0f dB under your usual)", static_cast<double>(*under));
            message += b;
        }
        message += ". Move closer, or raise input volume.";
    } else {
        message = "Didn't catch that. Try again.";
    }
    SessionSteps::hudUpdate(message);
    record(quiet ? "dictation.tooQuiet" : "dictation.empty", d->in.seconds);
    // The message stays for emptyHideDelay (2.2 s) before the delayed hide check.
    delayedHide(emptyHideDelay);
    finishTake(d);
}

}  // namespace murmelo
