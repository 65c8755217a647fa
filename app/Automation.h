#pragma once
// URL commands: other programs on this Mac start and stop dictations, and move Option-Shift-W, by
// opening "murmelo://" links that carry the per-Mac key from an owner-only file. This reads a link into
// a command (or refuses it), keeps that key file, and presses Return after a dictation that a keyed
// stop link asked to end with one. Main thread only; the application delegate carries commands out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murmelo::Automation {

struct Command {
    enum class Kind { start, optionShiftW, stop };
    Kind kind = Kind::stop;
    std::optional<std::string> source;  // start: the sanitised tag, none when empty
    bool silent = false;                // start: nothing is shown while it records
    bool murmelo = false;               // optionShiftW: this app is to own the shortcut

    static Command start(std::optional<std::string> source, bool silent) {
        return {Kind::start, std::move(source), silent, false};
    }
    static Command optionShiftW(bool murmelo) { return {Kind::optionShiftW, std::nullopt, false, murmelo}; }
    static Command stop() { return {}; }
    bool operator==(const Command&) const = default;
    std::string description() const;
};

inline constexpr const char* keyRelativePath = "Murmelo/automation-key";
inline constexpr size_t keyLength = 64;
inline constexpr double returnWindow = 30;   // seconds from the arm within which Return is still pressed
inline constexpr double returnDelay = 0.25;  // after the delivery
inline constexpr size_t sourceLimit = 40;    // characters of a source tag
inline constexpr uint16_t returnKeyCode = 36;

// ~/Library/Application Support/Murmelo/automation-key
std::string keyFile();
// The key, creating or replacing the file when it holds no 64-character text; none when no key could
// be drawn or written.
std::optional<std::string> ensureKey();

// The command a link asks for; none when it is refused (no expected key, or not exactly 64 characters,
// a wrong scheme, host or key, a missing owner).
std::optional<Command> command(std::string_view url, const std::optional<std::string>& key);
// Equality of the UTF-8 bytes, in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);
// The first "then" item says "return" in any case. The key is not looked at.
bool wantsReturn(std::string_view url);
// Letters and numbers of any script and "-", the first 40 characters kept.
std::string sanitisedSource(std::string_view text);

// ---- Return after a voice-ended dictation ----
void armReturn();
void disarmReturn();
std::optional<double> returnArmedAt();
// False when nothing is armed; else clears the arm and answers whether `now` is at most 30 s after it.
bool takeReturn(double now);
bool takeReturn();
// A finished dictation was delivered: Return 0.25 s later when the arm allows it.
void delivered();

// The twelve links, a missing key and the "then" reading; prints its FAIL lines and one PASS line.
bool selftest();

}  // namespace murmelo::Automation
