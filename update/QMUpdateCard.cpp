// The update card's presentation: the rule that decides whether it shows, the card itself, where it
// goes (a sheet on an ordinary window on screen, else centred), and how it goes away.
#include "update/QMUpdateExperience.h"

#include <memory>

#include "update/QMUpdate.h"
#include "update/QMUpdateCardPanel.h"
#include "update/QMUpdateCardWidget.h"

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/InstalledApps.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

namespace murmelo::QMUpdateExperience {

namespace {

struct CardState {
    std::unique_ptr<murmelo::QMUpdateCardPanel> window;
    platform::AppWindow* host = nullptr;
};
CardState& card() {
    static CardState s;
    return s;
}

// What `endSheet` answers when a sheet is stopped.
constexpr int kSheetStopped = -1000;

std::optional<std::string> appIcon() {
    const auto icon = platform::InstalledApps::iconForFile(platform::Bundle::bundlePath());
    if (icon.generic || icon.png.empty()) return std::nullopt;
    return icon.png;
}

// Forgets the card and its host. The window itself is freed on a later turn: the sheet's end or a
// button of the card may still be running on it.
void forgetCard() {
    auto retired = std::shared_ptr<murmelo::QMUpdateCardPanel>(std::move(card().window));
    card().host = nullptr;
    if (retired) platform::RunLoop::main().post([retired] {});
}

bool hasSheet(const platform::AppWindow* window) {
    for (platform::AppWindow* other : platform::AppWindows::all())
        if (other->sheetParent() == window) return true;
    return false;
}

// The first ordinary window on screen without a sheet of its own.
platform::AppWindow* hostWindow(const platform::AppWindow* cardWindow) {
    if (!platform::Application::exists()) return nullptr;
    for (platform::AppWindow* window : platform::AppWindows::all()) {
        if (window == cardWindow || !window->isVisible() || window->isMiniaturized()) continue;
        if (!(window->styleMask() & platform::WindowStyle::titled) || window->isPanel()) continue;
        if (hasSheet(window)) continue;
        return window;
    }
    return nullptr;
}

}  // namespace

bool shouldPresent(const std::string& version, bool pending, bool showing, const std::optional<std::string>& lastShown,
                   bool critical, bool devPreview) {
    if (devPreview) return !showing;
    if (!pending || showing) return false;
    if (lastShown && *lastShown == version) return critical;
    return true;
}

void presentCard(const std::string& version, bool devPreview, bool relaunchOnly) {
    auto& defaults = platform::Defaults::standard();
    const bool pending = relaunchOnly || QMUpdate::hasPendingUpdate();
    if (!shouldPresent(version, pending, card().window != nullptr, defaults.string(kCardShownVersion),
                       QMUpdate::pendingUpdateIsCritical(), devPreview))
        return;
    if (!devPreview) defaults.setString(kCardShownVersion, version);

    murmelo::QMUpdateCardView view;
    view.appName = appName;
    view.version = version;
    view.accent = accent;
    view.icon = appIcon();
    view.onLater = [] { dismissCard(); };
    view.onUpdateNow = [devPreview, relaunchOnly] {
        dismissCard();
        if (devPreview) return;
        if (relaunchOnly) QMUpdate::relaunchIntoInstalledBuild(true);
        else QMUpdate::installPendingNow();
    };
    auto* widget = new murmelo::QMUpdateCardWidget(std::move(view), platform::System::darkAppearance());
    widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    const QSize size = widget->sizeHint();
    auto window = std::make_unique<murmelo::QMUpdateCardPanel>(
        platform::Rect{0, 0, double(size.width()), double(size.height())});
    window->widget = widget;
    window->onDismiss = [] { dismissCard(); };
    murmelo::QMUpdateCardPanel& panel = *window;
    card().window = std::move(window);

    if (platform::AppWindow* host = hostWindow(&panel)) {
        card().host = host;
        host->beginSheet(panel, [](int) { forgetCard(); });
    } else {
        panel.center();
        panel.makeKeyAndOrderFront();
    }
    widget->show();
}

void dismissCard() {
    auto& state = card();
    if (!state.window) return;
    if (state.host && platform::AppWindows::exists(state.host) && state.window->sheetParent() == state.host) {
        // The sheet's end forgets the card.
        state.host->endSheet(*state.window, kSheetStopped);
    } else {
        state.window->close();
    }
    forgetCard();
}

platform::AppWindow* cardWindow() { return card().window.get(); }
platform::AppWindow* cardHost() { return card().host; }

}  // namespace murmelo::QMUpdateExperience
