/*
 * Draws soft shadows from a layer's alpha. `layerFor` makes a transparent image at the painter's
 * effective pixel density for the caller to draw into. `castBy` then copies that image's alpha
 * into a padded image, blurs it with `blurAlpha`, tints it with the colour and its opacity, and
 * draws it shifted back by the padding so the shadow sits under the layer.
 */
#include "platform/SoftShadow.h"

#include <QColor>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::SoftShadow {

void blurAlpha(QImage& image, int radius) {
    if (radius < 1 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    // Each row or column is copied here first, because the running sum must use the original
    // values while the pixels are overwritten in place.
    std::vector<int> line(size_t(std::max(w, h)));
    const int window = 2 * radius + 1;
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, m = horizontal ? h : w;
        for (int j = 0; j < m; ++j) {
            auto at = [&](int i) -> uchar& {
                return horizontal ? image.scanLine(j)[i * 4 + 3] : image.scanLine(i)[j * 4 + 3];
            };
            for (int i = 0; i < n; ++i) line[size_t(i)] = at(i);
            int sum = 0;
            // The first window covers indices 0 through `radius`. Samples beyond either edge count
            // as 0 but the divisor stays `window`, so coverage fades near the image border.
            for (int i = 0; i <= radius && i < n; ++i) sum += line[size_t(i)];
            for (int i = 0; i < n; ++i) {
                // With window 3, a sum of 1 gives (1 + 1) / 3 = 0, while a sum of 2 gives 1
                // instead of truncating to 0.
                at(i) = uchar((sum + window / 2) / window);  // rounded: faint shadows keep their strength
                const int out = i - radius, in = i + radius + 1;
                if (out >= 0) sum -= line[size_t(out)];
                if (in < n) sum += line[size_t(in)];
            }
        }
    };
    // Three horizontal-then-vertical rounds; each round of box blurs widens the spread by `radius`
    // pixels on each side.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

namespace {
double resolution(const QPainter& p) {
    const double ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform& t = p.worldTransform();
    // The longer of the transform's two axis lengths, so rotation does not change the result: a
    // transform scaling by 2 and rotating by 30° still gives 2.
    const double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    // A degenerate scale of 0 counts as 1, and the result never drops below 0.01.
    return std::max(ratio * (scale > 0 ? scale : 1.0), 0.01);
}
}  // namespace

QImage layerFor(const QPainter& p, QSizeF size) {
    const double r = resolution(p);
    // Rounded up and at least one pixel: 100.2 points at resolution 2 gives 201 pixels.
    QImage layer(std::max(1, int(std::ceil(size.width() * r))), std::max(1, int(std::ceil(size.height() * r))),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return layer;
    layer.setDevicePixelRatio(r);
    layer.fill(Qt::transparent);
    return layer;
}

void castBy(QPainter& p, const QImage& layer, QPointF at, const QColor& color, double radius, QPointF offset) {
    if (layer.isNull() || color.alpha() == 0) return;
    const double r = layer.devicePixelRatio();
    // The deviation in pixels: 8 points at ratio 2 gives 8.
    const double deviation = std::max(0.0, radius / 2 * r);
    // Three box passes of radius k spread like a Gaussian of variance k(k + 1).
    const int box = int(std::lround((std::sqrt(1 + 4 * deviation * deviation) - 1) / 2));
    // Three passes each spread coverage by `box` pixels, so a margin of 3 × box + 2 (26 for box 8)
    // leaves room for the whole blur.
    const int margin = 3 * box + 2;
    QImage shadow(layer.width() + 2 * margin, layer.height() + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    if (shadow.isNull()) return;
    shadow.fill(Qt::transparent);
    const QImage source = layer.format() == QImage::Format_ARGB32_Premultiplied
                              ? layer
                              : layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* to = shadow.scanLine(y + margin) + margin * 4;
        // Only alpha is copied; colour bytes stay 0 from the transparent fill.
        for (int x = 0; x < source.width(); ++x) to[x * 4 + 3] = uchar(qAlpha(from[x]));
    }
    blurAlpha(shadow, box);
    const double opacity = color.alphaF();
    const int red = color.red(), green = color.green(), blue = color.blue();
    for (int y = 0; y < shadow.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            // Stored premultiplied: alpha 128 at opacity 0.5 gives a = 64, so red 255 becomes 255
            // × 64 / 255 = 64.
            const int a = int(std::lround(qAlpha(row[x]) * opacity));
            row[x] = qRgba(red * a / 255, green * a / 255, blue * a / 255, a);
        }
    }
    shadow.setDevicePixelRatio(r);
    // The margin is converted from pixels back to points before being subtracted, so the unblurred
    // shadow lines up with the layer plus `offset`.
    p.drawImage(at + offset - QPointF(margin / r, margin / r), shadow);
}

}  // namespace platform::SoftShadow
