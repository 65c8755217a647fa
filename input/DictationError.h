#pragma once
// The dictation engine's error type. It sits beside the capture so that the microphone watch can tell
// microphone faults from permission, model and speech errors without reaching up into the engines.
// Each case carries its own plain sentence with the fix; three carry a value (a locale's BCP 47
// identifier or a feature's name) that the sentence names.
#include <stdexcept>
#include <string>

namespace murmelo {

class DictationError : public std::runtime_error {
public:
    enum class Case {
        localeUnavailable,    // value: the locale identifier
        onDeviceUnavailable,  // value: the locale identifier
        needsMacOS26,         // value: the feature name
        noCompatibleFormat,
        noConverter,
        micDenied,
        micUnavailable,
        speechDenied,
    };
    explicit DictationError(Case c, std::string value = {})
        : std::runtime_error(messageFor(c, value)), case_(c), value_(std::move(value)) {}
    Case errorCase() const { return case_; }
    const std::string& value() const { return value_; }
    // The error description: the sentence the person sees.
    std::string message() const { return what(); }
    // The case as the value prints, e.g. "micDenied" or "localeUnavailable(\"en-US\")".
    std::string caseText() const;

    static DictationError localeUnavailable(std::string id) { return DictationError(Case::localeUnavailable, std::move(id)); }
    static DictationError onDeviceUnavailable(std::string id) { return DictationError(Case::onDeviceUnavailable, std::move(id)); }
    static DictationError needsMacOS26(std::string feature) { return DictationError(Case::needsMacOS26, std::move(feature)); }

    static std::string messageFor(Case c, const std::string& value) {
        switch (c) {
            case Case::localeUnavailable: return "Speech model for " + value + " is not available.";
            case Case::onDeviceUnavailable:
                return "The on-device speech model for " + value +
                       " is not installed. Turn on Dictation in System Settings, Keyboard, and let its language finish "
                       "downloading.";
            case Case::needsMacOS26: return value + " runs on the speech model that arrives with macOS 26.";
            case Case::noCompatibleFormat: return "The on-device speech model is not ready to listen. Try again in a moment.";
            case Case::noConverter: return "Murmelo could not read this microphone's audio. Pick another microphone.";
            case Case::micDenied:
                return "Microphone access is off. Open System Settings, then Privacy & Security, then Microphone, and "
                       "turn on Murmelo.";
            case Case::micUnavailable:
                return "Your mic is connected but sending no audio. Pick another mic, or reconnect this one.";
            case Case::speechDenied:
                return "Speech Recognition is off. Open System Settings, then Privacy & Security, then Speech "
                       "Recognition, and turn on Murmelo.";
        }
        return "dictation error";
    }

private:
    Case case_;
    std::string value_;
};

inline std::string DictationError::caseText() const {
    switch (case_) {
        case Case::localeUnavailable: return "localeUnavailable(\"" + value_ + "\")";
        case Case::onDeviceUnavailable: return "onDeviceUnavailable(\"" + value_ + "\")";
        case Case::needsMacOS26: return "needsMacOS26(\"" + value_ + "\")";
        case Case::noCompatibleFormat: return "noCompatibleFormat";
        case Case::noConverter: return "noConverter";
        case Case::micDenied: return "micDenied";
        case Case::micUnavailable: return "micUnavailable";
        case Case::speechDenied: return "speechDenied";
    }
    return "unknown";
}

}  // namespace murmelo
