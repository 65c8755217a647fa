// The settings the status menu's actions change: hold key, trigger mode, insertion, transcriber and the
// two formatting switches.
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "input/HoldKey.h"
#include "input/HotkeyMonitor.h"
#include "platform/Task.h"
#include "session/DictationSession.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"

namespace murmelo {

namespace {
const std::string* carriedText(const platform::MenuItem* sender) {
    return sender ? std::any_cast<std::string>(&sender->representedObject) : nullptr;
}
}  // namespace

void AppDelegate::pickKey(const platform::MenuItem* sender) {
    const auto* raw = carriedText(sender);
    const auto key = raw ? holdKeyFromRaw(*raw) : std::nullopt;
    if (!key) return;
    Prefs::setHoldKey(*key);
    if (hotkey_) hotkey_->setKey(*key);
    Stats::record("hotkey.changed");
    rebuildMenu();
}

void AppDelegate::pickTriggerMode(const platform::MenuItem* sender) {
    const auto* raw = carriedText(sender);
    const auto mode = raw ? triggerModeFromRaw(*raw) : std::nullopt;
    if (!mode) return;
    Prefs::setTriggerMode(*mode);
    if (hotkey_) hotkey_->setMode(*mode);
    Stats::record("trigger.mode.changed");
    rebuildMenu();
    // Read back from the settings, as the next key press will read them.
    if (SessionDisplayHooks::show) SessionDisplayHooks::show();
    if (SessionHooks::hudUpdate) SessionHooks::hudUpdate(instruction(Prefs::triggerMode(), Prefs::holdKey()) + ".");
    auto w = weak();
    hideLater(triggerNoticeSeconds, [w] {
        auto self = w.lock();
        if (!self || (self->session_ && self->session_->busy)) return;
        if (SessionDisplayHooks::hide) SessionDisplayHooks::hide();
    });
}

void AppDelegate::pickInjection(const platform::MenuItem* sender) {
    const auto* raw = carriedText(sender);
    const auto mode = raw ? injectionModeFromRaw(*raw) : std::nullopt;
    if (!mode) return;
    Prefs::setInjection(*mode);
    rebuildMenu();
}

void AppDelegate::pickTranscriber(const platform::MenuItem* sender) {
    const auto* raw = carriedText(sender);
    const auto kind = raw ? transcriberKindFromRaw(*raw) : std::nullopt;
    if (!kind) return;
    Prefs::setTranscriber(*kind);
    if (session_ && session_->engine) {
        session_->engine->kind = *kind;
        // Not awaited: the menu is rebuilt before the warm-up ends.
        std::weak_ptr<DictationEngineProtocol> forWarmUp = session_->engine;
        platform::Task::detached([forWarmUp] {
            auto engine = forWarmUp.lock();
            if (!engine) return;
            try {
                engine->prewarm();
            } catch (...) {
            }
        });
    }
    rebuildMenu();
}

// Both switches flip inside the locked load-change-save, so an edit saved elsewhere in the last seconds
// (which the delegate's copy has not seen yet) is kept.
void AppDelegate::toggleSmartSpacing() {
    const auto saved = Formatter::update([](FormatterConfig& c) { c.smartSpacing = !c.smartSpacing; });
    if (session_) session_->config = saved;
    rebuildMenu();
}

void AppDelegate::toggleFillers() {
    const auto saved = Formatter::update([](FormatterConfig& c) { c.removeFillers = !c.removeFillers; });
    if (session_) session_->config = saved;
    rebuildMenu();
}

// Saves nothing: the file is already the truth, and an older copy must not overwrite it.
void AppDelegate::openDictionary() {
    if (LaunchNeighbours::mainWindowShow) LaunchNeighbours::mainWindowShow("dictionary");
}

}  // namespace murmelo
