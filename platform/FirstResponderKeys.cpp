/*
 * Delivers keys this process posts to itself as Qt key events to the focused widget inside the key
 * window's top-level widget, queued through the main run loop. One mutex-guarded state lets tests
 * drop a chosen key-down or delay every key. deliver reads that state under the lock, then builds
 * and queues the event outside it. The Script functions only write the state.
 */
#include "platform/FirstResponderKeys.h"

#include "platform/AppWindow.h"
#include "platform/RunLoop.h"
#include "platform/WidgetWindows.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <mutex>

namespace platform::FirstResponderKeys {
namespace {

// Shared by deliver and the Script functions; every read and write holds mutex.
struct State {
    std::mutex mutex;
    int dropAt = 0;  // key-downs with text still to pass before the dropped one (0: none dropped)
    // Seconds each key waits on the main loop before it is sent; setDelay clamps it, so it is
    // never negative.
    double delay = 0;
};

State& st() {
    static State s;
    return s;
}

// Null when there is no key window, no widget attached to it, or no focus widget inside it.
QWidget* firstResponder() {
    QWidget* top = WidgetWindows::widgetOf(AppWindows::keyWindow());
    if (!top) return nullptr;
    QWidget* focus = top->focusWidget();
    return focus ? focus : nullptr;
}

}  // namespace

bool deliver(const SyntheticKey& event) {
    // A QPointer, so the queued lambda can tell that the widget was destroyed before it ran.
    QPointer<QWidget> target = firstResponder();
    if (!target) return false;
    double delay = 0;
    {
        std::lock_guard<std::mutex> g(st().mutex);
        delay = st().delay;
        // Example: dropKeyDown(2) sets dropAt to 2. The first key-down with text counts it down to
        // 1 and is sent. The second reaches 0 and is swallowed, yet deliver still answers true.
        // Key-ups and keys without text never count.
        if (event.keyDown && !event.unicode.empty() && st().dropAt > 0 && --st().dropAt == 0) return true;
    }
    const QString text = QString::fromUtf16(event.unicode.data(), static_cast<qsizetype>(event.unicode.size()));
    const QEvent::Type type = event.keyDown ? QEvent::KeyPress : QEvent::KeyRelease;
    Qt::KeyboardModifiers modifiers;
    if (event.flags & EventFlag::shift) modifiers |= Qt::ShiftModifier;
    if (event.flags & EventFlag::command) modifiers |= Qt::ControlModifier;  // Qt's name for Command
    if (event.flags & EventFlag::control) modifiers |= Qt::MetaModifier;
    if (event.flags & EventFlag::option) modifiers |= Qt::AltModifier;
    auto send = [target, type, modifiers, text] {
        if (!target) return;
        // Key code 0: the receiver sees only the modifiers and the text.
        QKeyEvent key(type, 0, modifiers, text);
        QCoreApplication::sendEvent(target.data(), &key);
    };
    // Through the main loop, as the window server's queue would: a waiting loop sees each key arrive.
    if (delay > 0) RunLoop::main().postAfter(delay, send);
    else RunLoop::main().post(send);
    // True once queued, even if the widget is gone by the time the event would run.
    return true;
}

namespace Script {
void dropKeyDown(int nth) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().dropAt = nth > 0 ? nth : 0;
}
void setDelay(double seconds) {
    std::lock_guard<std::mutex> g(st().mutex);
    st().delay = seconds > 0 ? seconds : 0;
}
void reset() {
    std::lock_guard<std::mutex> g(st().mutex);
    st().dropAt = 0;
    st().delay = 0;
}
}  // namespace Script

}  // namespace platform::FirstResponderKeys
