#pragma once
// The hearing server's race against this Mac's own words at key-up.
#include <string>

namespace murmelo {

class StudioFirst {
public:
    // Takes up to this long (seconds of audio) go to the faster "whisper" hearer, longer ones to
    // "nemotron".
    static constexpr double whisperUpTo = 45;
    static constexpr const char* nemotron = "nemotron";
    static constexpr const char* whisper = "whisper";
    static std::string hearer(double audioSeconds);
};

}  // namespace murmelo
