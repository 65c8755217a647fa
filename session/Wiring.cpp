// The engine's callbacks, the display's actions, the Escape hot key and the delayed hide check.
#include "session/TakeHandOff.h"

#include "core/Prefs.h"
#include "delivery/DraftController.h"
#include "delivery/Injector.h"
#include "delivery/LiveTyping.h"
#include "input/EscapeCancel.h"
#include "input/MicRoute.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/LevelStats.h"
#include "session/SessionDisplayHooks.h"

namespace murmelo {

using SessionSteps::record;
using SessionSteps::safely;

// Each callback holds only a weak pointer, so the engine keeping its callbacks never keeps the
// session alive. Once the session is gone, each callback returns early or does nothing more.
void DictationSession::wireEngine() {
    auto w = weak();
    engine->onPartial = [w](const std::string& text) {
        auto self = w.lock();
        if (!self) return;
        // A partial from a take already past key-up is dropped. Without this it would overwrite
        // lastPartial, which endDictation hands to the server race.
        if (self->pastKeyUpTake && *self->pastKeyUpTake == InsertOwner::take()) return;
        self->lastPartial = text;
        // The draft gets the words only while a take records and is not silent. Otherwise the
        // words go to the display line, unless the display is compact or its hook throws.
        auto draft = guarded([] { return SessionDisplayHooks::draft(); }, std::shared_ptr<DraftController>());
        if (draft && self->busy && !self->utteranceSilent) {
            safely([&] { draft->update(text, self->engine->segments()); });
        } else if (!guarded([] { return SessionDisplayHooks::compact(); }, false)) {
            SessionSteps::hudUpdate(text);
        }
        // The words heard so far go into the field while the key is held.
        if (self->busy && self->liveTyping) {
            // Copies the writer pointer, so the writer stays alive through advance() even if
            // liveTyping is later swapped out.
            auto live = self->liveTyping;
            safely([&] { live->advance(self->engine->segments()); });
        }
    };
    // Each recognised piece goes to the take's stretches while the key is held; one arriving after
    // key-up or a cancel finds no streamer and is dropped.
    engine->onPiece = [w](const std::string& text, double start, double end) {
        auto self = w.lock();
        // Pieces that arrive when no take is recording are dropped.
        if (!self || !self->busy) return;
        // The stream is null once endDictation has taken it, and its piece function may be empty;
        // either way the piece is dropped.
        if (auto stream = self->utteranceStream; stream && stream->piece)
            safely([&] { stream->piece(text, start, end); });
    };
    engine->onLevel = [w](float level) {
        // Every level is counted, even after the session is gone.
        LevelStats::add(level);
        auto self = w.lock();
        if (!self) return;
        safely([level] { SessionDisplayHooks::level(level); });
        if (self->micWatch_) {
            // The floor is computed lazily from the last device name. If the route hook throws,
            // the device name is none.
            self->micWatch_->watch.observe(level, platform::Clock::uptime(), [] {
                return SilentMic::floorDB(guarded([] { return MicRoute::lastDeviceName(); }, std::optional<std::string>()));
            });
        }
    };
    engine->onError = [w](const std::string& message) {
        // An error after the session is gone is ignored. Otherwise it is recorded, reported as a
        // failed capture and shown on the display.
        if (!w.lock()) return;
        record("dictation.error");
        safely([] { TakeHooks::failed("capture", "engine_error", "action_failed"); });
        SessionSteps::hudUpdate(message);
    };
}

void DictationSession::wireHUD() {
    auto w = weak();
    // Escape goes through a weak pointer, so a dead session simply ignores the key.
    EscapeCancel::shared().onEscape = [w] {
        if (auto self = w.lock()) self->onEscape();
    };
}

void DictationSession::wireInjector() {
    auto& centre = platform::NotificationCenter::defaultCenter();
    // Drops the earlier observer first, so calling this again never registers twice.
    if (undeliveredToken_) centre.removeObserver(undeliveredToken_);
    undeliveredToken_ = centre.addObserver(Injector::undelivered, [](const platform::Notification& n) {
        const auto text = n.objectText();
        // A notification with no text or empty text shows nothing.
        if (text && !text->empty()) safely([&] { SessionDisplayHooks::recoveryShow(*text); });
    });
}

void DictationSession::onConfirm() {
    // An open draft takes the confirm before a recording take does. A recording take is ended by
    // clearing the hold key first and then running endDictation.
    if (guarded([] { return SessionDisplayHooks::draft() != nullptr; }, false)) {
        record("hud.confirm");
        submitDraft();
    } else if (busy) {
        record("hud.confirm");
        clearHoldKey();
        endDictation();
    }
}

void DictationSession::onCancel() {
    // The order is the reverse of onConfirm: a recording take is cancelled before an open draft.
    if (busy) cancelDictation();
    else if (guarded([] { return SessionDisplayHooks::draft() != nullptr; }, false)) cancelDraft();
}

void DictationSession::onEscape() {
    if (busy) {
        record("dictation.cancelled.escape");
        cancelDictation();
    } else if (guarded([] { return SessionDisplayHooks::draftWaiting(); }, false)) {
        cancelDraft();
    }
}

void DictationSession::onInsert(const std::string& text) {
    // Inserting from history is ignored while a take records or any delivery is still counted.
    if (busy || delivering > 0) return;
    record("hud.history.insert");
    safely([&] { Injector::insert(text, Injector::route(text, Prefs::injection())); });
}

void DictationSession::delayedHide(double after) {
    // Unlike the weak callbacks, the posted check holds a strong reference, so the session lives
    // until the check has run.
    auto self = shared_from_this();  // the check holds the session
    platform::RunLoop::main().postAfter(after, [self] {
        // Does nothing while a take records or a draft is open, and the display stays as it is.
        if (self->busy || guarded([] { return SessionDisplayHooks::draft() != nullptr; }, false)) return;
        const bool shown = !guarded([] { return SessionDisplayHooks::offscreen(); }, false) &&
                           guarded([] { return SessionDisplayHooks::visible(); }, false);
        // The hide is deferred only when the display is visible on screen and either its history
        // is open or the pointer is inside. In every other case, including when the display is
        // offscreen or already hidden, it finishes the hide.
        if (shown && (guarded([] { return SessionDisplayHooks::historyOpen(); }, false) ||
                      guarded([] { return SessionDisplayHooks::pointerInside(); }, false)))
            safely([] { SessionDisplayHooks::deferHide(); });
        else
            safely([] { SessionDisplayHooks::finishHide(); });
    });
}

}  // namespace murmelo
