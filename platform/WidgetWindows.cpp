/*
 * Keeps one process-wide map from attached top-level widgets to their window records and answers
 * lookups both ways. A lookup succeeds only while the widget still lives and, for windowOf, while
 * the record is still among AppWindows::all(). screenRect builds on windowOf to place any inner
 * widget in Mac screen space.
 */
#include "platform/WidgetWindows.h"

#include <QPointer>
#include <QWidget>

#include <map>

namespace platform::WidgetWindows {
namespace {
// Keyed by the top-level widget; the guard forgets widgets that were destroyed without detaching.
struct Entry {
    QPointer<QWidget> widget;
    AppWindow* window;
};
std::map<const QWidget*, Entry>& table() {
    static std::map<const QWidget*, Entry> t;
    return t;
}
}  // namespace

// Attaching the same widget again replaces its earlier record.
void attach(QWidget* topLevel, AppWindow* window) { table()[topLevel] = Entry{topLevel, window}; }

void detach(QWidget* topLevel) { table().erase(topLevel); }

AppWindow* windowOf(const QWidget* w) {
    if (!w) return nullptr;
    const QWidget* top = w->window();
    auto it = table().find(top);
    if (it == table().end() || !it->second.widget) return nullptr;
    AppWindow* win = it->second.window;
    for (AppWindow* known : AppWindows::all())
        if (known == win) return win;
    return nullptr;  // the record is gone
}

QWidget* widgetOf(const AppWindow* window) {
    if (!window) return nullptr;
    for (auto& [key, entry] : table())
        if (entry.window == window && entry.widget) return entry.widget.data();
    return nullptr;
}

std::optional<Rect> screenRect(const QWidget* w) {
    AppWindow* win = windowOf(w);
    if (!win) return std::nullopt;
    const QPoint inTop = w->mapTo(w->window(), QPoint(0, 0));
    const Rect& f = win->frame();
    // Flips Qt's downward y into the Mac's upward y from the frame's top edge: frame y 100 and
    // height 500, widget 20 down and 30 tall, gives y = 100 + 500 - 20 - 30 = 550, the widget's
    // bottom edge.
    return Rect{f.x + inTop.x(), f.y + f.height - inTop.y() - w->height(), double(w->width()), double(w->height())};
}

}  // namespace platform::WidgetWindows
