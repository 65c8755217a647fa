/*
 * Tracks whether a probe's window is visible. The probe filters events on each of its ancestors,
 * so a parent change anywhere up the chain, or a Show, re-checks which window holds it. When the
 * window differs, or no observer exists yet, it re-subscribes to that window's occlusion notices.
 * Every visibility value goes out through a posted call that checks a weak pointer, and make wraps
 * `report` so `set` runs only when the value differs from `get`.
 */
#include "permscreens/QMOnScreenProbe.h"

#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <QEvent>
#include <QPointer>

namespace murmelo {

ProbeView::ProbeView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    watchAncestors();
}

ProbeView::~ProbeView() {
    // The occlusion observer is removed with the view, so no notice reaches a destroyed probe.
    if (observer) platform::NotificationCenter::defaultCenter().removeObserver(*observer);
}

bool ProbeView::visibility(const platform::AppWindow* window) { return window && window->occlusionStateVisible(); }

void ProbeView::publish(bool visible) {
    // The QPointer goes null if the view is deleted before the posted call runs.
    QPointer<ProbeView> weak(this);
    platform::RunLoop::main().post([weak, visible] {
        if (weak && weak->report) weak->report(visible);
    });
}

void ProbeView::viewDidMoveToWindow() {
    auto& centre = platform::NotificationCenter::defaultCenter();
    // Any earlier subscription is dropped first, so the probe watches only its current window.
    if (observer) centre.removeObserver(*observer);
    observer.reset();
    window_ = platform::WidgetWindows::windowOf(this);
    // Without a window no observer is kept and false is published.
    if (!window_) {
        publish(false);
        return;
    }
    QPointer<ProbeView> weak(this);
    const platform::AppWindow* watched = window_;
    observer = centre.addObserverOnMain(platform::AppWindow::didChangeOcclusionStateNotification,
                                        [weak, watched](const platform::Notification& n) {
                                            // Notices for other windows are ignored, and the
                                            // window is looked up afresh because the probe may
                                            // have moved since subscribing.
                                            if (!weak || n.objectAs<platform::AppWindow*>() != watched) return;
                                            weak->publish(visibility(platform::WidgetWindows::windowOf(weak)));
                                        });
    publish(visibility(window_));
}

bool ProbeView::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    // A new parent, or a top level shown after it was attached to its window record.
    if (e->type() == QEvent::ParentChange) watchAncestors();
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) windowMayHaveChanged();
    return handled;
}

bool ProbeView::eventFilter(QObject* watched, QEvent* e) {
    // A container around the probe carried into another window, or out of every window: Qt tells only
    // the container, so the probe listens to each of its ancestors.
    if (e->type() == QEvent::ParentChange) {
        watchAncestors();
        windowMayHaveChanged();
    }
    return QWidget::eventFilter(watched, e);
}

void ProbeView::windowMayHaveChanged() {
    // Re-subscribes when the window changed, or when none was found last time so no observer
    // exists.
    if (platform::WidgetWindows::windowOf(this) != window_ || !observer) viewDidMoveToWindow();
}

void ProbeView::watchAncestors() {
    // The old chain's filters are removed first; a QPointer already null for a destroyed ancestor
    // is skipped.
    for (const auto& ancestor : ancestors_)
        if (ancestor) ancestor->removeEventFilter(this);
    ancestors_.clear();
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        ancestors_.emplace_back(w);
    }
}

ProbeView* QMOnScreenProbe::make(std::function<bool()> get, std::function<void(bool)> set, QWidget* parent) {
    auto* view = new ProbeView(parent);
    view->report = [get = std::move(get), set = std::move(set)](bool value) {
        // Only a real change is written, so repeated reports of the same value cost nothing.
        if (get() != value) set(value);
    };
    return view;
}

}  // namespace murmelo
