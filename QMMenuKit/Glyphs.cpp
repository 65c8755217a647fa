/*
 * Builds each glyph as a path on a 24-unit grid that is scaled to the smaller side of the target
 * rectangle and centred in it. draw then strokes that path with round caps and joins, at a width
 * tied to the same side. QMGlyphView wraps this in a fixed-size widget that centres a size x size
 * square in itself and paints from its public fields.
 */
#include "QMMenuKit/Glyphs.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace QMGlyphs {

QPainterPath path(QMGlyph g, const QRectF& r) {
    // One grid unit is s pixels. For a 32 x 16 rectangle s = 16 / 24 ≈ 0.67, so the glyph fills
    // the 16 px height. The origin is set so that grid point (12, 12) lands on the rectangle's
    // centre.
    const double s = std::min(r.width(), r.height()) / 24.0;
    const double ox = r.center().x() - 12 * s, oy = r.center().y() - 12 * s;
    auto pt = [&](double u, double v) { return QPointF(ox + u * s, oy + v * s); };
    QPainterPath p;
    auto polyline = [&](std::initializer_list<QPointF> pts) {
        auto it = pts.begin();
        p.moveTo(*it);
        for (++it; it != pts.end(); ++it) p.lineTo(*it);
    };
    switch (g) {
    case QMGlyph::check: polyline({pt(5, 12.5), pt(10, 17), pt(19, 7)}); break;
    case QMGlyph::chevronDown: polyline({pt(6, 9), pt(12, 15), pt(18, 9)}); break;
    case QMGlyph::chevronLeft: polyline({pt(15, 6), pt(9, 12), pt(15, 18)}); break;
    case QMGlyph::chevronRight: polyline({pt(9, 6), pt(15, 12), pt(9, 18)}); break;
    case QMGlyph::calendar:
        p.addRoundedRect(QRectF(pt(3.5, 5), QSizeF(17 * s, 15.5 * s)), 2.5 * s, 2.5 * s);
        polyline({pt(3.5, 10), pt(20.5, 10)});
        polyline({pt(8, 3), pt(8, 7)});
        polyline({pt(16, 3), pt(16, 7)});
        break;
    case QMGlyph::clock:
        p.addEllipse(QRectF(pt(3.5, 3.5), QSizeF(17 * s, 17 * s)));
        polyline({pt(12, 7.5), pt(12, 12), pt(15, 14)});
        break;
    case QMGlyph::search:
        p.addEllipse(QRectF(pt(4, 4), QSizeF(13 * s, 13 * s)));
        polyline({pt(15, 15), pt(20, 20)});
        break;
    }
    return p;
}

void draw(QPainter& p, QMGlyph g, const QRectF& r, double weight, const QColor& color) {
    // For a 16 x 16 square at weight 2 the pen is 16 × 2 / 24 ≈ 1.33 px wide. A negative weight
    // also gives a width of 0 or less and draws nothing.
    const double width = std::min(r.width(), r.height()) * weight / 24.0;
    if (width <= 0) return;  // a weight of 0 draws nothing
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path(g, r));
    p.restore();
}

}  // namespace QMGlyphs

QMGlyphView::QMGlyphView(QMGlyph glyph, double size, double weight, QColor color, QWidget* parent)
    : QWidget(parent), glyph(glyph), size(size), weight(weight), color(color) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is fixed once from ceil(size), so 16.5 gives 17 x 17. Assigning size later does not
    // resize the widget.
    setFixedSize(sizeHint());
}

QSize QMGlyphView::sizeHint() const { return QSize(int(std::ceil(size)), int(std::ceil(size))); }

void QMGlyphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The square is centred in the widget whatever its actual size.
    const QRectF square(QPointF(width() / 2.0 - size / 2, height() / 2.0 - size / 2), QSizeF(size, size));
    QMGlyphs::draw(p, glyph, square, weight, color);
}

}  // namespace murmelo
