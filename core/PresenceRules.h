/*
 * Maps the stored presence number to a choice, decides when a stored Dock choice is honoured, and
 * answers whether the app should run as a regular app and whether a reopen request counts. These
 * functions only name the stored keys and never read or write them.
 */
#pragma once
// The pure rules of the menu-bar or Dock presence.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace murmelo {

enum class PresenceChoice : int { menuBar = 0, dockOnly = 1 };

inline constexpr std::array<PresenceChoice, 2> kPresenceChoices = {PresenceChoice::menuBar, PresenceChoice::dockOnly};

inline int rawValue(PresenceChoice c) { return static_cast<int>(c); }
// Only 0 and 1 are known, so any other stored number gives nothing and the caller picks the
// default.
inline std::optional<PresenceChoice> presenceChoiceFromRaw(int64_t raw) {
    if (raw == 0) return PresenceChoice::menuBar;
    if (raw == 1) return PresenceChoice::dockOnly;
    return std::nullopt;
}
inline std::string title(PresenceChoice c) { return c == PresenceChoice::menuBar ? "Menu bar" : "Dock only"; }
inline bool showsDock(PresenceChoice c) { return c == PresenceChoice::dockOnly; }
inline bool showsMenuBar(PresenceChoice c) { return c == PresenceChoice::menuBar; }

namespace PresenceRules {

inline const std::string key = "appPresence";
inline const std::string migratedKey = "appPresenceDockDefault20261018";
inline const std::string hasLaunchedKey = "appPresenceHasLaunched";
inline constexpr double loginRaceSeconds = 30;

struct Resolved {
    PresenceChoice choice;
    bool writeMarker;
};

// The stored Dock choice counts only once the marker says it was reset under this rule.
inline Resolved resolve(std::optional<int64_t> stored, bool migrated) {
    // Stored 1 without the marker gives menu bar and asks for the marker to be written, stored 1
    // with the marker gives Dock only, and no entry gives menu bar either way.
    PresenceChoice c = (migrated && stored && *stored == 1) ? PresenceChoice::dockOnly : PresenceChoice::menuBar;
    return {c, !migrated};
}

// A menu-bar choice still wants a regular app while at least one window is visible.
inline bool wantsRegular(PresenceChoice choice, int visibleWindows) {
    return choice == PresenceChoice::dockOnly || visibleWindows > 0;
}

// In the first 30 seconds of the process a reopen counts only when the app is active, so an age of
// 12 while inactive is refused, and from 30 on any reopen is accepted.
inline bool acceptsReopen(double processAge, bool isActive) { return processAge >= loginRaceSeconds || isActive; }

}  // namespace PresenceRules
}  // namespace murmelo
