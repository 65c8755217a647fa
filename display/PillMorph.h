#pragma once
// How the pill moves between shapes: a glide (cubic ease-out) or a bloom (a damped spring with a small
// overshoot), the fades of its words, undo line and buttons during a move, and the panel's opening and
// closing. Every value is a pure function of the seconds since the move began.
#include <utility>

#include "display/Geometry.h"

namespace murmelo {

// The spring and closing constants; the self-test swaps in broken ones to prove it catches them.
struct MorphRules {
    double damping = 18;         // the bloom spring's decay per second
    double frequency = 14;       // the bloom spring's angular frequency
    double closeHeight = 5;      // the line a closing pill shrinks into
    double closeFadeFrom = 0.55; // share of the closing time before the fade begins
};

struct PillMorph {
    enum class Feel { bloom, glide };
    static double duration(Feel f) { return f == Feel::bloom ? 0.34 : 0.2; }
    static constexpr double openDuration = 0.14;
    static constexpr double closeDuration = 0.16;

    Rect from, to;
    Feel feel = Feel::glide;

    PillMorph(Rect from, Rect to, Feel feel) : from(from), to(to), feel(feel) {}

    double progress(double t, const MorphRules& rules = {}) const;
    Rect frame(double t, const MorphRules& rules = {}) const;

    static double wordsAlpha(double t);
    static double undoAlpha(double t);
    static double buttonsAlpha(double t);
    // The panel opening: (frame, alpha) `t` seconds after it began.
    static std::pair<Rect, double> open(const Rect& pill, double t);
    // The panel closing, sinking toward the pill's bottom edge or its middle.
    static std::pair<Rect, double> close(const Rect& pill, double t, bool towardBottom, const MorphRules& rules = {});
    // Whether the display may animate at all (not under the system's reduce-motion setting).
    static bool allowed();

    // "pill-morph": prints one PASS line, or one FAIL line with the reasons.
    static bool selftest(const MorphRules& rules = {});
};

}  // namespace murmelo
