/*
 * Shows the undo countdown as a track with a left-aligned fill; the static draw() also paints it
 * into other views, on the pill's dark ground or on a light one.
 */
#include "display/UndoLineView.h"

#include "display/PillInk.h"
#include "display/ViewInk.h"

#include <QPainter>

#include <algorithm>

namespace murmelo {

UndoLineView::UndoLineView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks go to what lies under it
}

void UndoLineView::setFraction(double f) {
    fraction_ = f;
    update();
}

void UndoLineView::setHeld(bool h) {
    // Repaints only when the held state actually changes.
    if (h == held_) return;
    held_ = h;
    update();
}

QRectF UndoLineView::fill(const QRectF& r, double fraction) {
    // Written as !(fraction > 0) so that zero, negatives and NaN all give an empty fill.
    if (!(fraction > 0)) return {};
    return {r.x(), r.y(), r.width() * std::clamp(fraction, 0.0, 1.0), r.height()};
}

void UndoLineView::draw(QPainter& p, const QRectF& r, double fraction, bool held, bool onDark) {
    const bool dark = ViewInk::dark();
    // On dark: a 16% white track and glow ink, plain white while held. Otherwise: the label colour
    // at 14% for the track, and accent ink, the label colour while held.
    QColor track = onDark ? ViewInk::white(0.16) : ViewInk::label(dark);
    if (!onDark) track.setAlphaF(0.14f);
    const QColor ink = onDark ? (held ? QColor(Qt::white) : ViewInk::toQ(PillInk::glow()))
                              : (held ? ViewInk::label(dark) : ViewInk::accent(dark));
    p.fillRect(r, track);
    const QRectF f = fill(r, fraction);
    if (!f.isEmpty()) p.fillRect(f, ink);
}

void UndoLineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, QRectF(rect()), fraction_, held_, false);
}

}  // namespace murmelo
