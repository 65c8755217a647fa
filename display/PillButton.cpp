/*
 * A square round button that draws either a check or a cross on a white disc. Pointer state
 * (`hover_` and `pressed_`), `dimmed_` and `opacity_` each trigger a repaint and feed `paint`. The
 * action runs only when a press that started while not dimmed is released inside the button, still
 * not dimmed; an accessibility press runs it at once unless dimmed.
 */
#include "display/PillButton.h"

#include "display/PillInk.h"
#include "display/ViewInk.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

PillButton::PillButton(Kind k, double size, QWidget* parent) : QWidget(parent), kind(k) {
    // The size is rounded to whole pixels, and the button is square.
    const int side = static_cast<int>(std::lround(size));
    setGeometry(0, 0, side, side);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QString::fromStdString(accessibilityLabel()));
}

void PillButton::setDimmed(bool d) {
    dimmed_ = d;
    update();
}

void PillButton::setOpacity(double a) {
    opacity_ = a;
    // A faded button lets the click fall through to what lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents, a < 0.05);
    update();
}

void PillButton::pointerEntered() {
    hover_ = true;
    update();
}

void PillButton::pointerExited() {
    hover_ = false;
    pressed_ = false;
    update();
}

void PillButton::mouseDown() {
    // A press on a dimmed button is not recorded, so its release runs nothing.
    pressed_ = !dimmed_;
    update();
}

void PillButton::mouseUp(QPointF at) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    // The action needs all three: a recorded press, a release inside the bounds, and no dimming at
    // release.
    if (wasPressed && QRectF(rect()).contains(at) && !dimmed_ && action) action();
}

std::string PillButton::accessibilityLabel() const {
    return kind == Kind::cancel ? "Cancel dictation" : "Finish dictation";
}

bool PillButton::accessibilityPress() {
    if (dimmed_) return false;
    if (action) action();
    return true;
}

// A pressed disc shrinks to 92% of the width, as press feedback.
double PillButton::discDiameter() const { return pressed_ ? 0.92 * width() : width(); }

void PillButton::paint(QPainter& p) const {
    const double w = width(), h = height();
    const double d = discDiameter();
    const double dim = dimmed_ ? 0.45 : 1.0;
    // The confirm disc is nearly opaque white, while the cancel disc is a faint white wash. Hover
    // raises both.
    const double a = kind == Kind::confirm ? (hover_ ? 1.0 : 0.94) : (hover_ ? 0.24 : 0.15);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    p.setBrush(ViewInk::white(dim * a));
    p.drawEllipse(QRectF((w - d) / 2, (h - d) / 2, d, d));

    // Glyph points are given with y growing upward about the middle; Qt's y grows downward.
    const double mx = w / 2, my = h / 2;
    auto at = [&](double ax, double ay) { return QPointF(mx + ax, my - ay); };
    // The stroke is 7.5% of the disc, but never thinner than 1.6.
    QPen pen(Qt::white, std::max(0.075 * d, 1.6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath path;
    if (kind == Kind::confirm) {
        const double s = 0.2 * d;
        path.moveTo(at(-s, 0.05 * s));
        path.lineTo(at(-0.28 * s, -0.72 * s));
        path.lineTo(at(1.02 * s, 0.72 * s));
        // The check takes the pill's bottom color, so it reads as cut out of the white disc.
        pen.setColor(ViewInk::toQ(PillInk::bottom()));
    } else {
        const double s = 0.17 * d;
        path.moveTo(at(-s, -s));
        path.lineTo(at(s, s));
        path.moveTo(at(-s, s));
        path.lineTo(at(s, -s));
        pen.setColor(ViewInk::white(0.9 * dim));
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void PillButton::enterEvent(QEnterEvent*) { pointerEntered(); }
void PillButton::leaveEvent(QEvent*) { pointerExited(); }
void PillButton::mousePressEvent(QMouseEvent* e) {
    mouseDown();
    e->accept();
}
void PillButton::mouseReleaseEvent(QMouseEvent* e) {
    mouseUp(e->position());
    e->accept();
}

}  // namespace murmelo
