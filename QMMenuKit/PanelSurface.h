#pragma once
// The body of every kit popup: the material background, a hairline border inside the edge, the
// rounded clip and two drop shadows. It adds no padding: the presenter insets the content inside it
// and leaves a transparent margin outside it for the shadow.
#include <QPainterPath>
#include <QRectF>

#include "QMMenuKit/Theme.h"

class QPainter;

namespace murmelo {

struct QMPanelSurface {
    QMResolved r;
    bool sheet = false;

    explicit QMPanelSurface(QMResolved r, bool sheet = false) : r(std::move(r)), sheet(sheet) {}

    static constexpr double cornerRadius = 14;      // all four corners
    static constexpr double sheetCornerRadius = 18;  // the sheet's top corners
    // The glass material's fallback: the panel colour at this opacity over the translucent fill.
    static constexpr double glassPanelOpacity = 0.78;

    // The outline of a surface occupying `rect`.
    QPainterPath shape(const QRectF& rect) const;
    // The translucent fill that stands for the platform's ultra-thin material (glass only).
    QMColor thinMaterial() const;
    // The shadows and the background, drawn under the content.
    void paintBelow(QPainter& p, const QRectF& rect, bool staticRender) const;
    // The border, drawn over the content: the outline stroked twice the hairline width and clipped
    // to the shape, so exactly the hairline width shows inside the edge.
    void paintAbove(QPainter& p, const QRectF& rect) const;
};

}  // namespace murmelo
