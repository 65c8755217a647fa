#pragma once
// A readable label colour (white or black) for a filled segment, by WCAG 2.0 relative luminance.
#include <QColor>

namespace murmelo::PresenceContrast {

double luminance(double r, double g, double b);
double ratio(double a, double b);
// White text reads at least as well as black on a fill of luminance `l` (a tie goes to white).
bool whiteWins(double l);
// White or black for text on `fill`; white when the colour cannot be put into sRGB.
QColor labelOn(const QColor& fill);

}  // namespace murmelo::PresenceContrast
