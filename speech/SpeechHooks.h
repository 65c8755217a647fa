#pragma once
// Calls from the speech engines up to areas above them, set by the application at launch (tests set
// and observe them). Unset hooks do nothing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::SpeechHooks {

// The permission wizard's openForUndecided(_:) with a permission id ("microphone", "speech-recognition").
inline std::function<void(const std::optional<std::string>& permission)> openWizardForUndecided;
// The recording display's level feed, VoiceFeed.shared.push(_:now:): readings 0 to 1 and the time on
// the monotonic clock (platform::Clock::monotonic) the display's feed keeps.
inline std::function<void(const std::vector<float>& readings, double now)> pushLevels;

inline void openWizard(const std::string& permission) {
    if (openWizardForUndecided) openWizardForUndecided(permission);
}

}  // namespace murmelo::SpeechHooks
