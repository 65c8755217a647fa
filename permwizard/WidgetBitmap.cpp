/*
 * Renders a widget offscreen: layOut applies every descendant's layout and then the view's own,
 * draw paints the host and its children over a transparent bitmap at 2x, and png encodes that
 * bitmap.
 */
#include "permwizard/WidgetBitmap.h"

#include <QBuffer>
#include <QLayout>
#include <QPainter>
#include <QWidget>

namespace murmelo::WidgetBitmap {

void layOut(QWidget& view) {
    for (QWidget* w : view.findChildren<QWidget*>())
        if (w->layout()) w->layout()->activate();
    if (view.layout()) view.layout()->activate();
}

std::optional<QImage> draw(QWidget& host) {
    // A 40×30 host gives an 80×60 image; setting the pixel ratio to 2 lets the painter keep
    // drawing in the host's own coordinates.
    QImage image(host.width() * 2, host.height() * 2, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    host.render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

std::optional<QByteArray> png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace murmelo::WidgetBitmap
