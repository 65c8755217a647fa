#pragma once
// The app's mark: a short horizontal stroke followed by the bars of a sound wave, drawn in the accent
// colour; below `simplifyBelow` points a simpler form with fewer, wider bars.
#include <vector>

class QPainter;
class QRectF;

namespace murmelo {

struct MarkShape {
    double x = 0, y = 0, width = 0, height = 0, radius = 0;  // top-left origin, points
    bool solid = false;                                      // solid accent, else faded (opacity 0.62)
};

struct MurmeloMark {
    double size = 20;
    double simplifyBelow = 24;

    MurmeloMark() = default;
    explicit MurmeloMark(double size, double simplifyBelow = 24) : size(size), simplifyBelow(simplifyBelow) {}

    bool simplified() const { return size < simplifyBelow; }
    // The stroke first, then the bars from left to right, inside a canvas of width w and height h.
    std::vector<MarkShape> shapes(double w, double h) const;
    // Draws the mark into `frame` (a size x size square centred in it).
    void paint(QPainter& painter, const QRectF& frame, bool dark) const;

    static constexpr double fadedOpacity = 0.62;
};

}  // namespace murmelo
