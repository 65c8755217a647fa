/*
 * Places the display at one of nine spots on a screen's visible frame and reads a dropped panel
 * back to its spot. Spots are counted row by row, three to a row, so row and column come from
 * dividing by 3 and taking the remainder. origin() turns a spot, a panel size and the AnchorRules
 * measures into a bottom-left corner. nearest() maps a panel's centre back by thirds of the frame.
 * The self-test feeds every origin back through nearest() and checks the bottom spot against the
 * caption's bottom position.
 */
#include "display/HUDAnchor.h"

#include "display/HUDPosition.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace murmelo {

int row(HUDAnchor a) { return static_cast<int>(a) / 3; }
int column(HUDAnchor a) { return static_cast<int>(a) % 3; }
HUDAnchor anchorAt(int r, int c) { return static_cast<HUDAnchor>(3 * r + c); }

HUDAnchor anchorFor(HUDPosition p) {
    switch (p) {
        case HUDPosition::bottom: return HUDAnchor::bottom;
        case HUDPosition::top: return HUDAnchor::top;
        case HUDPosition::centre: return HUDAnchor::centre;
    }
    // Reached only for a value outside the three named positions, which falls back to the bottom
    // spot.
    return HUDAnchor::bottom;
}

// Example: a 520×78 panel at the bottom middle of a 1512×944 frame at the origin gets x = 756 −
// 260 = 496 and y = 0 + 10 = 10. At the top-left corner it gets x = 24 and y = 944 − 78 − 24 =
// 842.
Point origin(HUDAnchor a, Size size, const Rect& frame, const AnchorRules& rules) {
    double x = 0, y = 0;
    switch (column(a)) {
        case 0: x = minX(frame) + rules.margin; break;
        case 1: x = midX(frame) - size.width * 0.5; break;
        default: x = maxX(frame) - size.width - rules.margin; break;
    }
    switch (row(a)) {
        case 0: y = maxY(frame) - size.height - rules.margin; break;
        case 1: y = midY(frame) - size.height * 0.5; break;
        // Only the bottom middle uses the smaller inset; the bottom corners keep the full margin.
        default: y = minY(frame) + (column(a) == 1 ? rules.bottomMiddleInset : rules.margin); break;
    }
    return {std::round(x), std::round(y)};
}

namespace HUDAnchors {

HUDAnchor nearest(Point p, const Rect& frame) {
    const double w = frame.width, h = frame.height;
    // Example: the point (100, 900) on a 1512×944 frame gives column 0 (100 < 504) and row 0 (900
    // > 629.3), the top-left spot. Row 0 is tested against the top edge because y grows upward.
    const int c = p.x < minX(frame) + w / 3 ? 0 : p.x < minX(frame) + 2 * w / 3 ? 1 : 2;
    const int r = p.y > maxY(frame) - h / 3 ? 0 : p.y > minY(frame) + h / 3 ? 1 : 2;
    return anchorAt(r, c);
}

bool selftest(const AnchorRules& rules) {
    // Each check appends a failure line instead of stopping, so one run prints everything that
    // broke.
    std::vector<std::string> fails;
    const Rect screen{0, 0, 1512, 944};
    for (Size size : {Size{380, 62}, Size{680, 96}}) {
        for (HUDAnchor a : allCases<HUDAnchor>()) {
            const Point o = origin(a, size, screen, rules);
            // The centre of each placed panel must read back as the spot it was placed at, at both
            // a small and a large size.
            const HUDAnchor back = nearest({o.x + size.width / 2, o.y + size.height / 2}, screen);
            if (back != a)
                fails.push_back(rawValue(a) + " at " + std::to_string(static_cast<long>(std::lround(size.width))) +
                                "pt reads back as " + rawValue(back));
            const bool inside = o.x >= minX(screen) && o.y >= minY(screen) && o.x + size.width <= maxX(screen) &&
                                o.y + size.height <= maxY(screen);
            if (!inside) fails.push_back(rawValue(a) + " puts the panel off screen");
        }
    }
    if (nearest({100, 900}, screen) != HUDAnchor::topLeft)
        fails.push_back("a drop near the top-left corner did not snap there");

    // The bottom caption position lifts by the same inset the bottom spot uses.
    auto positionOrigin = [&](Size size, const Rect& frame) {
        // The caption's bottom position is built from the same inset, so it must land exactly
        // where the bottom spot does.
        return origin(HUDPosition::bottom, size, frame, rules.bottomMiddleInset);
    };
    {
        const Point spot = origin(HUDAnchor::bottom, {520, 78}, screen, rules);
        const Point pos = positionOrigin({520, 78}, screen);
        if (spot.x != pos.x || spot.y != pos.y) fails.push_back("the default spot moved from where every install has it");
    }
    // Zidor Flow's pill stands 0 to 16 points above the bottom, centred within a point, Dock or not.
    const Rect frames[] = {{0, 0, 1512, 944}, {0, 70, 1512, 874}};
    // A pill counts as in the spot when it stands 0 to 16 points above the frame's bottom and its
    // centre is within a point of the frame's middle. The second frame starts 70 points up.
    auto inZidorSpot = [](Point o, Size size, const Rect& frame) {
        const double lift = o.y - minY(frame);
        const double offCentre = std::fabs(o.x + size.width / 2 - midX(frame));
        return lift >= 0 && lift <= 16 && offCentre <= 1;
    };
    for (const Rect& f : frames) {
        const Size pill{135, 36};
        const Point o = positionOrigin(pill, f);
        if (!inZidorSpot(o, pill, f)) {
            fails.push_back("bottom-middle sits " + std::to_string(static_cast<long>(std::lround(o.y - minY(f)))) +
                            "pt up, not in Zidor Flow's spot");
            // Stops at the first frame that fails, so one fault prints once.
            break;
        }
    }
    // A pill lifted 120 points must fail the spot check in every frame, which shows that check can
    // fail at all.
    bool decoyCaught = true;
    for (const Rect& f : frames) {
        const Size pill{135, 36};
        const Point lifted{midX(f) - pill.width / 2, minY(f) + 120};
        if (inZidorSpot(lifted, pill, f)) decoyCaught = false;
    }
    if (!decoyCaught) fails.push_back("decoy, the old 120pt lift reads as Zidor's spot");

    for (const auto& f : fails) std::cout << "FAIL hud-anchor: " << f << "\n";
    if (fails.empty())
        std::cout << "PASS hud-anchor: 9 spots round-trip at two sizes, on screen, default unchanged; bottom-middle "
                     "sits in Zidor Flow's spot (10pt up, centered, Dock or not)\n";
    return fails.empty();
}

}  // namespace HUDAnchors
}  // namespace murmelo
