/*
 * Paints the caption panel's rounded translucent ground and routes the pointer. Labels and the
 * level meter are made transparent to the mouse as they are polished, so presses on them reach
 * this view and go to the dragger. A Control-press hands off to the resizer from the nearest
 * corner. Qt mouse events are converted into the platform's event, with its screen location and
 * modifier flags, before dispatch.
 */
#include "display/CaptionView.h"

#include "display/LevelMeter.h"
#include "display/ViewInk.h"
#include "platform/Pointer.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace murmelo {

CaptionView::CaptionView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

QWidget* CaptionView::hitTarget(QWidget* picked) {
    if (!picked) return nullptr;
    // Any widget inside a scroll area keeps the press, even a label.
    for (QWidget* w = picked; w && w != this; w = w->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(w)) return picked;  // text and lists keep the hit
    if (qobject_cast<QTextEdit*>(picked) || qobject_cast<QPlainTextEdit*>(picked)) return picked;
    if (qobject_cast<QLabel*>(picked) || dynamic_cast<LevelMeter*>(picked)) return this;
    return picked;
}

bool CaptionView::event(QEvent* e) {
    // Words, symbols and the meter pass presses through to this view, so pressing them moves the panel.
    if (e->type() == QEvent::ChildPolished) {
        // A child becomes transparent only when hitTarget answers this view; any other child keeps
        // its own presses.
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child()))
            w->setAttribute(Qt::WA_TransparentForMouseEvents, hitTarget(w) == this);
    }
    return QWidget::event(e);
}

void CaptionView::mouseDown(const platform::MouseEvent& e, Point inView) {
    if ((e.modifierFlags & platform::ModifierFlag::control) && resizer) {
        resizer->begin(HUDEdges::corner(inView, {0, 0, double(width()), double(height())}));
        return;
    }
    if (dragger) dragger->down(e);
}

void CaptionView::mouseDragged(const platform::MouseEvent& e) {
    // Once the resizer is active, drags and the release go to it rather than to the dragger until
    // it ends.
    if (resizer && resizer->active()) resizer->drag();
    else if (dragger) dragger->dragged(e);
}

void CaptionView::mouseUp(const platform::MouseEvent& e) {
    if (resizer && resizer->active()) resizer->end();
    else if (dragger) dragger->up(e);
}

void CaptionView::paintEvent(QPaintEvent*) {
    // The visual-effect ground: a rounded, slightly translucent panel in the appearance's colours.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);  // the rounded mask's radius
    // The colour follows ViewInk::dark(); both fills use an alpha of 235 of 255.
    p.fillPath(path, ViewInk::dark() ? QColor(40, 40, 44, 235) : QColor(246, 246, 248, 235));
}

namespace {
platform::MouseEvent fromQt(QMouseEvent* e) {
    platform::MouseEvent m;
    m.locationInWindow = {e->position().x(), e->position().y()};
    m.screenLocation = platform::Pointer::fromTopLeft(e->globalPosition().x(), e->globalPosition().y());
    if (e->modifiers() & Qt::ControlModifier) m.modifierFlags |= platform::ModifierFlag::control;
    // Converting an event also moves the platform pointer to the event's screen location.
    platform::Pointer::moveTo(m.screenLocation);
    return m;
}
}  // namespace

void CaptionView::mousePressEvent(QMouseEvent* e) {
    const platform::MouseEvent m = fromQt(e);
    // Qt's y grows downward; flipping it gives the y-up point that mouseDown expects, so y 10 in a
    // 40-high view becomes 30.
    mouseDown(m, {e->position().x(), height() - e->position().y()});
}

void CaptionView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) mouseDragged(fromQt(e));
}

void CaptionView::mouseReleaseEvent(QMouseEvent* e) { mouseUp(fromQt(e)); }

}  // namespace murmelo
