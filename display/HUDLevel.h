#pragma once
// The level-to-bar curve: turns a linear microphone level into a bar height from 0 to 1, learning the
// room's noise floor and the speaker's recent peak, so soft and loud speakers both fill the bars and a
// silent room stays flat. Values are decibels of the linear level, kept as 32-bit floats.
#include <chrono>
#include <optional>

namespace murmelo {

// The curve's constants; the self-test swaps in broken ones to prove its checks catch them.
struct LevelTuning {
    float minRange = 14;         // the peak never sits closer than this above the floor
    float quietest = -70;        // the floor never goes below this
    float margin = 3;            // the bar starts this far above the floor
    float headroom = 6;          // the bar is full this far below the peak
    float digitalSilence = -85;  // below this there is no signal
    float floorRise = 1.5;       // dB per second the floor climbs toward a louder room
    float peakFall = 3;          // dB per second the peak sinks
};

struct HUDLevel {
    using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

    static constexpr float minRange = 14, quietest = -70, margin = 3, headroom = 6, digitalSilence = -85;

    std::optional<float> floorDB;
    float peakDB = -70;
    std::optional<Date> last;
    LevelTuning tuning;

    HUDLevel() = default;
    HUDLevel(float floor, float peak) : floorDB(floor), peakDB(peak) {}

    // The bar height for `level`, `dt` seconds after the previous level; learns the floor and peak.
    double shown(float level, float dt);
    // The same, timed by dates: the first step is 0.05 s, later ones the seconds since the last date,
    // limited to 0 ... 0.5.
    double shown(float level, Date now);

    // "hud-level": prints one PASS line, or one FAIL line per failed check.
    static bool selftest(const LevelTuning& tuning = {});
};

}  // namespace murmelo
