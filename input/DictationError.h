#pragma once
// The dictation engine's error type. It sits beside the capture so that the microphone watch can tell
// microphone faults from permission, model and speech errors without reaching up into the engines.
#include <optional>
#include <stdexcept>
#include <string>

namespace murmelo {

class DictationError : public std::runtime_error {
public:
    enum class Case {
        localeUnavailable,    // with a message
        onDeviceUnavailable,  // with a message
        needsMacOS26,         // with a message
        noCompatibleFormat,
        noConverter,
        micDenied,
        micUnavailable,
        speechDenied,
    };
    explicit DictationError(Case c, std::string message = {})
        : std::runtime_error(message.empty() ? std::string("dictation error") : message), case_(c),
          message_(std::move(message)) {}
    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }

private:
    Case case_;
    std::string message_;
};

}  // namespace murmelo
