// The status item: its place kept under the app's own autosave name, its symbol for idle, recording
// and meeting notes, its menu rebuilt whole from the current state, the updater's staged install, and
// the one-time readiness notice.
#include "app/AppDelegate.h"

#include "app/LaunchNeighbours.h"

#include "core/AppPresence.h"
#include "core/Prefs.h"
#include "core/Stats.h"
#include "input/HoldKey.h"
#include "input/HotkeyMonitor.h"
#include "input/ZidorKey.h"
#include "platform/Defaults.h"
#include "platform/StatusItem.h"
#include "session/DictationSession.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"
#include "update/QMUpdate.h"

namespace murmelo {

void AppDelegate::buildStatusItem() {
    auto& d = platform::Defaults::standard();
    // Copied once, before the item exists, so it comes back where the earlier unnamed item was.
    if (!d.object(positionKey)) {
        if (auto earlier = d.object(earlierPositionKey)) d.set(positionKey, *earlier);
        else d.setInteger(positionKey, 300);
    }
    statusItem_ = platform::StatusBar::add();
    statusItem_->setAutosaveName(statusAutosaveName);
    setIcon(false);
    menuSlot_.attach([w = weak()](std::shared_ptr<platform::Menu> menu) {
        auto self = w.lock();
        if (self && self->statusItem_) self->statusItem_->setMenu(std::move(menu));
    });
    rebuildMenu();
    if (statusItemWired_) return;  // a later call only replaces the item
    statusItemWired_ = true;
    auto w = weak();
    auto earlierHook = LaunchNeighbours::onPendingUpdate;
    LaunchNeighbours::onPendingUpdate = [earlierHook, w](const std::string& version) {
        if (earlierHook) earlierHook(version);
        // The updater may report from its own thread: the version is kept on the main loop.
        platform::RunLoop::main().post([w, version] {
            auto self = w.lock();
            if (!self) return;
            self->pendingUpdate_ = version.empty() ? std::nullopt : std::optional<std::string>(version);
            self->rebuildMenu();
        });
    };
    observeOnMain(kAppPresenceChanged, [w](const platform::Notification&) {
        if (auto self = w.lock()) self->rebuildMenu();
    });
}

void AppDelegate::setIcon(bool recording) {
    if (!statusItem_ || !statusItem_->hasButton()) return;
    platform::StatusItemImage image;
    if (recording) {
        image = {"waveform.circle.fill", false, "controlAccentColor", "Murmelo"};
    } else if (LaunchNeighbours::meetingRunning && LaunchNeighbours::meetingRunning()) {
        image = {"record.circle", false, "systemRed", "Murmelo, meeting in progress"};
    } else {
        image = {"waveform", true, std::nullopt, "Murmelo"};
    }
    statusItem_->setImage(image);
}

void AppDelegate::rebuildMenu() {
    StatusMenuState state = StatusMenuState::stored();
    state.listenerRunning = hotkey_ && hotkey_->running();
    state.dictationRunning = session_ && session_->busy;
    state.murmeloOwnsShortcut = ZidorKey::murmeloOwns();
    state.handOverNote = zidorKeyNote_;
    state.handOverMoving = zidorKeyMoving_;
    state.meetingRunning = LaunchNeighbours::meetingRunning && LaunchNeighbours::meetingRunning();
    state.signedIn = LaunchNeighbours::signedInToken && LaunchNeighbours::signedInToken().has_value();
    state.presence = AppPresence::shared().choice();
    state.pendingUpdate = pendingUpdate_;
    // A build the updater holds shows even when nobody announced it (a held retry, an answer of "Later").
    if (!state.pendingUpdate && QMUpdate::hasPendingUpdate()) state.pendingUpdate = QMUpdate::pendingUpdateVersion();
    menuSlot_.rebuilt(StatusMenu::build(state, menuTarget()));
}

void AppDelegate::installUpdate() {
    if (LaunchNeighbours::installPendingUpdate) LaunchNeighbours::installPendingUpdate();
}

void AppDelegate::waitForReadyThenAnnounce() {
    const double deadline = platform::Clock::monotonic() + readyWaitLimit;
    auto self = shared_from_this();  // the poll holds the delegate until it stops
    readyPoll_ = platform::RunLoop::main().postAfter(readyFirstPoll, [self, deadline] { self->readyPoll(deadline); });
}

void AppDelegate::readyPoll(double deadline) {
    readyPoll_.reset();
    auto& d = platform::Defaults::standard();
    if (d.boolean(hasShownReadyKey).value_or(false)) return;
    if (LaunchNeighbours::allGranted() && hotkey_ && hotkey_->running()) {
        d.setBool(hasShownReadyKey, true);
        showReadyNotice();
        return;
    }
    if (platform::Clock::monotonic() >= deadline) return;  // the next launch waits again
    auto self = shared_from_this();
    readyPoll_ = platform::RunLoop::main().postAfter(readyPollEvery, [self, deadline] { self->readyPoll(deadline); });
}

void AppDelegate::showReadyNotice() {
    if (SessionDisplayHooks::show) SessionDisplayHooks::show();
    const std::string text = "Ready. " + instruction(Prefs::triggerMode(), Prefs::holdKey()) + ".";
    if (SessionHooks::hudUpdate) SessionHooks::hudUpdate(text);
    if (SessionDisplayHooks::level) SessionDisplayHooks::level(0);  // no stale level shows
    Stats::record("ready.shown");
    auto w = weak();
    hideLater(readyHideAfter, [w] {
        auto self = w.lock();
        if (!self || (self->session_ && self->session_->busy)) return;
        if (SessionDisplayHooks::hide) SessionDisplayHooks::hide();
    });
}

}  // namespace murmelo
