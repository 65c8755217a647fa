/*
 * Makes the blank transparent 2x bitmaps the polish display draws into, or hands the request to a
 * test's replacement when one is set.
 */
#include "polishview/RenderBitmap.h"

#include <cmath>

namespace murmelo::RenderBitmap {

std::function<QImage(QSizeF)> replacement;

QImage make(QSizeF points) {
    if (replacement) return replacement(points);
    // Each side doubles and rounds up, so no part of the view is cut off: a view 10.3 x 4 points
    // gives 21 x 8 pixels.
    const int w = static_cast<int>(std::ceil(points.width() * 2)), h = static_cast<int>(std::ceil(points.height() * 2));
    if (w <= 0 || h <= 0) return {};
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    return img;
}

}  // namespace murmelo::RenderBitmap
