// Offers: the checks before an automatic improvement is asked, the request itself (the conversation,
// the person's AI plans, the judgement of the answer), using an offer in the field, putting back a used
// offer or a proofread fix, and recalling the newest suggestion. Every outcome is one log line.
#include "typing/TypeAssist.h"

#include "core/Stats.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Pasteboard.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "speech/DirUvoreVovi.h"
#include "typing/SuggestionHistory.h"
#include "typing/ThreadContext.h"
#include "typing/TypingBrain.h"

#include <cmath>

namespace murmelo {

namespace ut = unicode_text;

// Asks for improvements on its own while the person types and handles what comes back. askImprove
// skips quoted mail, repeats within reuseWindow, and asks made too soon after the last one or
// while one is running. It then posts an ImproveRequest that may read conversation turns and calls
// Seats::polish on a detached task, with improveAnswered judging the result on the main loop. A
// request goes stale when the epoch changes, suggestions are turned off or its handle is
// cancelled; improveDrop logs each drop and ends the suggesting state only when it is still about
// that message. useOffer writes a shown offer over the message and records `taken`, and putBack
// reverses a recent demand write, a taken offer or the last proofread fix, in that order.
struct TypeAssist::ImproveRequest {
    TaskHandle handle;
    // The epoch when the request was asked; a different current epoch makes the request stale at
    // every stage.
    int64_t epoch = 0;
    TypeAssistField f;
    // The raw message, compared untidied with st.suggestedFor and tidied with the field's current
    // message.
    std::string message;
    // The style is read when asked and then used for the whole request.
    std::string style;
    double start = 0;
};

namespace {

// Counts grapheme clusters for logged lengths.
int64_t characters(const std::string& text) { return ut::graphemeCount(ut::u16(text)); }

// Floors elapsed seconds times 1000: 0.2507 s gives 250.
int64_t msSince(double start) { return static_cast<int64_t>(std::floor((platform::Clock::uptime() - start) * 1000)); }

// Needs at least four numbers; the first four become x, y, width and height.
std::optional<platform::Rect> frameOf(const std::optional<TypeAssistField>& f) {
    if (!f || !f->frame || f->frame->size() < 4) return std::nullopt;
    const auto& v = *f->frame;
    return platform::Rect{v[0], v[1], v[2], v[3]};
}

// Empty when the process is not running or has no bundle identifier; without one, no conversation
// turns are read.
std::optional<std::string> bundleOf(int32_t pid) {
    for (const auto& app : platform::RunningApps::list())
        if (app.pid == pid) return app.bundleIdentifier;
    return std::nullopt;
}

void copyToPasteboard(const std::string& text) {
    auto pb = platform::Pasteboard::general();
    pb->clearContents();
    pb->setString(text);
}

}  // namespace

// ---- The automatic improvement ----

void TypeAssist::askImprove(const std::string& message) {
    // With no field there is nothing to improve, so the suggesting state is ended at once.
    if (!field) {
        TypeAssistBrain::suggestFinished(st, std::nullopt);
        return;
    }
    const double now = platform::Clock::uptime();
    const std::string style = TypeAssistPrefs::style();
    const std::string key = field->key();
    // Logs the drop; suggesting ends only if it is still for this message in this field.
    auto drop = [&](const std::string& code) {
        TypeAssistLog::note("suggest", code, field->app.id, characters(message));
        if (st.suggesting && st.suggestedFor == message && st.field == key) TypeAssistBrain::suggestFinished(st, std::nullopt);
    };
    // Quoted mail is looked for only in apps that do not treat the whole field as the message.
    if (!field->app.wholeField && holdsQuotedMail(message)) return drop("quoted");
    const std::string tidied = TypeAssistBrain::tidy(message);
    for (const auto& ask : recentAsks)
        if (ask.text == tidied && now - ask.at < reuseWindow) return drop("repeat");
    // One request at a time, and at least suggestGap after the last one; lastImproveAt and the
    // recent asks are set before posting, so a failing request still counts.
    if (!improveTask && now - lastImproveAt >= TypeAssistBrain::suggestGap) {
        lastImproveAt = now;
        noteAsked(message);
        auto r = std::make_shared<ImproveRequest>();
        r->epoch = epoch;
        r->f = *field;
        r->message = message;
        r->style = style;
        r->start = now;
        improveTask = r->handle;
        std::weak_ptr<bool> alive = alive_;
        platform::RunLoop::main().post([this, alive, r] {
            if (alive.expired()) return;
            // Staleness is checked when the posted work starts and again after the turns are read,
            // since both steps wait.
            auto stale = [this, r] { return r->epoch != epoch || !settings().suggest || *r->handle.cancelled; };
            if (stale()) return improveDrop(*r, "stale");
            auto send = [this, alive, r](std::optional<ThreadContext::Turns> turns) {
                const Seats::Request request = MacSeatsCall::improve(TypeAssistBrain::readable(r->message), r->style,
                                                                     Formatter::load().vocabulary, turns, std::nullopt);
                platform::Task::detached([this, alive, r, request] {
                    const Seats::Result got = Seats::polish(request, MacSeatsCall::improveTimeout, Seats::access());
                    platform::RunLoop::main().post([this, alive, r, got] {
                        if (!alive.expired()) improveAnswered(r, got);
                    });
                });
            };
            const auto bundle = bundleOf(r->f.pid);
            const auto source = bundle ? ThreadContext::source(r->f.app.id, *bundle) : std::nullopt;
            // Without a ThreadContext source, the request is sent at once with no turns.
            if (!source) return send(std::nullopt);
            ThreadContext::read(r->f.pid, *source, [this, alive, r, stale, send](std::optional<ThreadContext::Turns> turns) {
                if (alive.expired()) return;
                if (stale()) {
                    improveDrop(*r, "stale");
                    // improveTask is cleared only if no newer epoch has begun.
                    if (epoch == r->epoch) improveTask.reset();
                    return;
                }
                send(std::move(turns));
            });
        });
        return;
    }
    drop("busy");
    // Clears the suggested-for mark when it names this message in this field.
    if (st.field == key && st.suggestedFor == message) st.suggestedFor = "";
}

void TypeAssist::improveDrop(const ImproveRequest& r, const std::string& code, std::optional<int64_t> ms,
                             const std::optional<std::string>& seat) {
    TypeAssistLog::note("suggest", code, r.f.app.id, characters(r.message), ms, seat);
    if (st.suggesting && st.suggestedFor == r.message && st.field == r.f.key())
        TypeAssistBrain::suggestFinished(st, std::nullopt);
}

// Checks run in order: stale, no answer, unchanged, then moved on (a different field key or a
// different tidied message). Only a request that passes all four is offered.
void TypeAssist::improveAnswered(std::shared_ptr<ImproveRequest> r, const Seats::Result& got) {
    const int64_t ms = msSince(r->start);
    const std::string improvement = got.answer ? TypeAssistBrain::tightLists(TypeAssistBrain::tidy(got.answer->text)) : "";
    const std::string seat = got.answer ? got.answer->seat : "";
    if (r->epoch != epoch || !settings().suggest) {
        improveDrop(*r, "stale", ms);
    } else if (!got.ok()) {
        improveDrop(*r, "no-answer", ms);
    } else if (!TypeAssistBrain::offerable(improvement, r->message)) {
        improveDrop(*r, "unchanged", ms, seat);
    } else if (!field || field->key() != r->f.key() ||
               TypeAssistBrain::tidy(ut::utf8(field->message())) != TypeAssistBrain::tidy(r->message)) {
        improveDrop(*r, "moved-on", ms, seat);
    } else {
        // Clearing taken and lastFix keeps putBack from reversing an older write once a new offer
        // is shown.
        taken.reset();
        lastFix.reset();
        TypeAssistBrain::suggestFinished(st, r->message);
        TypeAssistLog::note("suggest", "offered", r->f.app.id, characters(r->message), ms, seat);
        Stats::record("typeassist.offered");
        SuggestionHistory::shared().add(SuggestionEntry::make(platform::Clock::now(), r->f.app.name, Seats::seatName(seat),
                                                              r->message, improvement, r->f.key()));
        // The new entry is shown from index 0 at the field's frame.
        showEntry(0, frameOf(field));
    }
    if (epoch == r->epoch) improveTask.reset();
}

// ---- Using, putting back, recalling ----

void TypeAssist::useOffer() {
    // When the card shows the current demand's entry, using it goes through useDemand instead.
    if (demand && shownEntry && demand->entry == *shownEntry) {
        const Demand d = *demand;
        useDemand(d);
        return;
    }
    if (!offer || writing) return;
    const auto f = TypeAssistField::read(false);
    // The offer is written only if DirUvoreVovi reports a connection, the same field has no
    // selection, and its tidied message still equals the offer's.
    const bool same = DirUvoreVovi::shared().isConnected() && f && f->key() == offer->field && f->selected == 0 &&
                      TypeAssistBrain::tidy(ut::utf8(f->message())) == offer->message;
    if (!same) {
        TypeAssistLog::note("suggest", "moved-on", field ? field->app.id : std::string(), characters(offer->message));
        dismissOffer();
        return;
    }
    // The message is taken as the first `length` units of the field: "helo wrld" followed by a
    // quote, with length 9, gives before "helo wrld" and `after` the rest.
    const auto length = static_cast<size_t>(std::clamp<int64_t>(f->messageRange().length, 0, static_cast<int64_t>(f->text.size())));
    const std::string before = ut::utf8(f->text.substr(0, length));
    const std::string after = ut::utf8(f->text.substr(length));
    const std::string written = TypeAssistBrain::fitted(offer->improved, before);
    // `expect` is the fitted text followed by everything after the message.
    const std::u16string expect = ut::units(written) + f->text.substr(length);
    const Offer used = *offer;
    const TypeAssistField cur = *f;
    const platform::AX::Range range{0, static_cast<int64_t>(length)};
    EditWatch::shared().stop();
    if (cur.app.typed) {
        std::weak_ptr<bool> alive = alive_;
        put(cur, range, ut::units(written), expect, [this, alive, used, cur, before, written, after](TypeAssistField::Written w) {
            if (!alive.expired()) offerWritten(used, cur, before, written, after, w);
        });
    } else {
        offerWritten(used, cur, before, written, after, cur.write(range, ut::units(written), expect));
    }
}

void TypeAssist::offerWritten(const Offer& used, const TypeAssistField& f, const std::string& before,
                              const std::string& written, const std::string& after, TypeAssistField::Written w) {
    using Kind = TypeAssistField::Written::Kind;
    // Each outcome is logged with the write route.
    const char* code = w.kind == Kind::done ? "used" : w.kind == Kind::untouched ? "write-refused" : "write-unknown";
    TypeAssistLog::note("suggest", code, f.app.id, characters(used.message), std::nullopt, std::nullopt, w.route());
    offer.reset();
    if (w.kind != Kind::done) {
        TypeAssistBrain::cardDismissed(st);
        // An unknown outcome copies nothing; a refused write copies the fitted text.
        if (w.kind == Kind::unknown) {
            card.showNote(stoppedNote, frameOf(f));
        } else {
            copyToPasteboard(written);
            card.showNote("This app would not let Murmelo change the text, so the improved message is copied. Press "
                          "Command-V to paste it.",
                          frameOf(f));
        }
        return;
    }
    invalidate();
    // The whole new field counts for wholeField apps, otherwise only the written message.
    TypeAssistBrain::replaced(st, written, after, f.app.wholeField ? written + after : written, platform::Clock::uptime());
    Stats::record("typeassist.used");
    if (shownEntry) SuggestionHistory::shared().markUsed(*shownEntry);
    updateWaiting();
    // `taken` keeps the original and what was written, so putBack can restore it in this field.
    taken = Taken{before, written, f.key()};
    card.showReplaced(frameOf(f));
}

void TypeAssist::putBack() {
    if (writing) return;
    // A demand write within undoWindow is undone first; past that window its undo is dropped.
    if (demandUndo && platform::Clock::uptime() - demandUndoAt < undoWindow) {
        const DemandUndo u = *demandUndo;
        undoDemand(u);
        return;
    }
    demandUndo.reset();
    const auto f = TypeAssistField::read(false);
    if (!f) return clearCard();
    std::weak_ptr<bool> alive = alive_;
    const std::u16string text = f->text;

    if (taken && taken->field == f->key()) {
        const std::u16string improved = ut::units(taken->improved);
        // The offer still stands if the message equals it or the field starts with its units.
        const bool stands = ut::utf8(f->message()) == taken->improved ||
                            (text.size() >= improved.size() && text.compare(0, improved.size(), improved) == 0);
        if (stands) {
            const Taken back = *taken;
            // The first n units are replaced by the original: "Hello world. P.S." with improved
            // "Hello world." and original "helo wrld" becomes "helo wrld P.S.".
            const size_t n = improved.size();
            const std::u16string afterUnits = text.substr(n);
            const std::string after = ut::utf8(afterUnits);
            const std::u16string expect = ut::units(back.original) + afterUnits;
            const TypeAssistField cur = *f;
            auto done = [this, back, cur, after](TypeAssistField::Written w) {
                const bool ok = w.kind == TypeAssistField::Written::Kind::done;
                TypeAssistLog::note("suggest", ok ? "put-back" : "put-back-failed", cur.app.id, characters(back.original),
                                    std::nullopt, std::nullopt, w.route());
                if (ok) {
                    invalidate();
                    TypeAssistBrain::replaced(st, back.original, after,
                                              cur.app.wholeField ? back.original + after : back.original,
                                              platform::Clock::uptime());
                    Stats::record("typeassist.putback");
                    clearCard();
                } else {
                    clearCard();
                    card.showNote("Murmelo could not put your text back. Undo (⌘Z) may.", frameOf(cur));
                }
            };
            EditWatch::shared().stop();
            const platform::AX::Range range{0, static_cast<int64_t>(n)};
            if (cur.app.typed)
                put(cur, range, ut::units(back.original), expect, [alive, done](TypeAssistField::Written w) {
                    if (!alive.expired()) done(w);
                });
            else
                done(cur.write(range, ut::units(back.original), expect));
            return;
        }
    }

    // A proofread fix is reversed only in the same field with no selection, and only when
    // proofSwap and rangeBeforeCursor both give a result.
    if (lastFix && lastFix->field == f->key() && f->selected == 0) {
        const LastFix fix = *lastFix;
        const std::string before = ut::utf8(f->before());
        const auto swap = TypingBrain::proofSwap(before, fix.corrected, fix.sent);
        const auto range = swap ? TypeAssistBrain::rangeBeforeCursor(before, swap->remove.value, f->cursor) : std::nullopt;
        if (swap && range) {
            const auto chars = ut::graphemes(before);
            const auto n = static_cast<size_t>(std::clamp<int64_t>(swap->remove.value, 0, static_cast<int64_t>(chars.size())));
            // The last n graphemes before the cursor are replaced by the insert: "abc def" with 3
            // removed and "xyz" inserted gives "abc xyz"; `expect` adds the text after the cursor.
            const std::string newBefore = ut::joined(chars, 0, chars.size() - n) + swap->insert;
            const std::u16string expect = ut::units(newBefore) + text.substr(static_cast<size_t>(std::clamp<int64_t>(f->cursor, 0, static_cast<int64_t>(text.size()))));
            const TypeAssistField cur = *f;
            auto done = [this, fix, cur, newBefore](TypeAssistField::Written w) {
                const bool ok = w.kind == TypeAssistField::Written::Kind::done;
                TypeAssistLog::note("proof", ok ? "put-back" : "put-back-failed", cur.app.id, characters(fix.sent),
                                    std::nullopt, std::nullopt, w.route());
                if (ok) {
                    TypeAssistBrain::proofFinished(st, fix.corrected, fix.sent, newBefore);
                    Stats::record("typeassist.putback");
                }
                // The card is cleared on both outcomes; a failure here shows no note.
                clearCard();
            };
            EditWatch::shared().stop();
            const platform::AX::Range axRange{range->location, range->length};
            if (cur.app.typed)
                put(cur, axRange, ut::units(swap->insert), expect, [alive, done](TypeAssistField::Written w) {
                    if (!alive.expired()) done(w);
                });
            else
                done(cur.write(axRange, ut::units(swap->insert), expect));
            return;
        }
    }
    // With nothing to put back, the card is simply cleared.
    clearCard();
}

bool TypeAssist::recall() {
    // Returns false when there is no saved suggestion; otherwise shows entry 0 at no set position.
    if (SuggestionHistory::shared().entries().empty()) return false;
    Stats::record("typeassist.recalled");
    showEntry(0, std::nullopt);
    return true;
}

}  // namespace murmelo
