/*
 * A transparent hot area that turns Qt pointer events into calls on a shared HUDResizer. Entering
 * pushes a resize cursor for its edges, a press begins a resize on those edges, and moves with the
 * left button held feed `drag`. A release ends the resize and pops the cursor if the pointer has
 * left. A double click on a two-edge grip, or an accessibility press, calls `onToggleFill`
 * instead. Every Qt event is converted through `fromQt`, which also moves the platform pointer, so
 * the resizer reads the current location.
 */
#include "display/HUDResizeGrip.h"

#include "display/ViewInk.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {

HUDResizeGrip::HUDResizeGrip(HUDEdges e, std::shared_ptr<HUDResizer> r, QWidget* parent)
    : QWidget(parent), edges(e), resizer(std::move(r)) {
    // It starts with an empty frame and catches nothing until its owner gives it a geometry.
    setGeometry(0, 0, 0, 0);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

platform::Cursor::Shape HUDResizeGrip::cursorShape() const {
    if (edges == HUDEdges::left() || edges == HUDEdges::right()) return platform::Cursor::Shape::resizeLeftRight;
    if (edges == HUDEdges::top() || edges == HUDEdges::bottom()) return platform::Cursor::Shape::resizeUpDown;
    // Any other edge set, including every two-edge corner, gets the crosshair.
    return platform::Cursor::Shape::crosshair;
}

void HUDResizeGrip::pointerEntered() { platform::Cursor::push(cursorShape()); }

void HUDResizeGrip::pointerExited() {
    // During a resize the cursor stays until the release.
    if (!resizer->active()) platform::Cursor::pop();
}

void HUDResizeGrip::mouseDown(const platform::MouseEvent& e) {
    // Two edges make a corner. A double click there toggles fill and does not begin a resize.
    if (e.clickCount == 2 && edges.memberCount() == 2) {
        if (onToggleFill) onToggleFill();
        return;
    }
    resizer->begin(edges);
}

void HUDResizeGrip::mouseDragged() { resizer->drag(); }

void HUDResizeGrip::mouseUp(bool pointerInside) {
    resizer->end();
    // If the pointer is still inside, the pushed cursor stays until the leave event pops it. If
    // the pointer left during the drag, `pointerExited` skipped the pop, so it happens here.
    if (!pointerInside) platform::Cursor::pop();
}

bool HUDResizeGrip::accessibilityPress() {
    if (onToggleFill) onToggleFill();
    return true;
}

void HUDResizeGrip::paint(QPainter& p) const {
    if (!drawsGrip) return;
    const double w = width(), h = height();
    // Two diagonal strokes near the bottom-right corner, given with y upward; Qt's y runs down.
    auto at = [&](double x, double y) { return QPointF(x, h - y); };
    QPainterPath path;
    // Two parallel strokes, at fractions 0.35 and 0.65. On a 12 by 12 grip, the first runs from
    // (9, 4.2) to (7.8, 3), measured from the bottom-left.
    for (double f : {0.35, 0.65}) {
        path.moveTo(at(w - 3, h * f));
        path.lineTo(at(w - w * f, 3));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(ViewInk::tertiaryLabel(ViewInk::dark()), 1.2, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.restore();
}

void HUDResizeGrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

namespace {
// Only the Control modifier is carried over. The global position is converted from top-left
// coordinates and then set as the platform pointer's location.
platform::MouseEvent fromQt(QMouseEvent* e, int clicks) {
    platform::MouseEvent m;
    m.clickCount = clicks;
    m.locationInWindow = {e->position().x(), e->position().y()};
    if (e->modifiers() & Qt::ControlModifier) m.modifierFlags |= platform::ModifierFlag::control;
    m.screenLocation = platform::Pointer::fromTopLeft(e->globalPosition().x(), e->globalPosition().y());
    platform::Pointer::moveTo(m.screenLocation);
    return m;
}
}  // namespace

void HUDResizeGrip::enterEvent(QEnterEvent*) { pointerEntered(); }
void HUDResizeGrip::leaveEvent(QEvent*) { pointerExited(); }
void HUDResizeGrip::mousePressEvent(QMouseEvent* e) { mouseDown(fromQt(e, 1)); }
void HUDResizeGrip::mouseDoubleClickEvent(QMouseEvent* e) { mouseDown(fromQt(e, 2)); }
void HUDResizeGrip::mouseMoveEvent(QMouseEvent* e) {
    fromQt(e, 1);  // the resizer reads the pointer
    if (e->buttons() & Qt::LeftButton) mouseDragged();
}
void HUDResizeGrip::mouseReleaseEvent(QMouseEvent* e) {
    fromQt(e, 1);
    // The containment test uses the grip's own coordinates, which is what `mouseUp` expects.
    mouseUp(QRectF(rect()).contains(e->position()));
}

}  // namespace murmelo
