/*
 * Measures WCAG 2 contrast and moves an accent toward a high-contrast target until it clears a
 * minimum against the helper's ground. luminance linearises each sRGB channel and weights it,
 * ratio compares two luminances, and legibleNS alternates a ratio test with a blend whose size
 * comes from the replaceable blendFraction rule.
 */
#include "draghelper/QMDragHelperContrast.h"

#include <algorithm>
#include <cmath>

namespace murmelo::QMDragHelperContrast {

namespace {
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

platform::Color ground(bool dark) {
    return dark ? platform::Color::sRGB(0.118, 0.118, 0.125) : platform::Color::sRGB(0.973, 0.973, 0.976);
}

double luminance(const platform::Color& colour, bool dark) {
    const auto c = colour.srgb(dark);
    if (!c) return 0;
    return 0.2126 * linear(c->r) + 0.7152 * linear(c->g) + 0.0722 * linear(c->b);
}

double ratio(const platform::Color& a, const platform::Color& b, bool dark) {
    const double la = luminance(a, dark), lb = luminance(b, dark);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double standardBlendFraction(int k) {
    // Only the 13th blend asks for more than all of the target (1.04); it is held at the target.
    return std::min(1.0, k * blendStep);
}

// A function-local static created once on first call; assigning through the returned reference
// changes the rule for every later legibleNS call.
std::function<double(int)>& blendFraction() {
    static std::function<double(int)> f = standardBlendFraction;
    return f;
}

platform::Color legibleNS(const platform::Color& colour, bool dark, double minimum) {
    const platform::Color base = ground(dark);
    const platform::Color target = dark ? platform::Color::white(1) : platform::Color::white(0.09);
    platform::Color current = colour;
    // Works on the sRGB form when there is one, so the result comes back in sRGB; a colour without
    // one is kept as given.
    if (const auto c = colour.srgb(dark)) current = platform::Color::sRGB(c->r, c->g, c->b, c->a);
    // k = 0 tests the input before any blend, so an already legible colour is returned untouched;
    // each blend starts from the previous result, and after the thirteenth the colour is returned
    // whether or not it passes.
    for (int k = 0;;) {
        if (ratio(current, base, dark) >= minimum || k == maxBlends) return current;
        ++k;
        if (auto next = current.blended(blendFraction()(k), target)) current = *next;
    }
}

platform::Color legible(const platform::Color& colour, bool dark) { return legibleNS(colour, dark, minimumRatio); }

}  // namespace murmelo::QMDragHelperContrast
