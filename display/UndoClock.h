#pragma once
// The undo countdown after a cancelled dictation: it runs out unless the pointer holds it. A pointer
// that came to the notice holds it; one that was already resting there when the notice appeared does
// not, until it moves more than 3 points.
#include <optional>

#include "display/Geometry.h"

namespace murmelo {

// The hold rule's measures; the self-test swaps in broken ones to prove it catches them.
struct UndoRules {
    double parkRadius = 3;          // a parked pointer that stays within this does not hold
    bool ignoreParked = true;       // false: a parked pointer holds at once (the old rule)
    size_t feedCap = 8;             // levels the feed keeps waiting
};

struct UndoClock {
    double total = 0;
    double used = 0;
    bool held = false;
    std::optional<Point> parked;
    bool begun = false;
    bool engaged = false;

    explicit UndoClock(double total) : total(total) {}

    // Summed ticks carry rounding (360 ticks of 1/60 s add up to a hair under 6 s): the clock is done
    // once what is left is under this, so it runs out on its last tick, never one late.
    static constexpr double tolerance = 1e-6;

    void advance(double dt, bool held);
    double fraction() const;
    bool done() const;
    // Whether the pointer (screen location) holds the clock, given the notice's frame.
    bool reading(Point pointer, const Rect& notice, const UndoRules& rules = {});

    // "undo-clock": the countdown, the hold rule, the level feed and the bars.
    static bool selftest(const UndoRules& rules = {});

    // Old rules the self-test's decoys swap in (tests only).
    struct Faults {
        bool exactCompare = false;  // done only when the summed seconds reach the total exactly
    };
    static Faults& faults();
};

}  // namespace murmelo
