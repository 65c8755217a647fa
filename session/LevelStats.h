#pragma once
// The microphone levels of the take in progress, for the 10th, 50th and 90th percentiles of its
// timing line. Main thread only. Emptied at every key-down and when a take is discarded, so the
// percentiles of a line describe that line's own take.
#include <optional>
#include <vector>

namespace murmelo {

class LevelStats {
public:
    static constexpr size_t cap = 20'000;
    struct Percentiles {
        double p10 = 0, p50 = 0, p90 = 0;
    };

    // Keeps one level report; dropped once `cap` values are held.
    static void add(float level);
    // The percentiles of what is held (nothing under 5 values); empties the list either way.
    static std::optional<Percentiles> take();
    // Forgets every held value (key-down, a discarded take).
    static void clear();
    static size_t count();
};

}  // namespace murmelo
