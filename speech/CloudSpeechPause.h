#pragma once
// After the provider refuses the key itself (auth, quota), the own-key cloud rests for six hours for
// that key only, recorded by fingerprint in "~/.murmelo/cloud-speech-paused.json".
#include "speech/CloudSpeechFailure.h"

#include <optional>
#include <string>

namespace murmelo::CloudSpeech {

struct Pause {
    std::string reason;  // the failure's raw text
    double at = 0;       // seconds since 1970 in memory; the file holds seconds since 2001
    std::string key;     // the key's fingerprint, never the key
    bool operator==(const Pause&) const = default;
};

std::string pauseURL();
inline constexpr double pauseLength = 21600;
inline constexpr const char* pauseChanged = "murmelo.cloudPauseChanged";
// Seconds from 1970 to the platform's reference date, 1 January 2001.
inline constexpr double referenceDateOffset = 978'307'200;

// Writes a pause for `key` when it is the saved key; records "refine.cloud.paused"; announces.
void pause(Failure failure, const std::string& key, double now);
// The pause in force for the saved key at `now`, or nothing.
std::optional<Pause> currentPause(double now);
bool isActive(const std::optional<Pause>& pause, const std::string& keyFingerprint, double now);
bool pauseApplies(const std::string& requestKey, const std::string& savedKey);
// Removes any pause and announces it.
void resume();

}  // namespace murmelo::CloudSpeech
