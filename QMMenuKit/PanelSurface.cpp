#include "QMMenuKit/PanelSurface.h"

#include "platform/SoftShadow.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace murmelo {
namespace {

// The shadow of the surface, blurred once on a small template of the shape and stretched across
// the surface as nine slices: the corners come from the template, the edges and the middle are
// uniform along their length. Blurring the whole surface would cost as much as a tall list's area.
void drawShadow(QPainter& p, const QMPanelSurface& surface, const QRectF& rect, double radius, double opacity,
                double blur, QPointF offset) {
    if (opacity <= 0) return;
    const double scale = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const double m = std::ceil(blur) + 2;             // how far the blur spreads outside the shape
    const double corner = radius + 2 * m;             // a slice that holds a whole blurred corner
    const double side = std::min(2 * corner + 2, std::max(rect.width(), rect.height()) + 2 * m);
    const QRectF templShape(m, m, std::min(side, rect.width()), std::min(side, rect.height()));
    const QSize px(int(std::ceil((templShape.width() + 2 * m) * scale)),
                   int(std::ceil((templShape.height() + 2 * m) * scale)));
    QImage img(px, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.fillPath(surface.shape(templShape), Qt::black);
    }
    const int r = int(std::lround(blur / 2.0 * 1.15 * scale / 1.5));
    platform::SoftShadow::blurAlpha(img, r);

    // Nine slices from the template (in pixels) onto the target (in points).
    const QRectF target = rect.adjusted(-m, -m, m, m).translated(offset);
    const double tw = templShape.width() + 2 * m, th = templShape.height() + 2 * m;
    const double cx = std::min(corner, tw / 2), cy = std::min(corner, th / 2);
    const double dx = std::min(corner, target.width() / 2), dy = std::min(corner, target.height() / 2);
    const double sxs[4] = {0, cx, tw - cx, tw}, sys[4] = {0, cy, th - cy, th};
    const double dxs[4] = {target.left(), target.left() + dx, target.right() - dx, target.right()};
    const double dys[4] = {target.top(), target.top() + dy, target.bottom() - dy, target.bottom()};
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const QRectF to(QPointF(dxs[i], dys[j]), QPointF(dxs[i + 1], dys[j + 1]));
            const QRectF from(QPointF(sxs[i] * scale, sys[j] * scale), QPointF(sxs[i + 1] * scale, sys[j + 1] * scale));
            if (to.width() > 0 && to.height() > 0 && from.width() > 0 && from.height() > 0) p.drawImage(to, img, from);
        }
    p.restore();
}

}  // namespace

QPainterPath QMPanelSurface::shape(const QRectF& rect) const {
    QPainterPath path;
    if (!sheet) {
        path.addRoundedRect(rect, cornerRadius, cornerRadius);
        return path;
    }
    const double k = sheetCornerRadius;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + k);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * k, 2 * k), 180, -90);
    path.lineTo(rect.right() - k, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * k, rect.top(), 2 * k, 2 * k), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

QMColor QMPanelSurface::thinMaterial() const { return r.t.bg.withOpacity(0.5); }

void QMPanelSurface::paintBelow(QPainter& p, const QRectF& rect, bool /*staticRender*/) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath s = shape(rect);
    if (sheet) {
        drawShadow(p, *this, rect, sheetCornerRadius, 0.28, 20, {0, -4});
        drawShadow(p, *this, rect, sheetCornerRadius, 0.0, 3, {0, 1});
    } else {
        drawShadow(p, *this, rect, cornerRadius, 0.16, 16, {0, 6});
        drawShadow(p, *this, rect, cornerRadius, 0.06, 3, {0, 1});
    }
    // The platform's glass effect does not exist here, so glass always takes its documented fallback.
    if (r.material == QMMenuMaterial::glass) {
        p.fillPath(s, thinMaterial().qcolor());
        p.fillPath(s, r.t.panel.withOpacity(glassPanelOpacity).qcolor());
    } else {
        p.fillPath(s, r.t.panel.qcolor());
    }
    p.restore();
}

void QMPanelSurface::paintAbove(QPainter& p, const QRectF& rect) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath s = shape(rect);
    p.setClipPath(s, Qt::IntersectClip);
    p.setPen(QPen(r.line().qcolor(), r.lineWidth() * 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(s);
    p.restore();
}

}  // namespace murmelo
