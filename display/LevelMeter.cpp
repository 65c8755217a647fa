/*
 * A meter that redraws on every `setLevel`. It paints a rounded track and, when the level calls
 * for one, a rounded accent bar from the left. Both come from the static `track` and `bar`, so
 * they can be measured without painting.
 */
#include "display/LevelMeter.h"

#include "display/ViewInk.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void LevelMeter::setLevel(double level) {
    level_ = level;
    update();
}

// The half-point inset keeps antialiased edges inside the widget.
QRectF LevelMeter::track(const QRectF& b) { return b.adjusted(0.5, 0.5, -0.5, -0.5); }

QRectF LevelMeter::bar(const QRectF& bounds, double level) {
    const QRectF t = track(bounds);
    // The negated comparison also treats NaN as no bar.
    if (!(level > 0.01)) return {};
    // Levels above 1 fill the track. Small levels still draw a full round cap: in a 100 by 6
    // widget the track is 99 by 5, and a level of 0.02 gives max(5, 1.98), so the bar is 5 wide.
    const double w = std::max(t.height(), t.width() * std::min(level, 1.0));
    return {t.x(), t.y(), w, t.height()};
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const bool dark = ViewInk::dark();
    const QRectF t = track(QRectF(rect()));
    const double r = t.height() / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(t, r, r);
    p.fillPath(trackPath, ViewInk::tertiaryLabel(dark));
    const QRectF b = bar(QRectF(rect()), level_);
    if (!b.isEmpty()) {
        QPainterPath barPath;
        barPath.addRoundedRect(b, r, r);
        p.fillPath(barPath, ViewInk::accent(dark));
    }
}

}  // namespace murmelo
