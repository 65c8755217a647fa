/*
 * Turns presses on the orb into clicks, drags and menu requests, measuring movement from the
 * pointer's screen location rather than from event positions. down() snapshots the pointer and the
 * panel origin, dragged() moves the panel by the pointer's offset once the offset reaches the
 * threshold, and up() reports either the new origin or a click.
 */
#include "typing/OrbDragView.h"

#include <QMouseEvent>

#include <cmath>

#include "platform/Pointer.h"
#include "polishview/PolishPanel.h"

namespace murmelo {

OrbDragView::OrbDragView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolTip("Murmelo: click for the last suggestion or your history. Drag to move.");
}

void OrbDragView::down() {
    downAt_ = platform::Pointer::location();
    startOrigin_ = {};
    if (panel) startOrigin_ = {panel->frame().x, panel->frame().y};
    moved_ = false;
}

void OrbDragView::dragged() {
    const platform::Point now = platform::Pointer::location();
    const double dx = now.x - downAt_.x, dy = now.y - downAt_.y;
    // E.g. a 3 by 2 offset gives about 3.6, still a click; once moved_ latches, even small offsets
    // keep moving the panel.
    if (!moved_ && std::hypot(dx, dy) < threshold) return;
    moved_ = true;
    if (panel) panel->setFrameOrigin(startOrigin_.x + dx, startOrigin_.y + dy);
}

void OrbDragView::up() {
    if (moved_ && panel) {
        if (onMoved) onMoved({panel->frame().x, panel->frame().y});
    } else if (onClick) {
        onClick();
    }
}

void OrbDragView::rightDown() {
    if (onMenu) onMenu();
}

void OrbDragView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) rightDown();
    else if (e->button() == Qt::LeftButton) down();
}

void OrbDragView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) dragged();
}

void OrbDragView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) up();
}

}  // namespace murmelo
