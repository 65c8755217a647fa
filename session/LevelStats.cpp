#include "session/LevelStats.h"

#include <algorithm>
#include <cmath>

namespace murmelo {
namespace {
std::vector<float>& samples() {
    static std::vector<float> held;
    return held;
}
}  // namespace

void LevelStats::add(float level) {
    // A NaN would break the sort's ordering; it says nothing about the level anyway.
    if (std::isnan(level)) return;
    auto& held = samples();
    if (held.size() < cap) held.push_back(level);
}

std::optional<LevelStats::Percentiles> LevelStats::take() {
    auto& held = samples();
    const size_t n = held.size();
    if (n < 5) {
        held.clear();
        return std::nullopt;
    }
    std::vector<float> sorted(held);
    std::sort(sorted.begin(), sorted.end());
    held.clear();  // keeps its storage for the next take
    Percentiles p;
    p.p10 = sorted[n / 10];
    p.p50 = sorted[n / 2];
    p.p90 = sorted[std::min(9 * n / 10, n - 1)];
    return p;
}

void LevelStats::clear() { samples().clear(); }

size_t LevelStats::count() { return samples().size(); }

}  // namespace murmelo
