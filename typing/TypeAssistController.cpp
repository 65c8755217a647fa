// The controller's life: its wiring at launch, watching the app in front, the 0.3 s tick and what it
// does with the decision step's actions, invalidation, notes and the card's plain clearing.
#include "typing/TypeAssist.h"

#include "delivery/Injector.h"
#include "delivery/TypeAssistApps.h"
#include "delivery/TypeAssistPrefs.h"
#include "dictionary/EditWatch.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "speech/DirUvoreVovi.h"
#include "typing/MurmeloOrb.h"
#include "typing/SuggestionHistory.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

std::optional<platform::Rect> frameOf(const std::optional<TypeAssistField>& f) {
    // Only a frame with at least four values gives a rect, made from its first four in order;
    // otherwise the card falls back to its default placement.
    if (!f || !f->frame || f->frame->size() < 4) return std::nullopt;
    const auto& v = *f->frame;
    return platform::Rect{v[0], v[1], v[2], v[3]};
}

}  // namespace

TypeAssist& TypeAssist::shared() {
    // Leaked on purpose so callbacks that still fire never reach a destroyed object.
    static TypeAssist* one = new TypeAssist();  // never released: timers and observers may still fire
    return *one;
}

TypeAssist::TypeAssist() = default;

TypeAssist::~TypeAssist() {
    *alive_ = false;
    // Stops the tick and any requests in flight so none reports back after destruction.
    if (timer) platform::RunLoop::main().cancel(timer);
    if (proofTask) proofTask->cancel();
    if (improveTask) improveTask->cancel();
    if (demandTask) demandTask->cancel();
}

TypeAssistBrain::Settings TypeAssist::settings() {
    const bool connected = DirUvoreVovi::shared().isConnected();
    TypeAssistBrain::Settings s;
    // Each feature needs both its preference and a live connection.
    s.autoOn = TypeAssistPrefs::autoOn() && connected;
    s.suggest = TypeAssistPrefs::suggest() && connected;
    return s;
}

void TypeAssist::start() {
    std::weak_ptr<bool> alive = alive_;
    auto& loop = platform::RunLoop::main();
    platform::Workspace::notificationCenter().addObserverOnMain(
        platform::Workspace::didActivateApplication, [this, alive, &loop](const platform::Notification&) {
            // Posted to the next run-loop pass instead of refreshing inside the notification
            // handler.
            loop.post([this, alive] {
                if (!alive.expired()) refresh();
            });
        });
    auto changed = [this, alive, &loop](const platform::Notification&) {
        loop.post([this, alive] {
            if (alive.expired()) return;
            // A preference or connection change cancels pending work, then closes an offer through
            // dismissOffer so the brain hears of it, or just clears a note.
            invalidate();
            if (offer)
                dismissOffer();
            else if (card.isShown)
                clearCard();
            refresh();
        });
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserverOnMain(TypeAssistPrefs::changed, changed);
    center.addObserverOnMain(DirUvoreVovi::changed, changed);
    center.addObserverOnMain(Injector::inserted, [this, alive](const platform::Notification&) {
        if (alive.expired()) return;
        invalidate();
        // Tells the brain that text was just injected, with the uptime used for its timing.
        TypeAssistBrain::injected(st, platform::Clock::uptime());
    });
    card.onUse = [this, alive] {
        if (!alive.expired()) useOffer();
    };
    card.onCopy = [this, alive] {
        if (!alive.expired()) copyShown();
    };
    card.onStep = [this, alive](int n) {
        // Steps relative to the entry on screen and keeps the card's current frame so it does not
        // jump.
        if (!alive.expired()) showEntry(shownIndex + n, card.frame());
    };
    updateWaiting();
    card.onDismiss = [this, alive] {
        if (!alive.expired()) dismissOffer();
    };
    card.onPutBack = [this, alive] {
        if (!alive.expired()) putBack();
    };
    refresh();
}

void TypeAssist::refresh() {
    const auto front = platform::Workspace::frontmostApplication();
    const std::string bundle = front && front->bundleIdentifier ? *front->bundleIdentifier : std::string();
    const double now = platform::Clock::uptime();
    // Reconnecting is tried at most once every linkRetry seconds while either feature is wanted
    // but disconnected.
    if ((TypeAssistPrefs::autoOn() || TypeAssistPrefs::suggest()) && !DirUvoreVovi::shared().isConnected() &&
        now - lastLinkTry > linkRetry) {
        lastLinkTry = now;
        DirUvoreVovi::shared().refresh();
    }
    const auto s = settings();
    if ((s.autoOn || s.suggest) && TypeAssistApps::watches(bundle)) {
        // Already ticking: a second timer would double the work.
        if (timer) return;
        std::weak_ptr<bool> alive = alive_;
        timer = platform::RunLoop::main().addTimer(
            tickInterval, true,
            [this, alive] {
                if (!alive.expired()) tick();
            },
            tickTolerance);
        return;
    }
    // Stopping: cancel the timer, drop pending work, give the brain an empty step to reset, and
    // hide everything.
    if (!timer) return;
    platform::RunLoop::main().cancel(timer);
    timer = 0;
    invalidate();
    TypeAssistBrain::step(st, std::nullopt, s);
    field.reset();
    pendingFix.reset();
    offer.reset();
    taken.reset();
    lastFix.reset();
    card.hide();
}

void TypeAssist::invalidate() {
    // A new epoch separates results of the requests cancelled here from later ones.
    ++epoch;
    if (proofTask) proofTask->cancel();
    if (improveTask) improveTask->cancel();
    proofTask.reset();
    improveTask.reset();
    pendingFix.reset();
    // Pending proof and suggestion are closed with empty results so the brain does not keep
    // waiting for them.
    if (st.proofing) TypeAssistBrain::proofFinished(st, *st.proofing, std::nullopt, std::nullopt);
    if (st.suggesting) TypeAssistBrain::suggestFinished(st, std::nullopt);
}

TypeAssistBrain::Snapshot TypeAssist::snapshot(const TypeAssistField& f, double now) {
    TypeAssistBrain::Snapshot n;
    n.field = f.key();
    n.before = ut::utf8(f.before());
    const std::u16string after = f.after();
    n.after = ut::utf8(after);
    n.selected = f.selected;
    // The caret counts as at a line end for a whole-field app, at the text end, or before a
    // newline; a surrogate pair is joined into one scalar before the check.
    bool lineEnd = f.app.wholeField || after.empty();
    if (!lineEnd) {
        UChar32 c = after[0];
        if (U16_IS_LEAD(after[0]) && after.size() > 1 && U16_IS_TRAIL(after[1])) c = U16_GET_SUPPLEMENTARY(after[0], after[1]);
        lineEnd = ut::isNewlineScalar(c);
    }
    // The message is sent only at a line end, so with the caret before "x" it is empty.
    n.message = lineEnd ? ut::utf8(f.message()) : std::string();
    n.at = now;
    n.text = ut::utf8(f.text);
    return n;
}

void TypeAssist::tick() {
    // Skips reading while a write is in progress, so the brain never sees a half-written field.
    if (writing) return;
    auto read = TypeAssistField::read(false);
    const std::optional<std::string> oldKey = field ? std::optional(field->key()) : std::nullopt;
    const std::optional<std::string> newKey = read ? std::optional(read->key()) : std::nullopt;
    // A different focused field, or losing the field, cancels its pending work; a card shown on
    // demand stays.
    if (oldKey != newKey) {
        invalidate();
        if (card.isShown && !demand) clearCard();
    }
    field = std::move(read);
    const double now = platform::Clock::uptime();
    std::optional<TypeAssistBrain::Snapshot> n;
    if (field) n = snapshot(*field, now);
    const auto actions = TypeAssistBrain::step(st, n, settings());
    for (const auto& a : actions) {
        switch (a.kind) {
        case TypeAssistBrain::Action::Kind::proofread:
            ask(a.text);
            break;
        case TypeAssistBrain::Action::Kind::suggest:
            askImprove(a.text);
            break;
        case TypeAssistBrain::Action::Kind::hideCard:
            // Hides only an offer; a note on the card is left alone.
            if (offer) {
                offer.reset();
                demand.reset();
                taken.reset();
                lastFix.reset();
                card.hide();
            }
            break;
        }
    }
    // Runs after the brain's step so it sees the state that step produced.
    tryFix(now);
}

void TypeAssist::put(const TypeAssistField& f, platform::AX::Range range, const std::u16string& with,
                     const std::u16string& expect, std::function<void(TypeAssistField::Written)> done) {
    writing = true;
    std::weak_ptr<bool> alive = alive_;
    f.writeTyped(range, with, expect, false, [this, alive, done = std::move(done)](TypeAssistField::Written w) {
        // The flag is cleared only when the controller still exists, but done always runs.
        if (!alive.expired()) writing = false;
        done(w);
    });
}

void TypeAssist::showNote(const std::string& text) {
    // The field is read again so the note appears next to where the caret is now.
    const auto f = TypeAssistField::read(false);
    card.showNote(text, frameOf(f));
}

void TypeAssist::clearCard() {
    offer.reset();
    demand.reset();
    taken.reset();
    lastFix.reset();
    card.hide();
}

void TypeAssist::dismissOffer() {
    offer.reset();
    demand.reset();
    taken.reset();
    lastFix.reset();
    // Unlike clearCard, this tells the brain the user dismissed the card.
    TypeAssistBrain::cardDismissed(st);
    card.hide();
}

void TypeAssist::updateWaiting() {
    const auto& entries = SuggestionHistory::shared().entries();
    // Waiting means the newest history entry is unused and younger than waitingFor; an empty
    // history never waits.
    const bool waiting =
        !entries.empty() && !entries.front().used && platform::Clock::now() - entries.front().at < waitingFor;
    MurmeloOrb::shared().setWaiting(waiting);
}

}  // namespace murmelo
