/*
 * Lays out the mark as rounded rectangles on a 100-unit grid scaled to the canvas, and paints them
 * in the accent colour. shapes() picks the full or the simplified form through simplified(),
 * places a horizontal stroke, then one bar per entry of a fixed table, and marks the taller bars
 * solid. paint() centres a size-by-size square in the frame and fills each shape solid or faded.
 */
#include "core/MurmeloMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <algorithm>

#include "core/Brand.h"

namespace murmelo {

std::vector<MarkShape> MurmeloMark::shapes(double w, double h) const {
    // One unit is a hundredth of the shorter side, so the mark keeps its proportions in any
    // canvas.
    const double u = std::min(w, h) / 100.0;
    const bool simple = simplified();
    std::vector<MarkShape> out;

    const double t = u * (simple ? 8 : 5);
    // The stroke is vertically centred and its radius is half its thickness, giving round ends.
    out.push_back({u * (simple ? 14 : 10), h / 2 - t / 2, u * (simple ? 26 : 28), t, t / 2, false});

    struct Bar { double x, h; };
    static const std::vector<Bar> full = {{42, 33}, {52, 62}, {62, 84}, {72, 57}, {82, 30}};
    static const std::vector<Bar> simpleBars = {{46, 40}, {62, 62}, {78, 26}};
    const auto& bars = simple ? simpleBars : full;
    double tallest = 0;
    for (const Bar& b : bars) tallest = std::max(tallest, b.h);
    const double bw = u * (simple ? 13 : 8);
    for (const Bar& b : bars) {
        const double bh = u * b.h;
        // Bar x values are centres in units, hence the half-width shift; a bar is solid at 70% of
        // the tallest or more: in the full form 62 and 84 (threshold 58.8), in the simple form
        // only 62 (threshold 43.4).
        out.push_back({u * b.x - bw / 2, h / 2 - bh / 2, bw, bh, bw / 2, b.h >= 0.7 * tallest});
    }
    return out;
}

void MurmeloMark::paint(QPainter& p, const QRectF& frame, bool dark) const {
    const QRectF box(frame.center().x() - size / 2, frame.center().y() - size / 2, size, size);
    const BrandColor c = Brand::accent(dark);
    QColor solid = QColor::fromRgbF(float(c.r), float(c.g), float(c.b), 1.0f);
    QColor faded = solid;
    faded.setAlphaF(float(fadedOpacity));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (const MarkShape& s : shapes(size, size)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box.x() + s.x, box.y() + s.y, s.width, s.height), s.radius, s.radius);
        p.fillPath(path, s.solid ? solid : faded);
    }
    p.restore();
}

}  // namespace murmelo
