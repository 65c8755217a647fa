// Improving on demand: choosing what the person points at (the six rules), the request to their AI
// plans or the served polish, writing the result where the text it was made for still stands (else
// copying it with a note), undoing that write within 15 s, and showing saved suggestions on the card.
// Only the newest request may show or write anything: a new one cancels the one before.
#include "typing/TypeAssist.h"

#include "core/Stats.h"
#include "delivery/TypeAssistLog.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "format/UnicodeText.h"
#include "platform/AXTree.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Pasteboard.h"
#include "platform/RunningApps.h"
#include "platform/Screens.h"
#include "platform/Task.h"
#include "platform/Workspace.h"
#include "speech/NameCheck.h"
#include "typing/ImproveHotkey.h"
#include "typing/ThreadContext.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace ut = unicode_text;

// Handles a person's explicit request to improve text. improveNow picks the text to work on and
// where its result may go: a double-tap's text up to the cursor, a selection in the read field, a
// selection found by Selection::spot, the field's message for a key press, or pasted text that can
// only be copied. It then either reuses a recent saved suggestion or posts a DemandRequest that
// may read conversation turns and calls ServedPolish on a detached task. demandAnswered saves the
// answer as a SuggestionEntry and hands it to apply, which shows copy-only results on the card and
// passes the rest to useDemand. useDemand writes only where the original text still stands, and
// otherwise copies the result to the pasteboard; landed records a DemandUndo that undoDemand can
// reverse. Each new request cancels the previous one through demandTask, and every queued callback
// first checks that alive_ has not expired.
struct TypeAssist::DemandRequest {
    // Its cancelled flag is checked at each hop of the request; improveNow cancels the previous
    // demandTask and stores this handle, so only the newest request reaches demandAnswered.
    TaskHandle handle;
    // Where the result may go: a range in a field, an app's selection, or nowhere (copy only).
    DemandTarget target;
    std::string text;  // tidied
    // When present, reuse of a saved suggestion is skipped and the text is passed on to
    // ServedPolish.
    std::optional<std::string> instruction;
    // Uptime when the request was made; msSince turns it into the elapsed milliseconds that are
    // logged.
    double start = 0;
    std::optional<TypeAssistField> f;  // the field read when asked
    // Where notes and the offer card are placed; empty for pasted text.
    std::optional<platform::Rect> near;
    std::string appName;
};

namespace {

// Counts grapheme clusters rather than UTF-16 units, so logged lengths and the maxDemandCharacters
// limit use graphemeCount's count.
int64_t characters(const std::string& text) { return ut::graphemeCount(ut::u16(text)); }
int64_t characters(const std::u16string& units) { return characters(ut::utf8(units)); }

// Floors elapsed seconds times 1000: start 10.0 and now 10.2507 give 250.
int64_t msSince(double start) { return static_cast<int64_t>(std::floor((platform::Clock::uptime() - start) * 1000)); }

// The field's frame is stored as a list of numbers; with fewer than four there is no rectangle,
// otherwise the first four fill Rect in order.
std::optional<platform::Rect> frameOf(const std::optional<TypeAssistField>& f) {
    if (!f || !f->frame || f->frame->size() < 4) return std::nullopt;
    const auto& v = *f->frame;
    return platform::Rect{v[0], v[1], v[2], v[3]};
}

// Text counts as having words only if tidy leaves something, so a run of blanks does not.
bool hasWords(const std::string& text) { return !TypeAssistBrain::tidy(text).empty(); }

// Finds the app by a linear scan of running apps; none once the process is gone.
std::optional<platform::RunningApplication> runningApp(int32_t pid) {
    for (const auto& app : platform::RunningApps::list())
        if (app.pid == pid) return app;
    return std::nullopt;
}

// The element's frame in screen space (y up from the first screen's bottom), from its top-left
// position and size; none when either cannot be read.
std::optional<platform::Rect> elementFrame(const platform::AX::Element& element) {
    platform::AX::AttributeValue position, size;
    if (platform::AX::copyAttributeValue(element, "AXPosition", position) != 0 ||
        position.kind != platform::AX::AttributeValue::Kind::point)
        return std::nullopt;
    if (platform::AX::copyAttributeValue(element, "AXSize", size) != 0 ||
        size.kind != platform::AX::AttributeValue::Kind::size)
        return std::nullopt;
    // The accessibility position is top-left with y down, so it is flipped against the top of the
    // first screen: screen y 0, height 1000, element y 100, height 20 give y 880. With no screens,
    // top is 0.
    const auto screens = platform::Screens::all();
    const double top = screens.empty() ? 0 : screens.front().frame.y + screens.front().frame.height;
    return platform::Rect{position.x, top - position.y - size.height, size.width, size.height};
}

// Clearing first leaves the improved string as the pasteboard's only contents.
void copyToPasteboard(const std::string& text) {
    auto pb = platform::Pasteboard::general();
    pb->clearContents();
    pb->setString(text);
}

// None when the history no longer holds that id, which makes useDemand and copyShown do nothing.
std::optional<SuggestionEntry> entryWithID(const std::string& id) {
    for (const auto& e : SuggestionHistory::shared().entries())
        if (e.id == id) return e;
    return std::nullopt;
}

// Splices `with` into `range`; callers check the range with rangeHolds first. "hello world" with
// {6,5} and "there" gives "hello there".
std::u16string replacedRange(const std::u16string& text, platform::AX::Range range, const std::u16string& with) {
    return text.substr(0, static_cast<size_t>(range.location)) + with +
           text.substr(static_cast<size_t>(range.location + range.length));
}

// True only when the range lies inside the text and its units equal `expected` exactly. For "abc":
// {1,2} with "bc" holds, while {2,2} fails because 2+2 exceeds 3.
bool rangeHolds(const std::u16string& text, platform::AX::Range range, const std::u16string& expected) {
    return range.location >= 0 && range.length >= 0 &&
           range.location + range.length <= static_cast<int64_t>(text.size()) &&
           text.compare(static_cast<size_t>(range.location), static_cast<size_t>(range.length), expected) == 0;
}

}  // namespace

// `via` names the trigger ("double-tap", "shortcut", "dictation-key", or "button" from
// improveSelectionIfAny); `pasted` is a last fallback; `instruction` is a free request from the
// person.
void TypeAssist::improveNow(const std::string& via, const std::optional<std::string>& pasted,
                            const std::optional<std::string>& instruction) {
    // No new request starts while a write is in progress.
    if (writing) return;
    EditWatch::shared().stop();
    Stats::record("typeassist.asked");
    const std::optional<TypeAssistField> f = TypeAssistField::read(via == "double-tap");

    std::u16string text;
    DemandTarget target;
    std::string appName;
    std::optional<platform::Rect> near;
    bool chosen = false;
    if (f) {
        // Clamps keep cursor within the text and cursor+selected within it too: size 10, cursor
        // 12, selected 3 give cursor 10, selected 0, end 10.
        const auto size = static_cast<int64_t>(f->text.size());
        const int64_t cursor = std::clamp<int64_t>(f->cursor, 0, size);
        const int64_t selected = std::clamp<int64_t>(f->selected, 0, size - cursor);
        const int64_t end = cursor + selected;
        // A double-tap takes everything from the start of the field to the end of the selection or
        // the cursor, but only if that prefix has words: "Hi there" with the cursor at 8 becomes
        // range {0,8}.
        if (via == "double-tap" && end >= 1 && hasWords(ut::utf8(f->text.substr(0, static_cast<size_t>(end))))) {
            text = f->text.substr(0, static_cast<size_t>(end));
            target = DemandTarget::inField(*f, {0, end}, text);
            chosen = true;
        } else if (f->selected >= 1 && selected >= 1) {
            text = f->text.substr(static_cast<size_t>(cursor), static_cast<size_t>(selected));
            target = DemandTarget::inField(*f, {cursor, selected}, text);
            chosen = true;
        }
        // The app name and card position come from the field only when the field supplied the
        // text.
        if (chosen) {
            appName = f->app.name;
            near = frameOf(f);
        }
    }
    if (!chosen) {
        // Falls back to Selection::spot for a selection the field read did not yield; its app name
        // and frame come from the process and element.
        if (auto spot = Selection::spot()) {
            text = ut::units(spot->text);
            const auto app = runningApp(spot->pid);
            appName = app && app->localizedName ? *app->localizedName : "";
            near = elementFrame(spot->field);
            target = DemandTarget::inSelection(*spot);
            chosen = true;
        }
    }
    // Only the shortcut and dictation-key triggers fall back to the whole message of the field,
    // using its messageRange.
    if (!chosen && f && (via == "shortcut" || via == "dictation-key") && hasWords(ut::utf8(f->message()))) {
        const auto range = f->messageRange();
        text = f->message();
        target = DemandTarget::inField(*f, range, text);
        appName = f->app.name;
        near = frameOf(f);
        chosen = true;
    }
    // Pasted text can only be copied back; the app name comes from the frontmost app and no card
    // position is known.
    if (!chosen && pasted && hasWords(*pasted)) {
        text = ut::units(*pasted);
        target = DemandTarget::copyOnly();
        const auto front = platform::Workspace::frontmostApplication();
        appName = front && front->localizedName ? *front->localizedName : "";
        chosen = true;
    }
    // A selection of blanks only is nothing to improve either: nothing is sent for it.
    if (chosen && !hasWords(ut::utf8(text))) chosen = false;
    if (!chosen) {
        // The hint depends on the trigger and is placed at the field's frame, which may be empty.
        const std::string note = via == "double-tap"
                                     ? "Put the cursor after the text you want polished, then tap your dictation key twice."
                                     : "Select the text you want improved, then press " +
                                           TypeAssistPrefs::shownPolishLabel() + ".";
        card.showNote(note, frameOf(f));
        return;
    }

    const std::string tidied = TypeAssistBrain::tidy(ut::utf8(text));
    // The limit is checked on the tidied text, counted in graphemes.
    if (characters(tidied) > maxDemandCharacters) {
        card.showNote("That is too much text to improve at once.", near);
        return;
    }
    // "other" is the logged app whenever no field was read.
    const std::string app = f ? f->app.id : "other";
    TypeAssistLog::note("demand", "asked-" + via, app, characters(tidied));

    // Without an instruction, the first history entry whose original equals the tidied text and
    // which was saved within reuseWindow (wall clock, not uptime) is used again without a new
    // request.
    if (!instruction) {
        const double now = platform::Clock::now();
        for (const auto& e : SuggestionHistory::shared().entries())
            if (e.original == tidied && now - e.at < reuseWindow) {
                demand = Demand{target, e.id};
                apply(near);
                return;
            }
    }
    // A request needs either Seats::access or a NameCheck account; otherwise only the sign-in line
    // is shown.
    if (!Seats::access() && !NameCheck::account()) {
        card.showNote(ServedPolish::signInLine, near);
        return;
    }
    card.showNote(instruction ? "Polishing, as you asked…" : "Polishing…", near);

    auto r = std::make_shared<DemandRequest>();
    r->target = target;
    r->text = tidied;
    r->instruction = instruction;
    r->start = platform::Clock::uptime();
    r->f = f;
    r->near = near;
    r->appName = appName;
    // Cancelling before storing the new handle means any earlier request stops at its next
    // cancelled check.
    if (demandTask) demandTask->cancel();
    demandTask = r->handle;
    // alive_ expires when this object goes; each callback checks the weak copy before touching
    // `this`.
    std::weak_ptr<bool> alive = alive_;
    // Work is posted to the main run loop, so improveNow returns first; alive and cancellation are
    // checked again when it runs.
    platform::RunLoop::main().post([this, alive, r] {
        if (alive.expired() || *r->handle.cancelled) return;
        auto send = [this, alive, r](std::optional<ThreadContext::Turns> turns) {
            if (*r->handle.cancelled) return;  // a newer request took over: nothing is sent, shown or logged
            // The style is read on the main thread before detaching. ServedPolish::improve runs
            // off it, and its result is posted back to the main loop.
            const std::string style = TypeAssistPrefs::style();
            platform::Task::detached([this, alive, r, turns, style] {
                const ServedPolish::Result got =
                    ServedPolish::improve(TypeAssistBrain::readable(r->text), style, turns, r->instruction);
                platform::RunLoop::main().post([this, alive, r, got] {
                    if (!alive.expired()) demandAnswered(r, got);
                });
            });
        };
        // Conversation turns are read only with Seats::access, a field target and a ThreadContext
        // source for the app id and bundle id; in every other case nothing is read and send gets
        // no turns.
        if (Seats::access() && r->target.kind == DemandTarget::Kind::field && r->target.f) {
            const auto app = runningApp(r->target.f->pid);
            const auto source = app && app->bundleIdentifier
                                    ? ThreadContext::source(r->target.f->app.id, *app->bundleIdentifier)
                                    : std::nullopt;
            if (source) {
                ThreadContext::read(r->target.f->pid, *source, [alive, send](std::optional<ThreadContext::Turns> turns) {
                    if (!alive.expired()) send(std::move(turns));
                });
                return;
            }
        }
        send(std::nullopt);
    });
}

// Runs on the main loop; a cancelled request is dropped here too. A Refusal shows its own line,
// and an answer that offerable rejects gets a note. Otherwise the answer is saved to history and
// applied at once through apply.
void TypeAssist::demandAnswered(std::shared_ptr<DemandRequest> r, const ServedPolish::Result& got) {
    if (*r->handle.cancelled) return;
    const int64_t ms = msSince(r->start);
    const std::string app = r->f ? r->f->app.id : "other";
    if (const auto* refusal = std::get_if<ServedPolish::Refusal>(&got)) {
        TypeAssistLog::note("demand", "no-answer", app, characters(r->text), ms);
        card.showNote(refusal->line, r->near);
        return;
    }
    const auto& answer = std::get<ServedPolish::Answer>(got);
    // The answer is tidied and its lists tightened before it is compared with the sent text and
    // saved.
    const std::string improvement = TypeAssistBrain::tightLists(TypeAssistBrain::tidy(answer.text));
    if (!TypeAssistBrain::offerable(improvement, r->text)) {
        TypeAssistLog::note("demand", "unchanged", app, characters(r->text), ms, answer.seat);
        card.showNote("It already reads well. Nothing to change.", r->near);
        return;
    }
    TypeAssistLog::note("demand", "offered", app, characters(r->text), ms, answer.seat);
    Stats::record("typeassist.offered");
    // The field key is empty for selection and copy-only targets; showEntry later compares it with
    // the current field's key.
    const std::string fieldKey =
        r->target.kind == DemandTarget::Kind::field && r->target.f ? r->target.f->key() : std::string();
    const SuggestionEntry entry = SuggestionHistory::shared().add(SuggestionEntry::make(
        platform::Clock::now(), r->appName, Seats::seatName(answer.seat), r->text, improvement, fieldKey));
    demand = Demand{r->target, entry.id};
    apply(r->near);
}

// Reads the field without the double-tap flag and forgets lastElement when none is read. Returns
// true when a selection exists in the field or through Selection::spot, even though improveNow may
// still decline with a note.
bool TypeAssist::improveSelectionIfAny() {
    const auto f = TypeAssistField::read(false);
    if (!f) TypeAssistField::lastElement.reset();
    if ((f && f->selected >= 1) || Selection::spot()) {
        improveNow("button");
        return true;
    }
    return false;
}

// Copy-only results are shown on the card at the entry's history index, or index 0 if it is not
// found. Other targets are written at once by useDemand, with no offer step.
void TypeAssist::apply(std::optional<platform::Rect> frame) {
    if (!demand) return;
    if (demand->target.kind == DemandTarget::Kind::copyOnly) {
        const auto& entries = SuggestionHistory::shared().entries();
        int64_t index = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id == demand->entry) {
                index = static_cast<int64_t>(i);
                break;
            }
        showEntry(index, frame);
        return;
    }
    // Copied first because useDemand's paths reset `demand`, which would leave a reference
    // dangling.
    const Demand d = *demand;
    useDemand(d);
}

// Shows one history entry, clamping the index: with 5 entries, 9 becomes 4 and -1 becomes 0.
void TypeAssist::showEntry(int64_t index, std::optional<platform::Rect> near) {
    const auto& entries = SuggestionHistory::shared().entries();
    if (entries.empty()) return;
    const auto count = static_cast<int64_t>(entries.size());
    const int64_t i = std::clamp<int64_t>(index, 0, count - 1);
    const SuggestionEntry e = entries[static_cast<size_t>(i)];
    const auto f = TypeAssistField::read(false);
    bool canUse = false;
    // The entry can be used if it belongs to the current demand, or if the field's key matches the
    // entry's and its tidied message equals the entry's original. In that second case the field
    // and an automatic offer are set; otherwise the card shows the entry without a use action.
    if (demand && demand->entry == e.id) {
        canUse = true;
        offer.reset();
    } else {
        demand.reset();
        if (f && f->key() == e.field && TypeAssistBrain::tidy(ut::utf8(f->message())) == e.original) {
            field = f;
            offer = Offer{e.original, e.improved, e.field, e.seat};
            canUse = true;
        } else {
            offer.reset();
        }
    }
    shownEntry = e.id;
    shownIndex = i;
    updateWaiting();
    TypeAssistCard::Offer shown;
    shown.pieces = TypeAssistBrain::pieces(e.original, e.improved);
    shown.seat = e.seat;
    shown.app = e.app;
    shown.when = SuggestionHistory::when(e.at, platform::Clock::now());
    shown.index = i;
    shown.count = count;
    shown.canUse = canUse;
    shown.used = e.used;
    // A given position wins; otherwise the field's frame is used only when the entry can be used.
    card.showOffer(shown, near ? near : (canUse ? frameOf(f) : std::nullopt));
}

// Drops asks older than reuseWindow (uptime), appends the tidied message, then trims from the
// oldest down to maxRecentAsks; askImprove skips text found here.
void TypeAssist::noteAsked(const std::string& message) {
    const double now = platform::Clock::uptime();
    std::erase_if(recentAsks, [&](const RecentAsk& a) { return a.at <= now - reuseWindow; });
    recentAsks.push_back({TypeAssistBrain::tidy(message), now});
    while (recentAsks.size() > maxRecentAsks) recentAsks.erase(recentAsks.begin());
}

// ---- Using and undoing a result ----

void TypeAssist::useDemand(const Demand& d) {
    if (writing) return;
    const auto found = entryWithID(d.entry);
    if (!found) return;
    const SuggestionEntry entry = *found;
    switch (d.target.kind) {
    case DemandTarget::Kind::copyOnly:
        copyShown();
        return;
    case DemandTarget::Kind::selection: {
        const Selection::Spot spot = *d.target.spot;
        // The selection must be the same as when the request was made; otherwise the result is
        // only copied.
        if (!Selection::unchanged(spot, Selection::spot())) {
            copied(entry, "Your selection changed, so the improved text is copied. Press Command-V to paste it.", "other",
                   card.frame());
            return;
        }
        // The improvement is fitted to the selected text before it replaces the selection.
        const std::string written = TypeAssistBrain::fitted(entry.improved, spot.text);
        EditWatch::shared().stop();
        // A refused replace leads to a copy, and the entry is never marked used.
        if (!Selection::replace(written)) {
            // Nothing went in: the improvement must not be reported as used, and the person gets it to paste.
            TypeAssistLog::note("demand", "write-refused", "other", characters(spot.text));
            copied(entry,
                   "This app would not let Murmelo change the text, so the improved text is copied. Press Command-V to "
                   "paste it.",
                   "other", card.frame());
            return;
        }
        // An app undo keeps the process, element and written text, so undoDemand can check that
        // the focus and the text are still ours.
        DemandUndo undo;
        undo.kind = DemandUndo::Kind::app;
        undo.pid = spot.pid;
        undo.element = spot.field;
        undo.written = written;
        landed(entry, "selection", "other", card.frame(), undo);
        return;
    }
    case DemandTarget::Kind::field:
        break;
    }
    // For a field target, the same field is read again, and the range must still hold exactly the
    // text that was sent.
    const TypeAssistField& f = *d.target.f;
    const auto range = d.target.range;
    const std::u16string& expected = d.target.expected;
    const auto cur = TypeAssistField::again(f);
    if (!cur || !rangeHolds(cur->text, range, expected)) {
        copied(entry, "Your text changed, so the improved text is copied. Press Command-V to paste it.", f.app.id,
               card.frame());
        return;
    }
    const std::string fitted = TypeAssistBrain::fitted(entry.improved, ut::utf8(expected));
    // `whole` is the field text expected after the write: "teh cat" with {0,3} and fitted "The"
    // gives "The cat".
    const std::u16string whole = replacedRange(cur->text, range, ut::units(fitted));
    if (writing) return;
    EditWatch::shared().stop();
    const TypeAssistField now = *cur;
    // Fields marked typed are written through put, asynchronously, with an alive-guarded callback;
    // others are written at once. Both paths end in demandFieldWritten.
    if (now.app.typed) {
        std::weak_ptr<bool> alive = alive_;
        put(now, range, ut::units(fitted), whole, [this, alive, entry, fitted, now, range, expected, whole](TypeAssistField::Written w) {
            if (!alive.expired()) demandFieldWritten(entry, fitted, now, range, expected, whole, w);
        });
    } else {
        demandFieldWritten(entry, fitted, now, range, expected, whole, now.write(range, ut::units(fitted), whole));
    }
}

// Handles the three write outcomes. Done records an undo, untouched copies the text instead, and
// any other outcome shows stoppedNote without copying.
void TypeAssist::demandFieldWritten(const SuggestionEntry& entry, const std::string& fitted, const TypeAssistField& cur,
                                    platform::AX::Range range, const std::u16string& expected, const std::u16string& whole,
                                    TypeAssistField::Written w) {
    using Kind = TypeAssistField::Written::Kind;
    if (w.kind == Kind::done) {
        invalidate();
        TypeAssistBrain::injected(st, platform::Clock::uptime());
        // The message is the whole new text for wholeField apps, otherwise the new text up to the
        // cursor read before the write: "The cat sat" with cursor 3 gives "The".
        const size_t n = static_cast<size_t>(std::clamp<int64_t>(cur.cursor, 0, static_cast<int64_t>(whole.size())));
        const std::string message = ut::utf8(cur.app.wholeField ? whole : whole.substr(0, n));
        // Setting suggestedFor and noting the ask makes askImprove treat this text as a repeat
        // instead of asking again for what was just written.
        st.suggestedFor = TypeAssistBrain::tidy(message);
        noteAsked(message);
        DemandUndo undo;
        undo.kind = DemandUndo::Kind::field;
        undo.f = cur;
        undo.location = range.location;
        // The undo keeps the location and both texts, so undoDemand can rebuild the range from the
        // improved text's UTF-16 length.
        undo.improved = fitted;
        undo.original = ut::utf8(expected);
        landed(entry, w.how, cur.app.id, frameOf(cur), undo);
        return;
    }
    if (w.kind == Kind::untouched) {
        TypeAssistLog::note("demand", "write-refused", cur.app.id, characters(expected));
        copied(entry,
               "This app would not let Murmelo change the text, so the improved text is copied. Press Command-V to paste it.",
               cur.app.id, frameOf(cur));
        return;
    }
    TypeAssistLog::note("demand", "write-unknown", cur.app.id, characters(expected));
    demand.reset();
    card.showNote(stoppedNote, frameOf(cur));
}

void TypeAssist::landed(const SuggestionEntry& entry, const std::string& how, const std::string& app,
                        std::optional<platform::Rect> frame, DemandUndo undo) {
    // For a field write, the logged count is the text actually replaced; otherwise it is the
    // entry's original.
    const int64_t count = undo.kind == DemandUndo::Kind::field ? characters(undo.original) : characters(entry.original);
    TypeAssistLog::note("demand", "used", app, count, std::nullopt, std::nullopt, how);
    Stats::record("typeassist.used");
    SuggestionHistory::shared().markUsed(entry.id);
    updateWaiting();
    demand.reset();
    demandUndo = std::move(undo);
    // The uptime stamp lets putBack offer undoDemand only within undoWindow.
    demandUndoAt = platform::Clock::uptime();
    card.showPolished(frame);
}

void TypeAssist::copied(const SuggestionEntry& entry, const std::string& note, const std::string& app,
                        std::optional<platform::Rect> frame) {
    // The pasteboard gets the entry's improved text as saved, not a version fitted to the
    // original.
    copyToPasteboard(entry.improved);
    TypeAssistLog::note("demand", "copied-instead", app, characters(entry.original));
    demand.reset();
    card.showNote(note, frame);
}

// demandUndo is cleared first, so an undo is tried at most once, even when it fails.
void TypeAssist::undoDemand(const DemandUndo& undo) {
    demandUndo.reset();
    if (undo.kind == DemandUndo::Kind::app) {
        // The app's own undo can only be sent while that process is frontmost and secure input is
        // off.
        if (platform::Workspace::frontPid() != std::optional<pid_t>(undo.pid) || platform::Events::isSecureInputEnabled()) {
            card.showNote("Switch back to that window and press Command-Z.", card.frame());
            return;
        }
        // The app's own undo would take back whatever happened last in it: only while the element we
        // wrote into still has the focus and our text still stands just before its caret is that us.
        bool ours = false;
        if (const auto focused = TypeAssistField::focused(undo.pid); focused && *focused == undo.element) {
            const auto text = platform::AX::valueUnits(undo.element, TypeAssistField::timeout);
            const auto caret = TypeAssistField::range(undo.element);
            const std::u16string written = ut::units(undo.written);
            // The caret must be collapsed, with the written text ending right at it: "Hello there"
            // with caret 11 and written "there" is compared from offset 6.
            if (text && caret && caret->length == 0 && caret->location <= static_cast<int64_t>(text->size()) &&
                caret->location >= static_cast<int64_t>(written.size()))
                ours = text->compare(static_cast<size_t>(caret->location) - written.size(), written.size(), written) == 0;
        }
        if (!ours) {
            card.showNote(changedAfterPolishNote, card.frame());
            return;
        }
        // Sends key code 6 with the command flag to that process, only after the check above.
        TypeAssistField::key(6, platform::EventFlag::command, undo.pid);
        TypeAssistLog::note("demand", "undo-app", "other", 0);
        card.hide();
        return;
    }
    const TypeAssistField& f = *undo.f;
    // The range covers the improved text's UTF-16 length at the saved location and must still hold
    // that text.
    const platform::AX::Range range{undo.location, static_cast<int64_t>(ut::units(undo.improved).size())};
    const auto cur = TypeAssistField::again(f);
    if (!cur || !rangeHolds(cur->text, range, ut::units(undo.improved))) {
        card.showNote(changedAfterPolishNote, card.frame());
        return;
    }
    if (writing) return;
    EditWatch::shared().stop();
    const std::u16string original = ut::units(undo.original);
    // `expect` is the field with the original text restored, which the write is checked against.
    const std::u16string expect = replacedRange(cur->text, range, original);
    const TypeAssistField now = *cur;
    std::weak_ptr<bool> alive = alive_;
    // Logs the write route; on success the same bookkeeping as a forward write runs and the card
    // hides.
    auto done = [this, now, undo](TypeAssistField::Written w) {
        const bool ok = w.kind == TypeAssistField::Written::Kind::done;
        TypeAssistLog::note("demand", ok ? "undo" : "undo-failed", now.app.id, characters(undo.original), std::nullopt,
                            std::nullopt, w.route());
        if (ok) {
            invalidate();
            TypeAssistBrain::injected(st, platform::Clock::uptime());
            card.hide();
        } else {
            card.showNote("Murmelo could not put your text back. Command-Z may.", frameOf(now));
        }
    };
    if (now.app.typed)
        put(now, range, original, expect, [alive, done](TypeAssistField::Written w) {
            if (!alive.expired()) done(w);
        });
    else
        done(now.write(range, original, expect));
}

// Copies the shown entry's improved text; does nothing when no entry is shown or it has left the
// history.
void TypeAssist::copyShown() {
    if (!shownEntry) return;
    const auto entry = entryWithID(*shownEntry);
    if (!entry) return;
    copyToPasteboard(entry->improved);
    Stats::record("typeassist.copied");
    card.flashCopied();
}

}  // namespace murmelo
