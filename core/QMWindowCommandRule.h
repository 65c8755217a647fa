#pragma once
// Command-W and Command-Q for every window of the app, as pure rules: which command a key-down is,
// whether a main-menu item counts as handling it, and what the key monitor does.
#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::QMWindowCommandRule {

enum class Key { closeWindow, quit, other };
enum class Front { none, popover, sheet, window };
enum class Action { passThrough, dismissPopover, dismissSheet, closeWindow, dismissModal, swallow, quit };

// Modifier flag bits as the platform's events carry them.
inline constexpr uint64_t kShift = 1ull << 17;
inline constexpr uint64_t kControl = 1ull << 18;
inline constexpr uint64_t kOption = 1ull << 19;
inline constexpr uint64_t kCommand = 1ull << 20;
inline constexpr uint64_t kDeviceIndependentKeys = kShift | kControl | kOption | kCommand;

Key key(const std::optional<std::string>& charactersIgnoringModifiers, uint64_t modifiers);
bool itemCounts(bool isPerformClose, std::optional<bool> frontCloses);
Action action(Key key, bool menuHandles, Front front, bool modal);

std::string name(Action a);

}  // namespace murmelo::QMWindowCommandRule
