#pragma once
// The update card's window: a titled panel with a full-size content view (not closable, not
// miniaturisable, not resizable), its title bar transparent and its title hidden, kept when closed and
// left on screen when the app is deactivated. The Close command and Escape run `onDismiss` once;
// with none set they do what any window does. The Close command stays enabled although the window
// has no close button, so the person can always put the card away from the keyboard.
#include "platform/AppWindow.h"

#include <functional>

namespace murmelo {

class QMUpdateCardWidget;

class QMUpdateCardPanel : public platform::AppWindow {
public:
    static constexpr uint64_t style = platform::WindowStyle::titled | platform::WindowStyle::fullSizeContentView;

    explicit QMUpdateCardPanel(platform::Rect contentRect);
    ~QMUpdateCardPanel() override;

    std::function<void()> onDismiss;
    bool hidesOnDeactivate = false;
    bool titleHidden = true;
    // The content while the card shows (owned; freed after the event that ended the card).
    QMUpdateCardWidget* widget = nullptr;

    bool validateUserInterfaceItem(const std::string& action) const override;

private:
    // Takes `onDismiss`, clears it and runs it; false when there was none.
    bool runDismiss();
};

}  // namespace murmelo
