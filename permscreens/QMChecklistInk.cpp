/*
 * Draws shared checklist elements with Qt: brand colours become QColor with their channels
 * clamped, fonts take the application font at a pixel size, marks draw as a PNG image or a
 * platform symbol, and dashed rounded outlines stay inside their box. render paints a widget and
 * its children onto an image pre-filled with a ground colour at a chosen scale.
 */
#include "permscreens/QMChecklistInk.h"

#include "platform/Symbols.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace murmelo::QMChecklistInk {

QColor colour(const BrandColor& c, double opacity) {
    // Opacity multiplies the alpha before clamping; e.g. alpha 0.8 at opacity 0.5 gives 0.4.
    return QColor::fromRgbF(float(std::clamp(c.r, 0.0, 1.0)), float(std::clamp(c.g, 0.0, 1.0)),
                            float(std::clamp(c.b, 0.0, 1.0)), float(std::clamp(c.a * opacity, 0.0, 1.0)));
}

QColor ground(const std::optional<BrandColor>& brandGround, bool dark) {
    if (brandGround) return colour(*brandGround);
    return dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f);
}

QFont font(double pointSize, QFont::Weight weight) {
    QFont f = QGuiApplication::font();
    // Points are used as pixels and rounded, at least 1; e.g. 0.4 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(pointSize))));
    f.setWeight(weight);
    return f;
}

void drawMark(QPainter& p, const QMWizardMark& mark, const QRectF& box) {
    if (mark.isImage) {
        QImage image;
        // Empty or undecodable PNG data draws nothing; a decoded image is fitted into the largest
        // centred square of the box.
        if (!mark.imagePNG.empty() &&
            image.loadFromData(reinterpret_cast<const uchar*>(mark.imagePNG.data()), int(mark.imagePNG.size()))) {
            const double side = std::min(box.width(), box.height());
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), image);
            p.restore();
        }
        return;
    }
    const QColor c = QColor::fromRgbF(float(mark.r), float(mark.g), float(mark.b), float(mark.a));
    // Symbols get a square the box's height, centred horizontally and top-aligned, drawn bold for
    // any weight other than "regular".
    const double side = box.height();
    platform::Symbols::draw(p, mark.symbol, QRectF(box.center().x() - side / 2, box.top(), side, side), side, c,
                            mark.weight != "regular");
}

void strokeDashed(QPainter& p, const QRectF& box, double radius, double width, double on, double off, const QColor& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt dash lengths are in pen widths; e.g. on 4, off 2 at width 2 become {2, 1}.
    pen.setDashPattern({on / width, off / width});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by half the width so the whole stroke lies inside `box`.
    const QRectF inside = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.drawRoundedRect(inside, radius, radius);
    p.restore();
}

QImage render(QWidget& w, double scale, const QColor& ground) {
    // Pixel size rounds up; e.g. width 10.3 at scale 2 gives 21 pixels.
    QImage image(QSize(int(std::ceil(w.width() * scale)), int(std::ceil(w.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(ground);
    QPainter p(&image);
    w.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

}  // namespace murmelo::QMChecklistInk
