/*
 * Builds the floating, non-activating panel that carries the drag helper's Qt widget, and decides
 * when it may take the keyboard. The constructor routes the base window's cancel hook to
 * cancelOperation, which hides the shared helper on the main thread. make sets every window flag
 * and wraps the content in a frameless tool widget owned by the panel. orderFrontRegardless and
 * orderOutWithContent keep that widget's visibility in step with the panel.
 */
#include "draghelper/QMDragHelperPanel.h"

#include "platform/LocalEvents.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <cmath>

namespace murmelo {

QMDragHelperPanel::QMDragHelperPanel(platform::Rect contentRect, uint64_t styleMask)
    : platform::AppWindow(contentRect, styleMask, true, panelClassName) {
    // Returning true reports the cancel as handled.
    AppWindow::cancelOperation = [this] {
        cancelOperation();
        return true;
    };
}

QMDragHelperPanel::~QMDragHelperPanel() = default;

bool QMDragHelperPanel::allowsKey(const std::optional<KeyEvent>& event, bool voiceOver) {
    if (voiceOver) return true;
    // An event not aimed at this panel is refused before its type is checked, so a key-down meant
    // for another window gives false.
    if (!event || !event->second) return false;
    switch (event->first) {
        case platform::AppEventType::leftMouseDown:
        case platform::AppEventType::rightMouseDown:
        case platform::AppEventType::otherMouseDown:
        case platform::AppEventType::keyDown: return true;
        default: return false;
    }
}

bool QMDragHelperPanel::canBecomeKey() const {
    std::optional<KeyEvent> event;
    if (const auto current = platform::LocalEvents::currentEvent())
        event = KeyEvent{current->type, current->windowNumber != 0 && current->windowNumber == windowNumber()};
    return allowsKey(event, platform::System::voiceOverEnabled());
}

void QMDragHelperPanel::orderFrontRegardless() {
    orderFront();
    if (host_) host_->show();
}

void QMDragHelperPanel::orderOutWithContent() {
    orderOut();
    if (host_) host_->hide();
}

void QMDragHelperPanel::cancelOperation() {
    if (platform::RunLoop::isMainThread()) {
        QMPermissionDragHelper::shared().hide();
        return;
    }
    // Off the main thread, the hide is posted to the main run loop.
    platform::RunLoop::main().post([] { QMPermissionDragHelper::shared().hide(); });
}

std::unique_ptr<QMDragHelperPanel> QMDragHelperPanel::make(std::unique_ptr<QWidget> content, double width,
                                                           double height, const QMPermissionDragHelper::Skin& skin) {
    auto panel = std::make_unique<QMDragHelperPanel>(platform::Rect{0, 0, width, height},
                                                     platform::WindowStyle::nonactivatingPanel);
    panel->bufferedBacking = true;
    panel->deferred = false;
    if (skin.alwaysDark) panel->darkAppearance = true;
    panel->floatingPanel = true;
    panel->setLevel(3);
    panel->platform::Window::level = 3;
    panel->hidesOnDeactivate = false;
    panel->becomesKeyOnlyIfNeeded = true;
    panel->opaque = false;
    panel->backgroundColor = platform::Color::sRGB(0, 0, 0, 0);
    panel->hasShadow = true;
    panel->setReleasedWhenClosed(false);
    panel->joinsAllSpaces = true;
    panel->fullScreenAuxiliary = true;

    auto host = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                       Qt::WindowDoesNotAcceptFocus);
    host->setAttribute(Qt::WA_ShowWithoutActivating);
    host->setAttribute(Qt::WA_TranslucentBackground);
    // Sizes are rounded to whole pixels: 84.5 becomes 85.
    host->resize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    if (content) {
        // The content becomes a child of the host, so Qt deletes it along with the host.
        QWidget* view = content.release();
        view->setParent(host.get());
        view->setGeometry(0, 0, host->width(), host->height());
    }
    panel->setHost(std::move(host));
    return panel;
}

}  // namespace murmelo
