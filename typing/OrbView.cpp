/*
 * Paints the orb and keeps its accessibility name in step with whether a suggestion waits.
 * setWaiting stores the flag, renames the widget and schedules a repaint; the constructor goes
 * through it so the first name is set too.
 */
#include "typing/OrbView.h"

#include <QPainter>
#include <QPainterPath>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include "platform/Symbols.h"

namespace murmelo {

OrbView::OrbView(const OrbState& state, bool dark, QWidget* parent) : QWidget(parent), state_(state), dark_(dark) {
    setAttribute(Qt::WA_TranslucentBackground);
    resize(static_cast<int>(MurmeloOrb::size), static_cast<int>(MurmeloOrb::size));
    setWaiting(state.waiting);
}

void OrbView::setWaiting(bool waiting) {
    state_.waiting = waiting;
    setAccessibleName(waiting ? "Murmelo, a suggestion is waiting" : "Murmelo");
    update();
}

QRectF OrbView::dotRect() const {
    // Top trailing corner of the 1-point inset frame, moved 1 point right and 1 point up.
    const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
    // In a 34-point view the inner frame runs 1 to 33, so the dot spans x 24 to 34 and y 0 to 10,
    // meeting the widget's top and right edges.
    return {inner.right() - dot + 1, inner.top() - 1, dot, dot};
}

void OrbView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The shorter inner side, centred, keeps the orb round in a non-square view; the mark fills
    // the circle's middle half.
    const double side = std::min(inner.width(), inner.height());
    const QRectF circle(inner.center().x() - side / 2, inner.center().y() - side / 2, side, side);
    p.setBrush(ViewInk::toQ(Brand::ground(dark_)));
    p.setPen(QPen(ViewInk::toQ(Brand::line(dark_)), 1));
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    platform::Symbols::draw(p, "waveform", circle.adjusted(side * 0.25, side * 0.25, -side * 0.25, -side * 0.25), 14,
                            ViewInk::toQ(Brand::accent(dark_)), true);
    if (!state_.waiting) return;
    p.setBrush(ViewInk::toQ(Brand::accent(dark_)));
    // The 1.5-point ring in the ground colour separates the dot from the circle edge it overlaps.
    p.setPen(QPen(ViewInk::toQ(Brand::ground(dark_)), 1.5));
    p.drawEllipse(dotRect());
}

}  // namespace murmelo
