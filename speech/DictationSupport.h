#pragma once
// Static helpers around the engines: the too-quiet judgement, plain one-line error messages and the
// microphone permission checks.
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace murmelo::DictationSupport {

// ---- too quiet ----
inline constexpr float tooQuietRMS = 0.05f;  // the fixed floor while a microphone's usual level is unlearned
inline constexpr float quietGapDB = 12.0f;   // dB under the learned usual level from which a take is too quiet
bool tooQuiet(float signal, const std::optional<std::string>& mic);
std::optional<float> underUsual(float signal, const std::optional<std::string>& mic);
bool tooQuietSelftest();

// ---- plain errors ----
// The engines' own errors give their message; any other gives `fallback`, its raw domain, code and
// description going only to the log.
std::string plain(const std::exception& error, const std::string& fallback);
std::string plain(std::exception_ptr error, const std::string& fallback);
bool looksRaw(const std::string& text);
bool plainSelftest();

// ---- microphone ----
// Opens the wizard on "microphone" when the person was never asked; true only when authorized.
bool microphoneOrWizard();
// Authorized: true at once. Otherwise the system's request (a prompt only if never asked) and its answer.
bool requestMicrophone();

}  // namespace murmelo::DictationSupport
