// Delivery of a take whose early words already stand in the field: find them again, swap them for the
// delivered text while they stand untouched, offer polish undo or Tighten on the words as they now
// stand, hand the final words to the recovery card when they could not be put in, then the records.
#include "session/TakeHandOff.h"

#include "format/UnicodeText.h"
#include "session/SessionDisplayHooks.h"

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

namespace {
using unicode_text::units;
using unicode_text::utf8;
// A getter that answers the anchor at once.
DictationSession::AnchorGetter answering(InstantAnchor a) {
    return [a](std::function<void(std::optional<InstantAnchor>)> done) {
        if (done) done(a);
    };
}
bool wordsChanged(const std::string& a, const std::string& b) {
    return guarded([&] { return InstantText::wordsChanged(a, b); }, true);
}
}  // namespace

void DictationSession::deliverInstant(std::shared_ptr<Delivery> d) {
    auto task = d->take->instant->anchor;
    if (!task) return swapInstant(d, InstantText::Found{});
    auto self = shared_from_this();  // the search always answers, within its 1.5 s
    task->await([self, d](InstantText::Found found) {
        try {
            self->swapInstant(d, std::move(found));
        } catch (...) {
            // A neighbour that threw: the words already stand in the field; the final ones go to the card.
            if (!d->ended) {
                safely([&] { SessionDisplayHooks::recoveryShow(d->result.delivered); });
                self->keepRow(d->take->instant->first, d->result.target, d->in.seconds, true, d->take->text,
                              d->in.source, std::nullopt, d->in.recording, false);
                self->finishTake(d);
            }
        }
    });
}

void DictationSession::swapInstant(std::shared_ptr<Delivery> d, InstantText::Found found) {
    const auto& rec = *d->take->instant;
    const auto& r = d->result;
    if (found.kind == InstantText::Found::Kind::anchored && found.anchor) {
        const InstantAnchor a = *found.anchor;
        safely([&] { InstantText::tracked(a.bundle); });
        if (r.delivered.empty()) return endInstant(d, "same", rec.first, false);
        if (r.delivered == rec.first) {
            if (r.tighten) offerTighten(answering(a), r.delivered, *r.tighten);
            return endInstant(d, "same", rec.first, false);
        }
        // The typed words as they stood when found; a range outside that value is no anchor to write at.
        const std::string words = InstantText::validRange(a.value, a.range)
                                      ? utf8(std::u16string_view(a.value).substr(static_cast<size_t>(a.range.location),
                                                                                 static_cast<size_t>(a.range.length)))
                                      : rec.first;
        auto self = shared_from_this();
        return InstantText::swap(a, units(r.delivered), false, [self, d, a, words](const std::string& outcome) {
            const auto& rec = *d->take->instant;
            const auto& r = d->result;
            std::string row = rec.first;
            bool recovered = false;
            if (outcome.starts_with("swapped")) {
                row = r.delivered;
                if (r.polishKept && wordsChanged(r.said, r.delivered)) {
                    std::optional<std::string> counts;
                    if (!d->in.source) counts = d->take->place ? d->take->place->key() : r.target;
                    self->offerPolishUndo(answering(a), r.delivered, r.said, true, counts, r.tighten);
                } else if (wordsChanged(words, r.delivered)) {
                    self->offerPolishUndo(answering(a), r.delivered, words, false, std::nullopt, r.tighten);
                } else if (r.tighten) {
                    self->offerTighten(answering(a), r.delivered, *r.tighten);
                }
            } else if (outcome == "untouched" || outcome == "unknown") {
                safely([&] { InstantText::refused(a.bundle); });
                if (wordsChanged(words, r.formatted)) {
                    safely([&] { SessionDisplayHooks::recoveryShow(r.delivered); });
                    record("live.recovered");
                    recovered = true;
                }
            }
            self->endInstant(d, outcome, row, recovered);
        });
    }
    if (found.kind == InstantText::Found::Kind::movedOn) return endInstant(d, "moved-on", rec.first, false);
    safely([&] { InstantText::missed(rec.target); });
    const bool untouched = guarded([&] { return InstantText::untouched(rec.start); }, false);
    const std::string outcome = untouched ? (rec.typedAtKeyUp ? "unseen" : "touched") : "untracked";
    endInstant(d, outcome, rec.first, false);
}

void DictationSession::endInstant(std::shared_ptr<Delivery> d, const std::string& outcome, const std::string& row,
                                  bool recovered) {
    const auto& rec = *d->take->instant;
    const auto& r = d->result;
    auto& timing = *d->in.timing;
    safely([&] { InstantText::record(outcome); });
    const bool differs = row != r.delivered && !r.delivered.empty();
    if (!rec.complete) {
        // One card and one count per take, even when a refused swap already showed it.
        if (differs && !recovered) {
            safely([&] { SessionDisplayHooks::recoveryShow(r.delivered); });
            record("live.recovered");
        }
        if (!busy) safely([] { SessionDisplayHooks::restThenHide(); });
    }
    timing.tag("instant", outcome);
    timing.mark("insert");
    DictationOutcome how = DictationOutcome::typed;
    if (row.empty()) how = DictationOutcome::none;
    else if (!rec.complete && differs) how = DictationOutcome::partial;
    SessionSteps::addTrace(timing, d->in.studio);
    timing.tag("by", d->take->receipt.by);
    timing.tag("app", rec.target);
    timing.write(static_cast<int>(row.size()), d->in.source, how);
    HeardReceipt receipt = d->take->receipt;
    receipt.readyIn = timing.elapsed();
    // Only words known to stand in the field may be followed by the automation's Return.
    const bool landed = outcome == "same" || outcome.starts_with("swapped");
    keepRow(row, r.target, d->in.seconds, true, d->take->text, d->in.source, receipt, d->in.recording, landed);
    record("dictation.completed", d->in.seconds, static_cast<int64_t>(row.size()));
    safely([] { TakeHooks::succeeded("capture"); });
    finishTake(d);
}

}  // namespace murmelo
