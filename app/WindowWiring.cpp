#include "app/WindowWiring.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "typing/ImproveHotkey.h"
#include "window/DictionaryPane.h"
#include "window/SettingsPane.h"
#include "window/TransformsPane.h"
#include "window/MurmeloStore.h"
#include "window/MurmeloWindow.h"

namespace murmelo {

namespace {
std::weak_ptr<MurmeloStore>& held() {
    static auto* store = new std::weak_ptr<MurmeloStore>();
    return *store;
}
}  // namespace

std::shared_ptr<MurmeloWindow> installMainWindow() {
    auto owner = std::make_shared<MurmeloWindow>();  // its store also hands the polish cards itself
    held() = owner->store();
    std::weak_ptr<MurmeloStore> weak = owner->store();
    std::weak_ptr<MurmeloWindow> window = owner;
    MurmeloWindow::menuStyle = [] { return MenuKitBridge::style(); };
    // A raw value that names no pane (a stray represented object) does nothing.
    LaunchNeighbours::mainWindowShow = [window](const std::string& raw) {
        auto w = window.lock();
        if (!w) return;
        if (auto pane = Panes::fromRaw(raw)) w->show(*pane);
    };
    LaunchNeighbours::mainWindowKeyAndNotEditing = [window] {
        auto w = window.lock();
        return w && w->isKey() && !w->isEditingText();
    };
    LaunchNeighbours::styleCleanupTab = [weak](bool on) {
        if (auto s = weak.lock()) s->styleCleanup.set(on);
    };
    MenuNeighbours::windowStepPane = [window](int by) {
        if (auto w = window.lock()) w->stepPane(by);
    };
    MenuNeighbours::windowFocusSearch = [weak] {
        if (auto s = weak.lock()) s->focusSearch.set(s->focusSearch() + 1);
    };
    MenuNeighbours::windowReload = [weak] {
        if (auto s = weak.lock()) s->reload();
    };
    // The Dictionary pane's "Sign in…" and the sync round after it: the same calls the status menu
    // and the launch make.
    DictionaryPane::signIn = [](std::function<void()> done) {
        if (!MenuNeighbours::accountSignIn) {
            if (done) done();
            return;
        }
        MenuNeighbours::accountSignIn([done](std::optional<std::string>) {
            if (done) done();
        });
    };
    // The Dictionary pane's learning view embeds the settings pane's learning group; the embedded view
    // keeps the store it draws from alive as long as it is shown.
    DictionaryPane::learningSection = [](std::shared_ptr<MurmeloStore> store, bool dark) -> QWidget* {
        if (!store) return nullptr;
        auto* pane = new SettingsPane(*store, SettingsPane::Section::dictionary, dark);
        QObject::connect(pane, &QObject::destroyed, [store] {});
        return pane;
    };
    // The Transforms pane's "As you type" group is the settings pane's transforms section.
    TransformsPane::settingsSection = [](std::shared_ptr<MurmeloStore> store, bool dark) -> QWidget* {
        if (!store) return nullptr;
        auto* pane = new SettingsPane(*store, SettingsPane::Section::transforms, dark);
        QObject::connect(pane, &QObject::destroyed, [store] {});
        return pane;
    };
    // The typing help card names the improve chords registered now, not only the configured ones.
    SettingsPane::registeredImproveLabels = [] { return ImproveHotkey::shared().labels; };
    DictionaryPane::syncRun = [] {
        if (LaunchNeighbours::accountSyncRun) LaunchNeighbours::accountSyncRun();
    };
    return owner;
}

std::shared_ptr<MurmeloStore> mainWindowStore() { return held().lock(); }

}  // namespace murmelo
