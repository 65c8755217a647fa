/*
 * Picks white or black label text for a fill by comparing the contrast each one has against the
 * fill's relative luminance.
 */
#include "core/PresenceContrast.h"

#include <algorithm>
#include <cmath>

namespace murmelo::PresenceContrast {

double luminance(double r, double g, double b) {
    auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// Black text counts as luminance 0 and white as 1, so for a fill at 0.5, ratio(0.5, 0) is 11 and
// ratio(1, 0.5) is about 1.9, and black wins.
bool whiteWins(double l) { return ratio(l, 0) <= ratio(1, l); }

QColor labelOn(const QColor& fill) {
    if (!fill.isValid()) return Qt::white;
    QColor srgb = fill.toRgb();
    if (!srgb.isValid()) return Qt::white;
    return whiteWins(luminance(srgb.redF(), srgb.greenF(), srgb.blueF())) ? Qt::white : Qt::black;
}

}  // namespace murmelo::PresenceContrast
