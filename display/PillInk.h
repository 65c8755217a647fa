#pragma once
// The pill's colours: the fixed inks (edge, sheen, glow, the midnight gradient), the chosen gradient
// resolved from the settings and cached until refresh(), and the rule that deepens a custom colour
// until white text on it reaches 7:1. Colours are sRGB. Main thread only.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Brand.h"

namespace murmelo {

// The rules the self-test can swap for broken ones, to prove its checks catch them.
struct InkRules {
    size_t hexDigits = 6;      // digits a colour text must have
    double deepenStep = 0.08;  // black mixed in per deepening step
    int maxSteps = 40;
    bool againstWhite = true;  // false measures the contrast of black instead (an inert check)
};

class PillInk {
public:
    static constexpr const char* calvaneNavy = "#1F2753";
    static constexpr const char* deepNavy = "#131A38";
    static constexpr const char* graphite = "#2A2B2E";
    static constexpr double minimumContrast = 7;

    static BrandColor midnightTop() { return {0.106, 0.133, 0.208, 0.97}; }
    static BrandColor midnightBottom() { return {0.047, 0.063, 0.110, 0.97}; }
    static BrandColor edge() { return {1, 1, 1, 0.2}; }
    static BrandColor sheen() { return {1, 1, 1, 0.07}; }
    // The status menu's dark accent: the glow under the bars and the undo line on the pill.
    static BrandColor glow() { return {0.404, 0.702, 1.0, 1}; }

    // "#RRGGBB" or "RRGGBB", spaces and tabs around it allowed, upper or lower case; anything else: none.
    static std::optional<BrandColor> color(std::string_view hex, const InkRules& rules = {});
    // "#RRGGBB" in upper-case digits.
    static std::string hex(const BrandColor& c);
    static double luminance(const BrandColor& c);
    static double contrastWithWhite(const BrandColor& c, const InkRules& rules = {});
    // The colour deepened with black, step by step, until white on it reaches 7:1 (at most 40 steps).
    static BrandColor readable(const BrandColor& c, const InkRules& rules = {});
    // The colour mixed with `fraction` of black (alpha mixes toward 1 the same way).
    static BrandColor mixedWithBlack(const BrandColor& c, double fraction);

    // The chosen gradient (top, bottom) from the two settings.
    static std::pair<BrandColor, BrandColor> resolve();
    // The cached pair, resolved on first use.
    static BrandColor top();
    static BrandColor bottom();
    static std::pair<BrandColor, BrandColor> stops();
    static void refresh();

    // The settings store and the microphone chip ask the display for its ink through these hooks.
    static void installHooks();

    // "pill-color": prints one PASS line, or one FAIL line per failed check.
    static bool selftest(const InkRules& rules = {});
};

}  // namespace murmelo
