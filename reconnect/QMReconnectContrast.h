#pragma once
// Readable text for the reconnect window: the label colour drawn on a coloured button and the greys
// of secondary text, each at a contrast of 4.5:1 or better (WCAG 2 relative luminance and ratio).
// Pure functions; no state but the label rule's seam.
#include "platform/Color.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace murmelo::QMReconnectContrast {

inline constexpr double minimumRatio = 4.5;

// The warm dark text colour: sRGB 0.11, 0.10, 0.09, opaque.
platform::Color ink();
// The backgrounds secondary text must read on, as (dark, white level), in this order: the light
// ground of offscreen renders (false, 0.98), the light window (false, 0.925), the dark window (true, 0.16).
const std::vector<std::pair<bool, double>>& grounds();
// The grey level of secondary text: 0.62 in dark, 0.40 in light.
double secondaryWhite(bool dark);

// Relative luminance 0...1 in the appearance in force; none when the colour has no sRGB form.
std::optional<double> luminance(const platform::Color& colour);
// (larger + 0.05) / (smaller + 0.05).
double ratio(double a, double b);
// The concrete sRGB colour: the variant of the given appearance (true: dark), or of the appearance
// in force when none is given; the colour unchanged when it has no sRGB form.
platform::Color resolved(const platform::Color& colour, std::optional<bool> dark = std::nullopt);
// The text colour for a fill: white when it reaches 4.5:1, else the ink when it does, else black;
// white when the fill's or the ink's luminance cannot be read.
platform::Color label(const platform::Color& fill, std::optional<bool> dark = std::nullopt);
// The ratio `label` attains on the fill; 0 when a luminance cannot be read.
double achieved(const platform::Color& fill, std::optional<bool> dark = std::nullopt);

// The label rule's candidates in the order they are tried after white: the ink, then black. A
// self-test decoy swaps another order in to show the checks catch it.
std::function<std::vector<platform::Color>()>& labelCandidates();
std::vector<platform::Color> standardLabelCandidates();

}  // namespace murmelo::QMReconnectContrast
