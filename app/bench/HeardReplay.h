#pragma once
// "--heard-replay ROWS WAVDIR TEXTS [max]": replays recorded takes at the pace of speech so the early
// hearing takes its readings as it would live, then times the second hearing at key-up with the hint
// ranked from the early reading against a plain second hearing whose hint comes from the live text
// alone. Writes nothing; leaves the accuracy helper running.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::HeardReplay {

inline constexpr int defaultMax = 8;
inline constexpr double settleSeconds = 900;
inline constexpr double hearingSeconds = 10;
inline constexpr size_t leastSamples = 16000;  // a take must be longer than one second
inline constexpr double slice = 0.05;           // the main loop's turn while the take is "spoken"

// The upper middle element of the sorted list; 0 for an empty one.
double med(std::vector<double> seconds);

// The hint the key-up hearing gets: ranked from the early reading joined with the live text when that
// gives a non-empty hint ("whisper"), else from the live text alone ("apple").
struct ChosenHint {
    std::string hint;
    std::string source;
};
struct EarlyReading {
    std::string text;
    size_t covered = 0;
};
ChosenHint chooseHint(const std::vector<std::string>& vocabulary, const std::string& apple,
                      const std::optional<EarlyReading>& early, size_t total);

// The verb; `position` is where "--heard-replay" stands (the three paths follow it).
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::HeardReplay
