#pragma once
// The filled capsule of the update card's "Update Now" and the settings pane's update button. The
// label is white, so the fill is darkened toward black, only as far as needed, until white text on it
// reaches 4.6:1. What the button shows (texts, sizes, colours, states) lives here without Qt; the
// Qt button draws it.
#include "platform/Color.h"

#include <optional>
#include <string>

namespace murmelo {

struct QMUpdatePrimaryButtonStyle {
    static constexpr double fontSize = 13;       // semibold
    static constexpr double paddingX = 18;       // left and right
    static constexpr double paddingY = 7;        // above and below
    static constexpr double pressedOpacity = 0.8;
    static constexpr double minimumContrast = 4.6;
    static constexpr double step = 0.04;         // of the way toward black per blend
    static constexpr int maxSteps = 40;

    platform::Color fill;

    // The fill whose sRGB form carries white text at 4.6:1 or better: its sRGB form when that already
    // holds, else blended 0.04 toward black, each step from the last result, at most 40 steps. A fill
    // with no sRGB form comes back unchanged; a blend that fails ends the darkening there.
    // `evaluations`, when given, receives how many times the luminance was measured (at most 41).
    static platform::Color legible(const platform::Color& fill, int* evaluations = nullptr);
    // The contrast of white text on `colour` (0.03928 rule): 1.05 / (L + 0.05).
    static double whiteContrast(const platform::SRGB& colour);

    // What one button shows in one state.
    struct Look {
        std::string label;
        double fontSize;
        bool semibold;
        platform::Color text;   // white
        double paddingX, paddingY;
        platform::Color capsule;  // legible(fill)
        double capsuleOpacity;    // 0.8 pressed, 1 released
    };
    Look look(const std::string& label, bool pressed) const;
};

}  // namespace murmelo
