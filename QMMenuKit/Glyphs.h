#pragma once
// The kit's pictograms, drawn as stroked paths on a 24-unit grid so they take the theme's colours
// exactly at any size: check mark, chevrons, calendar, clock and search.
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace murmelo {

enum class QMGlyph { check, chevronDown, chevronLeft, chevronRight, calendar, clock, search };

namespace QMGlyphs {
// The glyph's path fitted into `r`: a 24 x 24 grid at the scale of r's smaller side, centred in r.
QPainterPath path(QMGlyph g, const QRectF& r);
// Stroke the glyph in `r`: line width = smaller side x weight / 24, round caps and joins.
void draw(QPainter& p, QMGlyph g, const QRectF& r, double weight, const QColor& color);
}  // namespace QMGlyphs

// A widget that strokes one glyph in a size x size square (hidden from accessibility).
class QMGlyphView : public QWidget {
public:
    QMGlyphView(QMGlyph glyph, double size = 16, double weight = 2, QColor color = Qt::black, QWidget* parent = nullptr);
    QMGlyph glyph;
    double size;
    double weight;
    QColor color;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace murmelo
