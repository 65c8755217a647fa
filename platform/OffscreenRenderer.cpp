/*
 * Fills the box yellow, then strokes a 3-wide red frame and both diagonals without antialiasing;
 * save and restore leave the caller's painter state as it was.
 */
#include "platform/OffscreenRenderer.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

namespace platform::OffscreenRenderer {

void drawPlaceholder(QPainter& p, const QRectF& box) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(box, QColor(255, 204, 0));
    // A red frame and a cross through the field.
    QPen red(QColor(255, 56, 60), 3);
    red.setJoinStyle(Qt::MiterJoin);
    p.setPen(red);
    p.setBrush(Qt::NoBrush);
    // A 3-wide pen straddles its path by 1.5 on each side, so insetting 1.5 keeps the whole frame
    // inside the box.
    p.drawRect(box.adjusted(1.5, 1.5, -1.5, -1.5));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.bottomLeft(), box.topRight());
    p.restore();
}

}  // namespace platform::OffscreenRenderer
