/*
 * Measures the contrast of white text on a colour with the 0.03928 luminance rule, and darkens a
 * fill toward black in small steps until that contrast reaches the minimum; `look` packs the fixed
 * sizes, white text and the darkened fill for one state.
 */
#include "update/QMUpdatePrimaryButtonStyle.h"

#include <cmath>

namespace murmelo {

namespace {
// Turns one sRGB channel into linear light.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

double QMUpdatePrimaryButtonStyle::whiteContrast(const platform::SRGB& c) {
    const double l = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    // White's luminance is 1, so the ratio is (1 + 0.05) / (L + 0.05): a fill with L = 0.2 gives
    // 4.2, below 4.6, and gets darkened.
    return 1.05 / (l + 0.05);
}

platform::Color QMUpdatePrimaryButtonStyle::legible(const platform::Color& fill, int* evaluations) {
    int measured = 0;
    auto current = fill.usingSRGB();
    if (!current) {
        if (evaluations) *evaluations = 0;
        return fill;
    }
    const platform::Color black = platform::Color::white(0);
    // Each pass measures first, so the undarkened fill counts as one evaluation. The loop stops
    // once contrast suffices or after 40 blends, which is 41 measurements.
    for (int steps = 0;;) {
        const auto rgb = current->srgb(false);
        ++measured;
        if (whiteContrast(*rgb) >= minimumContrast || steps > maxSteps - 1) break;
        auto blended = current->blended(step, black);
        if (!blended) break;
        auto converted = blended->usingSRGB();
        if (!converted) break;
        current = converted;
        ++steps;
    }
    if (evaluations) *evaluations = measured;
    return *current;
}

QMUpdatePrimaryButtonStyle::Look QMUpdatePrimaryButtonStyle::look(const std::string& label, bool pressed) const {
    // `legible` runs again on every call, so a change to `fill` shows up at the next look.
    return {label,    fontSize, true, platform::Color::white(1), paddingX, paddingY, legible(fill),
            pressed ? pressedOpacity : 1.0};
}

}  // namespace murmelo
