/*
 * Supplies the red used for removed words and lists the contrast ratio of each text colour on the
 * what-changed card, light appearance first, then dark. ratio applies the WCAG 2 formula to
 * PresenceContrast luminances; for example, luminances 1.0 and 0.0 give 1.05 / 0.05 = 21.
 */
#include "polishview/PolishInk.h"

#include <algorithm>

#include "core/PresenceContrast.h"

namespace murmelo::PolishInk {

BrandColor removed(bool dark) { return dark ? BrandColor{1.0, 0.62, 0.60, 1} : BrandColor{0.66, 0.09, 0.11, 1}; }

double ratio(const BrandColor& a, const BrandColor& b) {
    const double la = PresenceContrast::luminance(a.r, a.g, a.b), lb = PresenceContrast::luminance(b.r, b.g, b.b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::pair<std::string, double>> pairs() {
    std::vector<std::pair<std::string, double>> out;
    for (bool dark : {false, true}) {
        const std::string look = dark ? "dark" : "light";
        const BrandColor ground = Brand::ground(dark);
        out.emplace_back(look + " words", ratio(Brand::ink(dark), ground));
        out.emplace_back(look + " removed", ratio(removed(dark), ground));
        out.emplace_back(look + " added", ratio(Brand::accent(dark), ground));
        out.emplace_back(look + " heading", ratio(Brand::inkMuted(dark), ground));
        // Keep is the one pair measured against the accent colour instead of the ground.
        out.emplace_back(look + " Keep", ratio(Brand::onAccent(dark), Brand::accent(dark)));
        out.emplace_back(look + " Use what I said", ratio(Brand::ink(dark), ground));
    }
    return out;
}

}  // namespace murmelo::PolishInk
