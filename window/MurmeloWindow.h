#pragma once
// The owner of the main window: one per process, made with the application delegate. It keeps the
// one store, makes the window on the first `show`, shows and steps panes, and builds an off-screen
// view of any pane for the render check. Closing the window only hides it. Main thread only.
#include "QMMenuKit/Theme.h"
#include "format/Formatter.h"
#include "format/Style.h"
#include "platform/AppWindow.h"
#include "window/Pane.h"

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace murmelo {

class MurmeloStore;

class MurmeloWindow {
public:
    // Posted after a change of the formatting configuration or settings (any object or none).
    static constexpr const char* configChanged = Formatter::configChangedNotification;
    // The object of `configChanged` from writers outside the window: the store reloads only for it.
    static constexpr const char* changedOutside = Formatter::configChangedOutside;
    // A menu item asks the settings list to scroll to one section (user-info "section").
    static constexpr const char* settingsSectionRequested = "murmelo.settingsSection";
    // The settings pane asks the delegate to run the dictionary import.
    static constexpr const char* importRequested = "murmelo.importRequested";
    static constexpr const char* frameAutosaveName = "MurmeloMainWindow";

    // The menu and dialog kit's style for the window's views. The kit's style lives in app/, above
    // this folder, so the app sets it at launch; unset, the kit's built-in style is used.
    static std::function<QMMenuStyle()> menuStyle;

    // A store read from disk (configuration and transforms); no window yet.
    MurmeloWindow();
    ~MurmeloWindow();
    MurmeloWindow(const MurmeloWindow&) = delete;
    MurmeloWindow& operator=(const MurmeloWindow&) = delete;

    // Pane, reload, window (made once), key and front, presence policy, activation, "settings.opened".
    void show(Pane pane);
    // Moves the shown pane by `by` places in sidebar order, stopping at the ends; never wraps, and
    // neither reloads nor counts an event.
    void stepPane(int by);
    bool isKey() const;
    // The window's focused widget is an editable text field or view.
    bool isEditingText() const;

    // The root view on a pane, sized for drawing off screen, with the render check's fixtures when
    // asked (kept in memory only). No window is made and no event recorded.
    std::unique_ptr<QWidget> renderableView(Pane pane, QSize size, bool fixtures, StyleSurface styleSurface,
                                            bool styleCleanup, bool dark);

    const std::shared_ptr<MurmeloStore>& store() const { return store_; }
    platform::AppWindow* window() const { return window_.get(); }
    // The root view hosted in the window (none before the first show).
    QWidget* rootView() const { return root_.get(); }

private:
    void build(Pane pane);
    std::unique_ptr<QWidget> makeRoot(bool dark);

    std::shared_ptr<MurmeloStore> store_;
    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<QWidget> root_;
};

}  // namespace murmelo
