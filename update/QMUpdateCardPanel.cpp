#include "update/QMUpdateCardPanel.h"

#include <utility>

#include "update/QMUpdateCardWidget.h"

namespace murmelo {

QMUpdateCardPanel::QMUpdateCardPanel(platform::Rect contentRect)
    : platform::AppWindow(contentRect, style, true, "QMUpdateCardPanel") {
    titlebarAppearsTransparent = true;
    setReleasedWhenClosed(false);
    performCloseOverride = [this](platform::AppWindow&) {
        if (runDismiss()) return;
        // What a window without a close button does with the Close command.
        effects.push_back("beep");
    };
    cancelOperation = [this] { return runDismiss(); };
}

QMUpdateCardPanel::~QMUpdateCardPanel() {
    if (!widget) return;
    // The button that ended the card may still be on the stack.
    widget->hide();
    widget->deleteLater();
}

bool QMUpdateCardPanel::runDismiss() {
    auto dismiss = std::exchange(onDismiss, nullptr);
    if (!dismiss) return false;
    dismiss();
    return true;
}

bool QMUpdateCardPanel::validateUserInterfaceItem(const std::string& action) const {
    if (action == "performClose:") return true;
    return platform::AppWindow::validateUserInterfaceItem(action);
}

}  // namespace murmelo
