#pragma once
// The drag helper's panel: a borderless non-activating floating panel that never takes the keyboard
// from System Settings by accident. It takes key status only when the person clicks or types into it
// or while VoiceOver is on, never becomes main, and Escape hides the helper. The record is the
// window server's; the Qt widget it hosts draws the helper. Main thread only.
#include "draghelper/QMPermissionDragHelper.h"
#include "platform/AppWindow.h"
#include "platform/Color.h"
#include "platform/Event.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace murmelo {

class QMDragHelperPanel : public platform::AppWindow {
public:
    static constexpr const char* panelClassName = "QMDragHelperPanel";
    // The application's event as the key rule sees it: its type, and whether its window is this panel.
    using KeyEvent = std::pair<platform::AppEventType, bool>;

    // The inherited initialiser: content rectangle and style mask.
    QMDragHelperPanel(platform::Rect contentRect, uint64_t styleMask);
    ~QMDragHelperPanel() override;

    // True with VoiceOver on, or for a left, right or other mouse-down or a key-down aimed at this
    // panel; false otherwise (no event, mouse movement, keys aimed at other windows).
    static bool allowsKey(const std::optional<KeyEvent>& event, bool voiceOver);
    // Asks `allowsKey` with the application's current event and the VoiceOver state.
    bool canBecomeKey() const override;
    bool canBecomeMain() const override { return false; }
    // Escape and the cancel command: hides the helper on the main thread; never the back action.
    void cancelOperation();

    // Window settings the window server keeps for the panel.
    bool floatingPanel = false;
    bool hidesOnDeactivate = true;
    bool becomesKeyOnlyIfNeeded = false;
    bool opaque = true;
    bool hasShadow = false;
    bool bufferedBacking = true;
    bool deferred = false;
    std::optional<platform::Color> backgroundColor;
    // What the spoken interface calls the panel (the controller sets it to the panel's title).
    std::string accessibilityLabel;

    // Ordered front without activating the app, the hosting widget shown with it.
    void orderFrontRegardless();
    // Ordered out, the hosting widget hidden with it.
    void orderOutWithContent();

    // The hosting view's top-level widget; null until content is hosted.
    QWidget* host() const { return host_.get(); }
    void setHost(std::unique_ptr<QWidget> host) { host_ = std::move(host); }

    // The panel as the controller makes it around content of `width` by `height` points: the
    // non-activating style alone, buffered and not deferred; floating at level 3; stays when the app
    // deactivates; key only if needed; clear, not opaque, with a shadow; kept when closed; joins all
    // spaces as a full-screen auxiliary; dark when the skin is always dark, else the system's look.
    static std::unique_ptr<QMDragHelperPanel> make(std::unique_ptr<QWidget> content, double width, double height,
                                                   const QMPermissionDragHelper::Skin& skin);

private:
    std::unique_ptr<QWidget> host_;
};

}  // namespace murmelo
