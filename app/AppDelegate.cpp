#include "app/AppDelegate.h"

#include "app/DisplayWiring.h"
#include "app/ServiceWiring.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "format/Formatter.h"
#include "input/HotkeyMonitor.h"
#include "platform/FolderWatch.h"
#include "session/DictationSession.h"
#include "session/DictationTiming.h"

namespace murmelo {

// Services start here in their launch order as they are built.
void AppDelegate::applicationWillFinishLaunching() {}

void AppDelegate::applicationDidFinishLaunching() {
    // First of all: a take that a crash cut off becomes its failed timing line before any take can begin.
    DictationTiming::closeLeftOpen();

    // The session with its engine and the formatting configuration.
    session_ = DictationSession::make();
    try {
        session_->config = Formatter::load();
    } catch (...) {
        // A damaged configuration file leaves the defaults; dictation still works.
    }
    // A changed formatting file is the configuration of the next take.
    const std::string configFile = Formatter::configURL();
    const auto cut = configFile.find_last_of('/');
    std::weak_ptr<DictationSession> forConfig = session_;
    configWatch_ = platform::FolderWatch::open(configFile.substr(0, cut), [forConfig, name = configFile.substr(cut + 1)](
                                                                                const std::string& changed) {
        if (changed != name) return;
        if (auto s = forConfig.lock()) {
            try {
                s->config = Formatter::load();
            } catch (...) {
            }
        }
    });
    wireServices();
    std::weak_ptr<DictationSession> forDisplay = session_;
    DisplayActions actions;
    actions.cancel = [forDisplay] {
        if (auto s = forDisplay.lock()) s->onCancel();
    };
    actions.confirm = [forDisplay] {
        if (auto s = forDisplay.lock()) s->onConfirm();
    };
    actions.submitDraft = [forDisplay] {
        if (auto s = forDisplay.lock()) s->submitDraft();
    };
    actions.insert = [forDisplay](const std::string& text) {
        if (auto s = forDisplay.lock()) s->onInsert(text);
    };
    wireDisplay(std::move(actions));
    session_->wireEngine();
    session_->wireHUD();
    session_->wireInjector();

    // The hold key: press begins a take, release ends it; a latched take ends on the next press.
    HotkeyMonitor::recordUsage = [](const std::string& id) { Stats::record(id); };
    hotkey_ = std::make_shared<HotkeyMonitor>(Prefs::holdKey());
    hotkey_->mode = Prefs::triggerMode();
    session_->hotkey = hotkey_;
    std::weak_ptr<DictationSession> weak = session_;
    hotkey_->onPress = [weak] {
        if (auto s = weak.lock()) s->beginDictation();
    };
    hotkey_->onRelease = [weak] {
        if (auto s = weak.lock()) s->endDictation();
    };
    hotkey_->onLatchChange = [weak](bool on) {
        auto s = weak.lock();
        if (!s) return;
        if (on) s->beginDictation();
        else s->endDictation();
    };
    hotkey_->start();
}

void AppDelegate::applicationWillTerminate() {
    if (hotkey_) hotkey_->stop();
    unwireDisplay();
}

}  // namespace murmelo
