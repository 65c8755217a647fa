/*
 * Computes WCAG relative luminance and contrast ratios, and picks a label colour for a fill.
 * `label` resolves the fill, tries white, then the colours from `labelCandidates` in order;
 * `achieved` runs `label` again on the resolved fill to measure the ratio it gets. The only shared
 * state is the function held by `labelCandidates`, which a test may replace.
 */
#include "reconnect/QMReconnectContrast.h"

#include <algorithm>
#include <cmath>

namespace murmelo::QMReconnectContrast {

using platform::Color;

Color ink() { return Color::sRGB(0.11, 0.10, 0.09); }

const std::vector<std::pair<bool, double>>& grounds() {
    static const std::vector<std::pair<bool, double>> list = {{false, 0.98}, {false, 0.925}, {true, 0.16}};
    return list;
}

double secondaryWhite(bool dark) { return dark ? 0.62 : 0.40; }

namespace {
// The sRGB transfer curve: up to 0.04045 a channel is linear, above it a 2.4 power; 0.5 gives
// about 0.214.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

std::optional<double> luminance(const Color& colour) {
    const auto srgb = colour.usingSRGB();
    if (!srgb) return std::nullopt;
    const auto c = srgb->srgb(false);
    if (!c) return std::nullopt;
    // Alpha is not read, so a translucent fill is measured as if it were opaque.
    return 0.2126 * linear(c->r) + 0.7152 * linear(c->g) + 0.0722 * linear(c->b);
}

double ratio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

Color resolved(const Color& colour, std::optional<bool> dark) {
    if (dark) {
        if (const auto c = colour.srgb(*dark)) return Color::sRGB(c->r, c->g, c->b, c->a);
        return colour;
    }
    if (auto c = colour.usingSRGB()) return *c;
    return colour;
}

std::function<std::vector<Color>()>& labelCandidates() {
    // Starts as the standard list; a replacement changes every later `label` call until it is put
    // back.
    static std::function<std::vector<Color>()> candidates = standardLabelCandidates;
    return candidates;
}

std::vector<Color> standardLabelCandidates() { return {ink(), Color::white(0)}; }

Color label(const Color& fill, std::optional<bool> dark) {
    const Color white = Color::white(1);
    const auto l = luminance(resolved(fill, dark));
    const auto inkL = luminance(ink());
    if (!l || !inkL) return white;
    // White is tried before any candidate, so a replaced candidate list cannot displace white on a
    // fill white already suits.
    if (ratio(1, *l) >= minimumRatio) return white;
    const auto candidates = labelCandidates()();
    for (const auto& candidate : candidates) {
        const auto cl = luminance(candidate);
        if (cl && ratio(*cl, *l) >= minimumRatio) return candidate;
    }
    // The last resort holds even when it falls short: of black and white, the better never drops
    // under about 4.58, so no grey gets here.
    return candidates.empty() ? Color::white(0) : candidates.back();
}

double achieved(const Color& fill, std::optional<bool> dark) {
    const Color concrete = resolved(fill, dark);
    const auto l = luminance(concrete);
    // `label` gets the already resolved colour, so it measures the same variant the fill's
    // luminance came from.
    const auto labelL = luminance(label(concrete));
    if (!l || !labelL) return 0;
    return ratio(*l, *labelL);
}

}  // namespace murmelo::QMReconnectContrast
