/*
 * Turns the hold key and trigger mode into the text the person reads and into the key codes and
 * flag bits the hotkey monitor tests. Every switch ends with a fallback, so a value outside the
 * enumerations yields an empty string, the right Option set or false.
 */
#include "input/HoldKey.h"

namespace murmelo {

std::string title(HoldKey key) {
    switch (key) {
        case HoldKey::rightOption: return "Right Option (\u2325)";
        case HoldKey::rightCommand: return "Right Command (\u2318)";
        case HoldKey::fn: return "Fn / Globe (\U0001F310)";
        case HoldKey::rightCommandOption: return "Right Command + Right Option (\u2318\u2325)";
    }
    return {};
}

// The sets are built once and returned by reference, so a caller may keep them. The two-key choice
// answers to both codes, because a change of either key can complete or break the chord.
const std::set<uint16_t>& keyCodes(HoldKey key) {
    static const std::set<uint16_t> option{61}, command{54}, fn{63}, both{54, 61};
    switch (key) {
        case HoldKey::rightOption: return option;
        case HoldKey::rightCommand: return command;
        case HoldKey::fn: return fn;
        case HoldKey::rightCommandOption: return both;
    }
    return option;
}

bool isDown(HoldKey key, uint64_t flags) {
    using namespace HoldKeyBits;
    switch (key) {
        // The single keys read side-independent masks, so either side's key sets the bit; the
        // monitor reaches this test only for events whose key code is in keyCodes.
        case HoldKey::rightOption: return (flags & optionMask) != 0;
        case HoldKey::rightCommand: return (flags & commandMask) != 0;
        case HoldKey::fn: return (flags & secondaryFnMask) != 0;
        case HoldKey::rightCommandOption:
            // Both physical right-hand keys, whatever the side-independent masks say.
            return (flags & rightCommandBit) != 0 && (flags & rightOptionBit) != 0;
    }
    return false;
}

std::string title(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::hold: return "Hold to talk";
        case TriggerMode::autoMode: return "Tap to keep going, hold to talk";
        case TriggerMode::toggle: return "Press to start and stop";
    }
    return {};
}

std::string detail(TriggerMode mode) {
    switch (mode) {
        case TriggerMode::hold:
            return "Hold the key down while you speak and let go when you are done. The fastest path for a short "
                   "sentence, and the default.";
        case TriggerMode::autoMode:
            return "Both, decided by how long you held it. A quick tap starts listening and keeps going until you "
                   "press again; holding it works exactly as it always has. This is how Zidor Flow's own key behaves, "
                   "and it costs nothing in speed.";
        case TriggerMode::toggle:
            return "One press starts listening and the next press stops it, however long you held the key. Nothing "
                   "to hold, so a long prompt costs the same as a short one.";
    }
    return {};
}

// Puts the mode's verb around the key's title, e.g. toggle with the right Option key gives "Press
// Right Option (⌥), speak, press it again".
std::string instruction(TriggerMode mode, HoldKey key) {
    switch (mode) {
        case TriggerMode::hold: return "Hold " + title(key) + " and speak";
        case TriggerMode::autoMode: return "Tap " + title(key) + " and speak, or hold it";
        case TriggerMode::toggle: return "Press " + title(key) + ", speak, press it again";
    }
    return {};
}

}  // namespace murmelo
