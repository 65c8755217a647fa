/*
 * Wraps a root view so a click on it can act while its window is not key. The constructor
 * registers the class as accepting the first mouse and adopts the root as a child that fills the
 * host; resizes keep that fill. A click makes the window key, asks the class registry whether the
 * click acts, then sends a press and release to the widget under the point.
 */
#include "feedback/FeedbackFirstMouseHost.h"

#include "platform/AppWindow.h"
#include "platform/WidgetWindows.h"

#include <QApplication>
#include <QMouseEvent>

namespace murmelo {

FeedbackFirstMouseHost::FeedbackFirstMouseHost(QWidget* root, QWidget* parent) : QWidget(parent), root_(root) {
    setObjectName(className);
    platform::ViewClasses::setAnswer(className, true);
    if (root_) {
        root_->setParent(this);
        root_->setGeometry(rect());
    }
}

void FeedbackFirstMouseHost::resizeEvent(QResizeEvent*) {
    if (root_) root_->setGeometry(rect());
}

bool FeedbackFirstMouseHost::click(QPointF local) {
    platform::AppWindow* record = platform::WidgetWindows::windowOf(this);
    bool acts = true;
    if (record && !record->isKey()) {
        platform::MouseEvent e;
        e.type = platform::AppEventType::leftMouseDown;
        // Flips y against the window frame's height: a click at local y 10 in a frame 200 high
        // becomes 190.
        e.locationInWindow = {local.x(), record->frame().height - local.y()};
        e.windowNumber = record->windowNumber();
        acts = platform::ViewClasses::acceptsFirstMouse(className, e);
        record->makeKey();
    }
    // When the window was already key, acts stays true and the click always goes through.
    if (!acts) return false;
    QWidget* target = childAt(local.toPoint());
    if (!target) target = this;
    const QPointF at = target->mapFrom(this, local.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    return true;
}

}  // namespace murmelo
