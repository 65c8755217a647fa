/*
 * Draws a WaitingArc turned by its clock-based angle. Showing starts a repeating 30-per-second
 * repaint timer on the main run loop, and hiding or destruction cancels it.
 */
#include "permscreens/WaitingArcWidget.h"

#include "permscreens/QMChecklistInk.h"
#include "platform/AccessibilityDisplay.h"

#include <QPainter>
#include <QPen>

#include <numbers>

namespace murmelo {

WaitingArcWidget::WaitingArcWidget(WaitingArc arc, QWidget* parent) : QWidget(parent), arc_(std::move(arc)) {
    setFixedSize(int(WaitingArc::side), int(WaitingArc::side));
    // Clicks pass through to the button the arc sits in.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Decoration only: the button around it carries the words a screen reader speaks.
    setAccessibleName(QString());
}

WaitingArcWidget::~WaitingArcWidget() { stopFrames(); }

void WaitingArcWidget::showEvent(QShowEvent*) {
    arc_.appear();
    // The frames_ check keeps repeated shows from adding a second timer. Reduce motion is read
    // only here, while angle also returns zero under it on each paint.
    if (!frames_ && !platform::AccessibilityDisplay::shouldReduceMotion())
        frames_ = platform::RunLoop::main().addTimer(1.0 / 30, true, [this] { update(); });
}

void WaitingArcWidget::hideEvent(QHideEvent*) { stopFrames(); }

void WaitingArcWidget::stopFrames() {
    if (!frames_) return;
    // The timer is cancelled before being forgotten. The destructor does the same, so no repaint
    // callback outlives this widget.
    platform::RunLoop::main().cancel(*frames_);
    frames_.reset();
}

void WaitingArcWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.translate(centre);
    p.rotate(arc_.angle() * 180 / std::numbers::pi);
    QPen pen(QMChecklistInk::colour(arc_.color), WaitingArc::lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(WaitingArc::miterLimit);
    p.setPen(pen);
    // The trim runs clockwise from three o'clock; Qt's angles run anticlockwise in sixteenths of a degree.
    const double r = (WaitingArc::side - WaitingArc::lineWidth) / 2;
    const QRectF circle(-r, -r, 2 * r, 2 * r);
    p.drawArc(circle, int(-WaitingArc::trimFrom * 360 * 16), int(-(WaitingArc::trimTo - WaitingArc::trimFrom) * 360 * 16));
}

}  // namespace murmelo
