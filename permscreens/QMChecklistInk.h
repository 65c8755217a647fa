#pragma once
// The checklist views' drawing helpers: brand colours as Qt colours, the system font at a point size
// (the Mac's points are pixels at scale 1), the app's mark, and the dashed continuous rectangle.
#include "core/Brand.h"
#include "core/QMWizardBrand.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace murmelo::QMChecklistInk {

QColor colour(const BrandColor& c, double opacity = 1);
// What a wizard screen drawn on its own is filled with: the brand's ground, else the window
// background of the appearance.
QColor ground(const std::optional<BrandColor>& brandGround, bool dark);
QFont font(double pointSize, QFont::Weight weight = QFont::Normal);
// The mark fitted into `box` (a symbol at the box's height, or the icon image stretched).
void drawMark(QPainter& p, const QMWizardMark& mark, const QRectF& box);
// A rounded rectangle stroked inside its edge with a dash (on, off), butt caps and mitre joins.
void strokeDashed(QPainter& p, const QRectF& box, double radius, double width, double on, double off, const QColor& c);
// `w` drawn at `scale` pixels per point on `ground`.
QImage render(QWidget& w, double scale, const QColor& ground);

}  // namespace murmelo::QMChecklistInk
