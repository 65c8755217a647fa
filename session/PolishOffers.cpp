// The offers left on the polish chip after delivery: Undo and See changes after a polish or a
// correction (with Tighten when a Tighten job comes along), "Tighten it?" alone, and Tighten itself.
// Every change to the field goes through instant text and only while the words stand as delivered;
// anything that cannot be put back leaves the field alone.
#include "session/TakeHandOff.h"

#include "delivery/InstantText.h"
#include "format/UnicodeText.h"
#include "session/SessionDisplayHooks.h"

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace {
using unicode_text::units;
// Display hook calls go through `safely`, so every chip in this file is shown the same way.
void showChip(const SessionHooks::ChipShow& show) {
    safely([&] { SessionHooks::polishChipShow(show); });
}
// The generation identifies what the chip currently shows; `current` compares it to tell whether
// the Tightening chip is still up. If the hook throws, -1 is the fallback.
int chipGeneration() {
    return guarded([] { return SessionHooks::polishChipGeneration(); }, -1);
}
// Asks the getter; a getter that throws (or never could answer) finds nothing.
void anchorFrom(const DictationSession::AnchorGetter& getter, std::function<void(std::optional<InstantAnchor>)> done) {
    // The flag is shared by every copy of `answer`, so `done` runs at most once. For example, a
    // getter that answers and then throws leaves the catch's `answer(std::nullopt)` ignored.
    auto once = std::make_shared<bool>(false);
    auto answer = [once, done](std::optional<InstantAnchor> a) {
        if (*once) return;
        *once = true;
        done(std::move(a));
    };
    try {
        // A null getter answers "no anchor" at once. `return answer(...)` only ends the function,
        // since both return void.
        if (!getter) return answer(std::nullopt);
        getter(answer);
    } catch (...) {
        answer(std::nullopt);
    }
}
// The swap of `from` by `to` at the anchor; a swap that throws answers "unknown".
void putBack(const InstantAnchor& a, const std::string& from, const std::string& to, std::function<void(std::string)> done) {
    // Same once-only guard: if `undoPolish` answers and then throws, the "unknown" from the catch
    // is dropped.
    auto once = std::make_shared<bool>(false);
    auto answer = [once, done](const std::string& word) {
        if (*once) return;
        *once = true;
        done(std::move(word));
    };
    try {
        InstantText::undoPolish(a, units(from), units(to), answer);
    } catch (...) {
        // "unknown" neither starts with "swapped" nor equals "same", so every caller treats a
        // thrown swap as a miss.
        answer("unknown");
    }
}
}  // namespace

// Builds the polish chip's actions (Undo, See changes, optional Tighten). Each closure holds only
// a weak pointer, so a chip left on screen never keeps the session alive, and each action returns
// early once the session is gone.
void DictationSession::showUndoChip(AnchorGetter anchor, const std::string& polished, const std::string& original,
                                    bool autoPolish, bool tightened, const std::optional<std::string>& counts,
                                    const std::optional<TightenJob>& tighten, const std::string& words,
                                    const std::string& title) {
    std::weak_ptr<DictationSession> w = weak();
    // Undo swaps the polished text back to the original at the anchor. It records which kind of
    // undo this was, and on any failure it shows the original words through recovery.
    auto undo = [w, anchor, polished, original, autoPolish, tightened, counts] {
        auto self = w.lock();
        if (!self) return;
        // A tightened undo records only its own counter. An auto-polish undo also tells the
        // learning hook with its counts. A correction records only the instant counters below.
        if (tightened) record("polish.tighten.undone");
        else if (autoPolish) safely([&] { SessionHooks::polishLearnUndone(counts); });
        // The edit watch is stopped before the anchor is asked, so it is stopped even when the
        // undo then misses.
        safely([] { TakeHooks::editWatchStop(); });
        // The recovery text is shown only while the session still exists; the miss counters are
        // recorded either way.
        auto missed = [w, original, autoPolish] {
            record("instant.undo.missed");
            if (autoPolish) record("polish.undo.missed");
            if (w.lock()) {
                const std::string trimmed = unicode_text::trimWhitespace(std::string_view(original));
                safely([&] { SessionDisplayHooks::recoveryShow(trimmed); });
            }
        };
        anchorFrom(anchor, [polished, original, autoPolish, missed](std::optional<InstantAnchor> a) {
            if (!a) return missed();
            putBack(*a, polished, original, [autoPolish, missed](const std::string& outcome) {
                // Any outcome beginning "swapped", or exactly "same", counts as used; every other
                // answer, including "unknown", is a miss.
                if (outcome.starts_with("swapped") || outcome == "same") {
                    record("instant.undo.used");
                    if (autoPolish) record("polish.undo.used");
                } else {
                    missed();
                }
            });
        });
    };
    // The changes view's undo is the same closure as the chip's Undo, so both paths record and
    // fall back identically; its keep action only records.
    auto changes = [w, original, polished, title, undo] {
        if (!w.lock()) return;
        record("polish.changes.opened");
        SessionHooks::ChangesShow show{original, polished, title, [] { record("polish.changes.kept"); }, undo};
        safely([&] { SessionHooks::polishChangesShow(show); });
    };
    // Fields in order: the chip words, Undo, See changes, no Tighten yet, and the chip's lifetime.
    SessionHooks::ChipShow show{words, undo, changes, nullptr, chipSeconds};
    if (tighten) {
        // Tighten that keeps the words brings this chip back, without Tighten.
        auto back = [w, show] {
            if (!w.lock()) return;
            SessionHooks::ChipShow again = show;
            again.tighten = nullptr;
            showChip(again);
        };
        // The polished text is passed as the typed text because it is what now stands in the
        // field; `original` is carried along so a later undo reaches the pre-polish words.
        show.tighten = [w, anchor, polished, original, job = *tighten, back] {
            if (auto self = w.lock()) self->pressTighten(anchor, polished, original, job, back);
        };
    }
    showChip(show);
}

void DictationSession::offerPolishUndo(AnchorGetter anchor, const std::string& polished, const std::string& original,
                                       bool autoPolish, const std::optional<std::string>& counts,
                                       const std::optional<TightenJob>& tighten) {
    record("instant.undo.offered");
    if (autoPolish) {
        record("polish.offered");
        safely([&] { SessionHooks::polishLearnOffered(counts); });
    }
    if (tighten) record("polish.tighten.offered");
    // The chip text and the changes title come from `autoPolish`: a polish and a correction differ
    // only in wording here.
    showUndoChip(std::move(anchor), polished, original, autoPolish, false, counts, tighten,
                 autoPolish ? "Murmelo polished this" : "Murmelo corrected this",
                 autoPolish ? "What Murmelo polished" : "What Murmelo corrected");
}

// A Tighten-only offer: `typed` is both the text to replace and the text an undo restores. `back`
// is null, so declining ends on "Kept your words".
void DictationSession::offerTighten(AnchorGetter anchor, const std::string& typed, const TightenJob& job) {
    record("polish.tighten.offered");
    std::weak_ptr<DictationSession> w = weak();
    SessionHooks::ChipShow show{"Tighten it?", nullptr, nullptr, nullptr, chipSeconds};
    show.tighten = [w, anchor, typed, job] {
        if (auto self = w.lock()) self->pressTighten(anchor, typed, typed, job, nullptr);
    };
    showChip(show);
}

namespace {
// The offer still stands: the chip shows what Tighten left on it and the target app is in front.
bool current(int generation, const TightenJob& job) {
    // A changed generation means another chip has replaced the Tightening chip. With no target
    // app, only the generation matters. Otherwise a front-app query that throws yields nothing,
    // which also drops the offer.
    if (chipGeneration() != generation) return false;
    if (!job.target) return true;
    const auto front = guarded([] { return SessionHooks::frontBundle(); }, std::optional<std::string>());
    return front && *front == *job.target;
}
}  // namespace

void DictationSession::pressTighten(AnchorGetter anchor, const std::string& typed, const std::string& original,
                                    const TightenJob& job, std::function<void()> back) {
    record("polish.tighten.used");
    // With no polish route, the press is only recorded and the chip is left as it was.
    const auto route = guarded([] { return SessionHooks::polishRoute(); }, PolishRoute::none);
    if (route == PolishRoute::none) return record("polish.tighten.dropped");
    if (job.target) {
        const auto front = guarded([] { return SessionHooks::frontBundle(); }, std::optional<std::string>());
        if (!front || *front != *job.target) return record("polish.tighten.dropped");
    }
    showChip(SessionHooks::ChipShow{"Tightening…", nullptr, nullptr, nullptr, std::nullopt});
    // The generation is read after the Tightening chip is shown, so it is that chip's generation
    // that `current` later expects.
    const int generation = chipGeneration();
    std::weak_ptr<DictationSession> w = weak();
    // The model run starts on a later turn of the main loop, after the chip has been shown; by
    // then the session may be gone, hence the lock.
    platform::RunLoop::main().post([w, anchor, typed, original, job, back, generation, route] {
        if (auto self = w.lock()) self->runTighten(anchor, typed, original, job, back, generation, route);
    });
}

// With `back`, the earlier undo chip returns; without it, a short "Kept your words" chip replaces
// the Tightening chip.
void DictationSession::keepWords(const std::function<void()>& back) {
    record("polish.tighten.declined");
    if (back) return safely(back);
    showChip(SessionHooks::ChipShow{"Kept your words", nullptr, nullptr, nullptr, keptSeconds});
}

void DictationSession::runTighten(AnchorGetter anchor, const std::string& typed, const std::string& original,
                                  const TightenJob& job, std::function<void()> back, int generation, PolishRoute route) {
    std::weak_ptr<DictationSession> w = weak();
    auto answered = [w, anchor, typed, original, job, back, generation](const Maybe<std::string>& answer) {
        auto self = w.lock();
        if (!self) return;
        // Staleness is checked first, so an answer that arrives after the chip changed or the
        // target app lost focus touches nothing.
        if (!current(generation, job)) return record("polish.tighten.dropped");
        if (!answer) return self->keepWords(back);
        std::string candidate;
        try {
            candidate = job.format ? job.format(*answer) : *answer;
        } catch (...) {
            return self->keepWords(back);
        }
        // If the words check throws, `sameWords` becomes true, and if counting throws, the count
        // is 0. Either way the guarded path ends in keeping the words. Example: typed 12 words,
        // candidate 12 → kept; candidate 9 → applied.
        const bool sameWords = !guarded([&] { return InstantText::wordsChanged(typed, candidate); }, false);
        const auto count = [](const std::string& t) {
            return guarded([&] { return SessionHooks::tidyWords(t).size(); }, size_t(0));
        };
        if (sameWords || count(candidate) >= count(typed)) return self->keepWords(back);
        anchorFrom(anchor, [w, typed, original, job, back, generation, candidate](std::optional<InstantAnchor> a) {
            auto self = w.lock();
            if (!self) return;
            if (!a) return self->keepWords(back);
            // The anchor may answer later, so staleness is checked again before the field is
            // touched.
            if (!current(generation, job)) return record("polish.tighten.dropped");
            safely([] { TakeHooks::editWatchStop(); });
            // The anchor is copied so the new undo chip's getter can answer with it directly,
            // without asking again.
            const InstantAnchor found = *a;
            putBack(found, typed, candidate, [w, found, original, back, candidate](const std::string& outcome) {
                auto self = w.lock();
                if (!self) return;
                // Unlike Undo, "same" counts as a miss here: a Tighten that changed nothing in the
                // field is not reported as applied.
                if (!outcome.starts_with("swapped")) {
                    record("polish.tighten.missed");
                    return self->keepWords(back);
                }
                record("polish.tighten.applied");
                safely([] { SessionDisplayHooks::polishChipDismiss(); });
                record("instant.undo.offered");
                // The new chip undoes from the tightened text back to `original`, the words before
                // any polish. Marked auto and tightened, its undo records only
                // "polish.tighten.undone". With no job, it offers no second Tighten.
                self->showUndoChip(
                    [found](std::function<void(std::optional<InstantAnchor>)> done) {
                        if (done) done(found);
                    },
                    candidate, original, true, true, std::nullopt, std::nullopt, "Murmelo tightened this",
                    "What Murmelo tightened");
            });
        });
    };
    // Once-only reply guard: a model hook that replies and then throws cannot deliver a second
    // answer.
    auto once = std::make_shared<bool>(false);
    auto reply = [once, answered](const Maybe<std::string>& answer) {
        if (*once) return;
        *once = true;
        answered(answer);
    };
    try {
        SessionHooks::tightenRun(typed, job.vocabulary, route, reply);
    } catch (...) {
        // A model call that threw is a model that did not answer.
        reply(Maybe<std::string>());
    }
}

}  // namespace murmelo
