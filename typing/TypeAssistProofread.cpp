// Proofreading a finished sentence: the request to the person's AI plans (asked on a worker, judged
// on the main loop after every wait), the pending fix, and writing it into the field once the person
// pauses; every outcome is one line of the typing-assistance log.
#include "typing/TypeAssist.h"

#include "core/Stats.h"
#include "delivery/TypeAssistLog.h"
#include "dictionary/EditWatch.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/SpellChecker.h"
#include "platform/Task.h"
#include "speech/Seats.h"
#include "typing/TypingBrain.h"

#include <cmath>

namespace murmelo {

namespace ut = unicode_text;

// Carries one proofreading request from the main loop to workers and back. ask snapshots the
// field, vocabulary and context, then posts to the main loop, which drops a stale request or asks
// on a worker whether proofreading is open. proofOpened sends the polish call on another worker.
// proofAnswered judges the reply on the main loop and stores an acceptable correction as
// pendingFix, which tryFix writes once the field is quiet, and fixWritten logs the result. Every
// return to the main loop re-checks the epoch and the auto setting, and checks `alive_` so
// callbacks never reach a destroyed TypeAssist.
struct TypeAssist::ProofRequest {
    // Its cancelled flag is read at each hop; ask stores this handle as proofTask so the next ask
    // can cancel it.
    TaskHandle handle;
    std::string app;    // the watched app's id
    std::string field;  // key of the field the sentence came from
    std::string sentence;
    // Copy of TypeAssist's epoch when asked; any later mismatch makes the request stale.
    int64_t epoch = 0;
    std::vector<std::string> words;
    std::optional<std::string> context;
    // Uptime in seconds when asked; msSince turns it into the latency logged with each outcome.
    double asked = 0;
};

namespace {

// Length in grapheme clusters, so an emoji or a letter with a combining mark counts as one
// character in the log.
int64_t characters(const std::string& text) { return ut::graphemeCount(ut::u16(text)); }

int64_t msSince(double asked) {
    return static_cast<int64_t>(std::floor((platform::Clock::uptime() - asked) * 1000));
}

// Uses the first four numbers of the field's frame as the card's anchor rectangle; a missing frame
// or one with fewer than four numbers gives nullopt.
std::optional<platform::Rect> frameOf(const TypeAssistField& f) {
    if (!f.frame || f.frame->size() < 4) return std::nullopt;
    const auto& v = *f.frame;
    return platform::Rect{v[0], v[1], v[2], v[3]};
}

// A word counts as known when the spell checker finds no misspelling in it; proofAllowed receives
// this as its word test.
bool known(const std::string& word) { return !platform::SpellChecker::firstMisspelling(word).has_value(); }

}  // namespace

// Ends proofing only while the state still names this request's sentence and field, so a late
// reply for an old sentence cannot close a newer one.
void TypeAssist::closeIfCurrent(const ProofRequest& r) {
    if (st.proofing == r.sentence && st.field == r.field)
        TypeAssistBrain::proofFinished(st, r.sentence, std::nullopt, std::nullopt);
}

void TypeAssist::ask(const std::string& sentence) {
    // With no field there is nothing to write into, so the sentence is finished at once and no
    // request is made.
    if (!field) {
        TypeAssistBrain::proofFinished(st, sentence, std::nullopt, std::nullopt);
        return;
    }
    auto r = std::make_shared<ProofRequest>();
    r->app = field->app.id;
    r->field = field->key();
    r->sentence = sentence;
    // Vocabulary and context are read here on the main thread; the workers only see these copies.
    r->words = Formatter::load().vocabulary;
    r->context = MacSeatsCall::before(sentence, ut::utf8(field->before()), field->app.id);
    r->asked = platform::Clock::uptime();
    r->epoch = epoch;
    // Only the newest request may proceed: the previous one is cancelled, so its next hop logs
    // stale.
    if (proofTask) proofTask->cancel();
    proofTask = r->handle;

    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive, r] {
        if (alive.expired()) return;
        // The post runs on a later main-loop turn, so the epoch, the setting or a newer ask may
        // already have made this request stale.
        if (r->epoch != epoch || !settings().autoOn || *r->handle.cancelled) {
            TypeAssistLog::note("proof", "stale", r->app, characters(r->sentence));
            closeIfCurrent(*r);
            return;
        }
        // proofreadOpen runs on a worker and its result is posted back, so the main loop never
        // waits on it.
        platform::Task::detached([this, alive, r] {
            const bool open = Seats::proofreadOpen();
            platform::RunLoop::main().post([this, alive, r, open] {
                if (!alive.expired()) proofOpened(r, open);
            });
        });
    });
}

void TypeAssist::proofOpened(std::shared_ptr<ProofRequest> r, bool open) {
    if (!open) {
        TypeAssistLog::note("proof", "closed", r->app, characters(r->sentence));
        closeIfCurrent(*r);
        return;
    }
    // While the worker was asking, the epoch, the setting or the cancelled flag may have changed,
    // so the staleness test is repeated.
    if (r->epoch != epoch || !settings().autoOn || *r->handle.cancelled) {
        TypeAssistLog::note("proof", "stale", r->app, characters(r->sentence));
        closeIfCurrent(*r);
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // The request is built on the main thread and copied into the worker; polish is given
    // proofreadTimeout as its limit.
    const Seats::Request request = MacSeatsCall::proofread(r->sentence, r->words, r->context);
    platform::Task::detached([this, alive, r, request] {
        const Seats::Result got = Seats::polish(request, proofreadTimeout, Seats::access());
        std::optional<std::string> text;
        std::string seat;
        // With no answer, text stays empty, which proofAnswered logs as no-answer.
        if (got.answer) {
            text = got.answer->text;
            seat = got.answer->seat;
        }
        platform::RunLoop::main().post([this, alive, r, text, seat] {
            if (!alive.expired()) proofAnswered(r, text, seat);
        });
    });
}

void TypeAssist::proofAnswered(std::shared_ptr<ProofRequest> r, const std::optional<std::string>& text,
                               const std::string& seat) {
    const int64_t ms = msSince(r->asked);
    const int64_t count = characters(r->sentence);
    // Staleness here also covers proofing having moved to another sentence or field during the
    // wait.
    if (r->epoch != epoch || st.proofing != r->sentence || st.field != r->field) {
        TypeAssistLog::note("proof", "stale", r->app, count, ms);
        closeIfCurrent(*r);
        return;
    }
    if (!text) {
        TypeAssistLog::note("proof", "no-answer", r->app, count, ms);
        closeIfCurrent(*r);
        return;
    }
    // The reply is trimmed and passed through capitalizedStart before comparing, so whitespace
    // around the reply alone never counts as a change.
    const std::string correction = TypingBrain::capitalizedStart(ut::trimWhitespace(std::string_view(*text)));
    if (correction == r->sentence) {
        TypeAssistLog::note("proof", "unchanged", r->app, count, ms, seat);
        closeIfCurrent(*r);
        return;
    }
    // The vocabulary is loaded again rather than reusing the copy sent, so the guard judges
    // against the current words.
    const auto words = Formatter::load().vocabulary;
    // A correction that proofAllowed rejects is logged as guard and never written.
    if (!TypingBrain::proofAllowed(r->sentence, correction, words, {}, {}, known)) {
        TypeAssistLog::note("proof", "guard", r->app, count, ms, seat);
        closeIfCurrent(*r);
        return;
    }
    // The fix is only stored here; tryFix writes it. Its deadline is counted from the answer, now
    // plus fixWindow, while `asked` keeps the original start for logging.
    pendingFix = PendingFix{r->sentence, correction, platform::Clock::uptime() + fixWindow, r->asked, seat, r->field, r->epoch};
}

// Discards the pending fix under a logged reason; the log names the current field's app, or an
// empty id when there is no field.
void TypeAssist::drop(const std::string& reason) {
    if (!pendingFix) return;
    const PendingFix fix = *pendingFix;
    pendingFix.reset();
    TypeAssistLog::note("proof", reason, field ? field->app.id : std::string(), characters(fix.sent), msSince(fix.asked),
                        fix.seat);
    // Proofing is closed only while it still names the fix's sentence.
    if (st.proofing == fix.sent) TypeAssistBrain::proofFinished(st, fix.sent, std::nullopt, std::nullopt);
}

// Called repeatedly with the current time, and each call drops, waits or writes. The checks run in
// order: staleness, deadline, same field for both fix and state, recent dictation, then waiting
// while text is selected or less than writeQuiet has passed since the last change.
void TypeAssist::tryFix(double now) {
    if (!pendingFix) return;
    if (pendingFix->epoch != epoch || !settings().autoOn) return drop("stale");
    if (now > pendingFix->deadline) return drop("late");
    if (!field || field->key() != pendingFix->field || field->key() != st.field) return drop("other-field");
    if (now < st.quietUntil) return drop("dictated");
    // Waiting keeps the fix; the deadline check drops it if the wait runs too long.
    if (field->selected > 0 || now - st.changedAt < TypeAssistBrain::writeQuiet) return;  // wait

    const std::string before = ut::utf8(field->before());
    // proofSwap gives how many graphemes to remove before the cursor and what to insert; no swap
    // drops the fix.
    const auto swap = TypingBrain::proofSwap(before, pendingFix->sent, pendingFix->corrected);
    if (!swap) return drop("no-swap");
    const int n = swap->remove.value;
    const auto chars = ut::graphemes(before);
    // The removed tail must fit in the text before the cursor and must end the run the person
    // typed (st.run). Example: before "ok. Their going." with remove 12 replaces "Their going."
    // only if st.run ends in those 12 graphemes.
    if (n < 0 || static_cast<size_t>(n) > chars.size()) return drop("not-typed");
    const std::string replaced = ut::joined(chars, chars.size() - static_cast<size_t>(n));
    if (!ut::hasSuffixChars(ut::graphemes(st.run), ut::graphemes(replaced))) return drop("not-typed");
    // Converts the grapheme count into the field's own range ending at the cursor; no range drops
    // the fix.
    const auto range = TypeAssistBrain::rangeBeforeCursor(before, n, field->cursor);
    if (!range) return drop("not-typed");

    const std::string newBefore = ut::joined(chars, 0, chars.size() - static_cast<size_t>(n)) + swap->insert;
    // The full field text the write should produce: the new text before the cursor plus the
    // unchanged text after it, in the same UTF-16 units as field->text.
    const std::u16string expect = ut::units(newBefore) + field->text.substr(static_cast<size_t>(field->cursor));
    const PendingFix fix = *pendingFix;
    // The fix is cleared before writing, so a later tryFix cannot write it again while an
    // asynchronous put is pending.
    pendingFix.reset();
    EditWatch::shared().stop();
    // The callback works with this copy, the field as it was at write time.
    const TypeAssistField f = *field;
    const platform::AX::Range axRange{range->location, range->length};
    // Typed apps go through the asynchronous put, whose callback checks alive; other apps are
    // written at once and reported directly.
    if (f.app.typed) {
        std::weak_ptr<bool> alive = alive_;
        put(f, axRange, ut::units(swap->insert), expect, [this, alive, fix, f, newBefore](TypeAssistField::Written w) {
            if (!alive.expired()) fixWritten(fix, f, newBefore, w);
        });
    } else {
        fixWritten(fix, f, newBefore, f.write(axRange, ut::units(swap->insert), expect));
    }
}

void TypeAssist::fixWritten(const PendingFix& fix, const TypeAssistField& f, const std::string& newBefore,
                            TypeAssistField::Written written) {
    using Kind = TypeAssistField::Written::Kind;
    // done logs applied, untouched logs write-refused, and any other kind logs write-unknown.
    const char* code = written.kind == Kind::done ? "applied" : written.kind == Kind::untouched ? "write-refused" : "write-unknown";
    TypeAssistLog::note("proof", code, f.app.id, characters(fix.sent), msSince(fix.asked), fix.seat, written.route());
    if (written.kind == Kind::done) {
        TypeAssistBrain::proofFinished(st, fix.sent, fix.corrected, newBefore);
        Stats::record("typeassist.fixed");
        // lastFix and the fixed card are set only when neither an offer nor a taken suggestion is
        // present.
        if (!offer && !taken) {
            lastFix = LastFix{fix.sent, fix.corrected, f.key()};
            card.showFixed(whatChanged(fix.sent, fix.corrected), frameOf(f));
        }
        return;
    }
    // A write that did not finish ends proofing without a correction; only an unknown outcome also
    // shows fixStoppedNote.
    TypeAssistBrain::proofFinished(st, fix.sent, std::nullopt, std::nullopt);
    if (written.kind == Kind::unknown) card.showNote(fixStoppedNote, frameOf(f));
}

}  // namespace murmelo
