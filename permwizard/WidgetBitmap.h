#pragma once
// Drawing a hosted view offscreen as the renders need it: every layout in the tree applied, then the
// host drawn with its background into a bitmap at twice its size in points, as a bitmap made for
// caching the view's bounds on a 2x screen.
#include <QByteArray>
#include <QImage>

#include <optional>

class QWidget;

namespace murmelo::WidgetBitmap {

// Applies the layout of `view` and of every widget inside it, so sizes read right before drawing.
void layOut(QWidget& view);

// The host drawn at 2x with its window background; none when no bitmap of its size can be made.
std::optional<QImage> draw(QWidget& host);

// `image` encoded as PNG; none when it cannot be encoded.
std::optional<QByteArray> png(const QImage& image);

}  // namespace murmelo::WidgetBitmap
