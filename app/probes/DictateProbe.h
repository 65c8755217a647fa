#pragma once
// "--dictate [seconds] [--general] [--save <file>]": one dictation from the microphone to standard
// output, without the app: the live words as they come, then the timings, the signal level, the raw
// text and the text as it would be delivered.
#include <iosfwd>
#include <string>
#include <vector>

namespace murmelo::DictateProbe {

inline constexpr double defaultSeconds = 5.0;
inline constexpr const char* tooQuietLine = "would say: Too quiet to hear. Move closer, or raise input volume.";
inline constexpr const char* notCaughtLine = "would say: Didn't catch that.";

// The listening time: the argument after the verb as a decimal number; the default when it is missing,
// not a number, or not finite (an endless wait would never print a result).
double seconds(const std::vector<std::string>& arguments, size_t position);

// `arguments` and `position` as the verb table gives them. Status 0 when text was heard, 1 otherwise.
int run(const std::vector<std::string>& arguments, size_t position, std::ostream& out);

}  // namespace murmelo::DictateProbe
