// Option-Shift-W handed between this app and Zidor Flow: the one move with its guards, progress note,
// console line and notice, and the ways a move is asked for (the menu's toggle, a request notice, the
// morning schedule).
#include "app/AppDelegate.h"

#include "core/Stats.h"
#include "input/HotkeyMonitor.h"
#include "input/ZidorKey.h"
#include "platform/Defaults.h"
#include "platform/Events.h"
#include "platform/Log.h"
#include "session/DictationSession.h"

namespace murmelo {

namespace {
bool dictating(const std::shared_ptr<DictationSession>& s) { return s && s->busy; }
}

void AppDelegate::moveZidorKey(bool toMurmelo) {
    if (zidorKeyMoving_) return;
    zidorKeyMoving_ = true;
    // Every move counts as this half-day's, so the schedule does not undo a manual choice.
    platform::Defaults::standard().setString(ZidorKey::appliedKey, ZidorKey::period(platform::Clock::now()).label);
    zidorKeyNote_ = toMurmelo ? "Moving Option-Shift-W to Murmelo…" : "Giving Option-Shift-W back to Zidor Flow…";
    rebuildMenu();
    auto w = weak();
    // The move runs as a task on the main loop; the note above shows until it answers.
    platform::RunLoop::main().post([w, toMurmelo] {
    if (!w.lock()) return;
    ZidorKey::give(
        toMurmelo,
        [w](bool on) {
            auto self = w.lock();
            if (!self || !self->hotkey_) return false;
            return self->hotkey_->setZidorChord(on);
        },
        [w](ZidorKey::Outcome outcome) {
            auto self = w.lock();
            if (!self) return;
            self->zidorKeyNote_ = outcome.text;
            platform::Log::line("Murmelo: " + outcome.text);
            self->zidorKeyMoving_ = false;
            self->rebuildMenu();
            platform::NotificationCenter::defaultCenter().post(ZidorKey::changed, outcome.text);
        });
    });
}

void AppDelegate::toggleZidorKey() {
    if (dictating(session_)) return;
    moveZidorKey(!ZidorKey::murmeloOwns());
}

void AppDelegate::zidorKeyRequested(const platform::Notification& n) {
    const bool* wanted = std::any_cast<bool>(&n.object);
    if (!wanted) return;
    if (*wanted == ZidorKey::murmeloOwns() || dictating(session_)) {
        platform::NotificationCenter::defaultCenter().post(ZidorKey::changed);
        return;
    }
    moveZidorKey(*wanted);
}

void AppDelegate::zidorKeyScheduleTick() {
    if (dictating(session_) || zidorKeyMoving_) return;
    const double idle = platform::Events::secondsSinceLastInput();
    auto& d = platform::Defaults::standard();
    const bool on = d.string(ZidorKey::scheduleKey).value_or("") == "mornings";
    const auto move = ZidorKey::scheduledMove(on, platform::Clock::now(), d.string(ZidorKey::appliedKey),
                                              ZidorKey::murmeloOwns(), idle);
    if (!move) return;
    Stats::record(*move ? "dezaduza.schedule.murmelo" : "dezaduza.schedule.zidor");
    moveZidorKey(*move);
}

}  // namespace murmelo
