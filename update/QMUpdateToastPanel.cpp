/*
 * Shows one floating update toast at a time and closes it on a timer, on close, or on reset.
 * `show` posts `make` to the main run loop. `make` builds a `QMUpdateToastView` whose hover and
 * close callbacks call back into this file, wraps it in a `QMUpdateToastWidget` and a platform
 * window record, places it, stores it in the shared `State`, and starts the dismissal timer. Every
 * path keeps the one toast and one timer id in the function-local static reached through `st()`.
 * Dropping the `Toast` hides its widget and defers its deletion.
 */
#include "update/QMUpdateToastPanel.h"

#include "platform/Bundle.h"
#include "platform/InstalledApps.h"
#include "platform/Screens.h"

#include <QWidget>

#include <cctype>

namespace murmelo::QMUpdateToastPanel {

namespace {
struct State {
    std::unique_ptr<Toast> panel;
    std::optional<platform::RunLoop::TimerId> timer;
};
State& st() {
    static State s;
    return s;
}

std::optional<std::string> appIcon() {
    const auto icon = platform::InstalledApps::iconForFile(platform::Bundle::bundlePath());
    // A generic icon or empty PNG data yields none, and the view then leaves the icon item out of
    // the row.
    if (icon.generic || icon.png.empty()) return std::nullopt;
    return icon.png;
}

void cancelTimer() {
    // Only cancels on the run loop. The stored id is kept, so when the pointer enters and stops
    // the timer, `timer()` still reports the old id until a reset or reschedule replaces it.
    if (st().timer) platform::RunLoop::main().cancel(*st().timer);
}

void dismiss() {
    cancelTimer();
    st().timer.reset();
    if (st().panel) {
        // The window record is ordered out before the `Toast` is destroyed; its destructor then
        // hides the widget and defers its deletion.
        st().panel->record->orderOut();
        st().panel.reset();
    }
}

void make(const std::string& appName, const std::string& version, const std::optional<std::string>& notesURL) {
    if (st().panel) return;
    QMUpdateToastView view;
    view.appName = appName;
    view.version = version;
    view.notesURL = notesLink(notesURL);
    view.icon = appIcon();
    // While the pointer is inside, the countdown is stopped. Leaving starts a full new countdown
    // rather than resuming the old one.
    view.onHover = [](bool inside) {
        if (inside) cancelTimer();
        else scheduleDismiss();
    };
    view.onClose = [] { dismiss(); };

    auto toast = std::make_unique<Toast>();
    toast->widget = new QMUpdateToastWidget(std::move(view));
    toast->widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                  Qt::WindowDoesNotAcceptFocus);
    toast->widget->setAttribute(Qt::WA_ShowWithoutActivating);
    const QSize size = toast->widget->sizeHint();
    toast->record = std::make_unique<platform::AppWindow>(platform::Rect{0, 0, double(size.width()), double(size.height())},
                                                          platform::WindowStyle::nonactivatingPanel, true);
    toast->record->setLevel(level);
    toast->record->platform::Window::level = level;
    toast->record->setReleasedWhenClosed(false);
    if (const auto screen = platform::Screens::main()) {
        const platform::Rect& visible = screen->visibleFrame;
        // The x places the right edge `cornerInset` in from the visible frame's right side. The y
        // is measured up from the visible frame's bottom, in the record's bottom-up coordinates.
        const platform::Rect at{visible.x + visible.width - size.width() - cornerInset, visible.y + cornerInset,
                                double(size.width()), double(size.height())};
        toast->record->setFrame(at);
        // Flips y for Qt's top-down widget coordinates. For example, with a frame height of 900,
        // `at.y` of 24 and a toast 42 high, the widget goes to y = 900 - 24 - 42 = 834.
        toast->widget->move(int(at.x), int(screen->frame.height - at.y - at.height));
    }
    // The toast is stored before it is shown and timed, so a hover or close callback fired from
    // here on finds it in `State`.
    st().panel = std::move(toast);
    st().panel->record->orderFront();
    st().panel->widget->show();
    scheduleDismiss();
}
}  // namespace

std::optional<std::string> notesLink(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    std::string scheme;
    const auto colon = url->find(':');
    if (colon == std::string::npos) return std::nullopt;
    for (char c : url->substr(0, colon)) scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    // Checks the three characters starting at the colon and requires at least one more character
    // after them.
    if (url->compare(colon, 3, "://") != 0 || url->size() <= colon + 3) return std::nullopt;
    // Reads bytes as unsigned, so UTF-8 bytes at 0x80 and above pass, while space, control bytes
    // and DEL reject the whole text.
    for (unsigned char c : *url)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    return url;
}

Toast::~Toast() {
    if (!widget) return;
    // Freed after the event that closed it has been handled: the close button may be on the stack.
    widget->hide();
    widget->deleteLater();
}

// The strings are moved into the posted closure, so the calling thread keeps nothing shared with
// the main-loop work that builds the toast.
void show(std::string appName, std::string version, std::optional<std::string> notesURL) {
    platform::RunLoop::main().post([appName = std::move(appName), version = std::move(version),
                                    notesURL = std::move(notesURL)] { make(appName, version, notesURL); });
}

void scheduleDismiss() {
    cancelTimer();
    // When the timer fires, its id is cleared first because it is no longer pending. The toast is
    // then closed the same way `dismiss` closes it.
    st().timer = platform::RunLoop::main().postAfter(visibleSeconds, [] {
        st().timer.reset();
        if (st().panel) {
            st().panel->record->orderOut();
            st().panel.reset();
        }
    });
}

Toast* panel() { return st().panel.get(); }
std::optional<platform::RunLoop::TimerId> timer() { return st().timer; }

void reset() { dismiss(); }

}  // namespace murmelo::QMUpdateToastPanel
