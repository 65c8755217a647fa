// The one wizard window: built around the root view on the first `present`, sized for the wizard
// style in force, only brought forward while it exists, and forgotten when it closes, so the next
// `present` builds a new one with whatever product, brand and style hold then.
#include "permscreens/ChecklistScreen.h"
#include "permissions/QMLegacyIdentityRepair.h"
#include "permwizard/QMPermissionWizard.h"
#include "permscreens/QMPermissionWizardView.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permissions/QMWizardStyle.h"
#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"

#include <QWidget>

#include <algorithm>
#include <memory>

namespace murmelo {

using W = QMPermissionWizard;

namespace {

// The window's content: the root view for the configured brand, product and permissions, with
// `onClose` as its close action, no forced readings or steps, in `style`, following the system's
// appearance.
std::unique_ptr<QWidget> makeRootView(const QMWizardBrand& brand, const QMWizardProduct& product,
                                      const std::vector<QMPermission>& permissions, std::function<void()> onClose,
                                      QMWizardStyle style) {
    auto model = std::make_unique<QMPermissionWizardView>(brand, product, permissions, std::move(onClose),
                                                          std::nullopt, std::nullopt, false, std::nullopt, false,
                                                          false, false, style);
    auto view = std::make_unique<QMPermissionWizardViewWidget>(std::move(model));
    view->setObjectName("QMPermissionWizardView");
    return view;
}

// The window record and the widget it hosts, owned here while the window is the wizard's.
struct Parts {
    std::unique_ptr<QWidget> content;
    std::unique_ptr<platform::AppWindow> record;
    ~Parts() {
        if (content) platform::WidgetWindows::detach(content.get());
        content.reset();
        record.reset();
    }
};

std::shared_ptr<Parts>& current() {
    static std::shared_ptr<Parts> parts;
    return parts;
}

// A closing window is still inside its own close call: its parts go on the next turn of the loop.
void releaseLater(std::shared_ptr<Parts> parts) {
    if (parts) platform::RunLoop::main().post([parts] {});
}

}  // namespace

W::ContentSize W::windowContentSize(QMWizardStyle style, std::optional<double> visibleHeight) {
    const double available = visibleHeight.value_or(contentHeight) - screenMargin;
    if (style == QMWizardStyle::stepper) return {stepperWidth, std::max(stepperMinHeight, std::min(available, contentHeight))};
    const auto& permissions = configuredPermissions();
    const auto& steps = checklistSteps();
    const long long optional =
        std::count_if(permissions.begin(), permissions.end(), [](const QMPermission& p) { return p.isOptional; });
    const std::string subtitle =
        ChecklistScreen::subtitleText(product(), (long long)permissions.size(), optional, !steps.empty());
    std::vector<std::string> benefits;
    for (const auto& p : permissions) benefits.push_back(p.benefit);
    for (const auto& s : steps) benefits.push_back(s.benefit);
    const double rows =
        QMPermissionWizardView::checklistHeight((long long)(permissions.size() + steps.size()), subtitle, benefits);
    return {checklistWidth, std::min(available, rows)};
}

void W::present(bool activate) {
    if (!brand()) return;  // before configure there is nothing to show
    QMLegacyIdentityRepair::runIfNeeded(product(), configuredPermissions());
    if (window) {
        show(*window, activate);
        return;
    }
    platform::QtApp::ensure(false);
    const QMWizardStyle style = QMWizardStyles::current();
    const auto screen = platform::Screens::main();
    const ContentSize size =
        windowContentSize(style, screen ? std::optional<double>(screen->visibleFrame.height) : std::nullopt);

    auto parts = std::make_shared<Parts>();
    parts->content = makeRootView(*brand(), product(), configuredPermissions(), [] { close(); }, style);
    parts->content->resize(int(size.width), int(size.height));
    using namespace platform::WindowStyle;
    parts->record = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, size.width, size.height},
                                                          titled | closable | fullSizeContentView);
    platform::AppWindow* built = parts->record.get();
    built->setTitle(product().name + " Permissions");
    built->titlebarAppearsTransparent = true;
    built->titleVisibility = platform::AppWindow::TitleVisibility::hidden;
    built->movableByWindowBackground = true;
    built->setReleasedWhenClosed(false);
    platform::WidgetWindows::attach(parts->content.get(), built);
    built->center();
    // Parts of an earlier window this controller no longer holds go now that a new one takes over.
    releaseLater(std::exchange(current(), parts));

    auto& centre = platform::NotificationCenter::defaultCenter();
    if (closeObserver) centre.removeObserver(*closeObserver);
    closeObserver = centre.addObserver(platform::AppWindow::willCloseNotification, [built](const platform::Notification& n) {
        const auto* sender = std::any_cast<platform::AppWindow*>(&n.object);
        if (!sender || *sender != built) return;
        if (window == built) windowDidClose();
        if (current() && current()->record.get() == built) releaseLater(std::exchange(current(), nullptr));
    });
    show(*built, activate);
    window = built;
}

void W::show(platform::AppWindow& w, bool activate) {
    if (presentation(activate) == Presentation::activate) {
        w.makeKeyAndOrderFront();
        platform::Application::shared().activate(true);
    } else {
        w.orderFront();
    }
    // The record is only the window's bookkeeping: the root view it hosts appears (its refresh, its
    // ticker and its subscriptions start) when its widget is shown.
    if (QWidget* content = platform::WidgetWindows::widgetOf(&w)) content->show();
}

void W::close() {
    if (window) window->close();
    windowDidClose();
}

}  // namespace murmelo
