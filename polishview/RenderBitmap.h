#pragma once
// The bitmaps the polish display's renders draw into (2x), replaceable so a test can refuse one.
#include <QImage>
#include <QSize>

#include <functional>

namespace murmelo::RenderBitmap {

// A transparent 2x image for a view of `points`; a null image when none can be made.
QImage make(QSizeF points);
// Tests: answers in place of make(); unset to use the real one.
extern std::function<QImage(QSizeF)> replacement;

}  // namespace murmelo::RenderBitmap
