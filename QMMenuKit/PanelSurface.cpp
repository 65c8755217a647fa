#include "QMMenuKit/PanelSurface.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace murmelo {
namespace {

// Three box-blur passes approximate a Gaussian; a shadow's blur radius is about twice its deviation.
void boxBlurAlpha(QImage& img, int radius) {
    if (radius < 1) return;
    const int w = img.width(), h = img.height();
    std::vector<int> line(std::max(w, h));
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            auto at = [&](int i) -> uchar& {
                return horizontal ? img.scanLine(j)[i * 4 + 3] : img.scanLine(i)[j * 4 + 3];
            };
            for (int i = 0; i < n; ++i) line[i] = at(i);
            int sum = 0;
            const int win = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < n) ? line[i] : 0;
            for (int i = 0; i < n; ++i) {
                at(i) = uchar(sum / win);
                const int out = i - radius, in = i + radius + 1;
                if (out >= 0) sum -= line[out];
                if (in < n) sum += line[in];
            }
        }
    };
    pass(true);
    pass(false);
}

void drawShadow(QPainter& p, const QPainterPath& shape, double opacity, double blur, QPointF offset) {
    if (opacity <= 0) return;
    const double scale = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const double margin = blur * 2 + 2;
    const QRectF box = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    QImage img(QSize(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale))),
               QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        ip.scale(scale, scale);
        ip.translate(-box.topLeft());
        ip.fillPath(shape, Qt::black);
    }
    // A blur radius r spreads about r / 2 deviations; three box passes of width ~ deviation x 1.15 each.
    const int r = int(std::lround(blur / 2.0 * 1.15 * scale / 1.5));
    for (int i = 0; i < 3; ++i) boxBlurAlpha(img, r);
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.drawImage(QRectF(box.topLeft() + offset, box.size()), img);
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
        drawShadow(p, s, 0.28, 20, {0, -4});
        drawShadow(p, s, 0.0, 3, {0, 1});
    } else {
        drawShadow(p, s, 0.16, 16, {0, 6});
        drawShadow(p, s, 0.06, 3, {0, 1});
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
