#pragma once
// The app's colour palette (six roles, light and dark), the contrast self-test that proves every text
// role readable on its background, and the brand handed to the permission wizard.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/QMWizardBrand.h"

namespace murmelo {

// An opaque sRGB colour, components 0...1.
struct BrandColor {
    double r = 0, g = 0, b = 0, a = 1;
    static BrandColor white(double w) { return {w, w, w, 1}; }
    BrandColor withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool operator==(const BrandColor&) const = default;
};

namespace Brand {

BrandColor accent(bool dark);
BrandColor ink(bool dark);
BrandColor inkMuted(bool dark);
BrandColor ground(bool dark);
BrandColor onAccent(bool dark);
BrandColor line(bool dark);

// The wizard kit's brand: the roles above plus the "waveform" symbol as the mark.
const QMWizardBrand& wizard();

// WCAG 2.0 relative luminance and contrast ratio.
double luminance(const BrandColor& c);
double contrast(const BrandColor& a, const BrandColor& b);

// The roles the contrast check measures, replaceable so a changed palette can be checked.
struct Palette {
    std::function<BrandColor(bool)> ink, inkMuted, accent, ground, onAccent;
    static Palette current();
};

// Prints the eight pair lines and the negative control; true only when every pair reaches 4.5
// and the decoy stays below it.
bool contrastCheck(const Palette& palette, std::ostream& out);
bool selftest();

}  // namespace Brand
}  // namespace murmelo
