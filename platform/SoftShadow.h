#pragma once
// Soft shadows as the system's view layer casts them: a layer's own coverage (its alpha, so text
// and translucent fills cast in proportion to how much they cover), tinted, blurred and offset,
// drawn beneath the layer. QPainter has no shadow of its own, so views that cast one draw
// themselves into a layer first and hand it here.
#include <QImage>
#include <QPointF>
#include <QSizeF>

class QColor;
class QPainter;

namespace platform::SoftShadow {

// Blurs the alpha channel in place with three box passes of `radius` pixels (close to a Gaussian of
// deviation sqrt(radius × (radius + 1))). Colour channels are left alone.
void blurAlpha(QImage& image, int radius);

// A transparent layer of `size` points at the resolution `p` draws with (its device ratio times
// its scale), ready to draw into in points.
QImage layerFor(const QPainter& p, QSizeF size);

// Draws the shadow `layer` casts when it is drawn at `at`: `color` (its alpha the shadow's opacity)
// times the layer's coverage, blurred by `radius` points (a Gaussian of deviation radius / 2),
// moved by `offset` points.
void castBy(QPainter& p, const QImage& layer, QPointF at, const QColor& color, double radius, QPointF offset);

}  // namespace platform::SoftShadow
