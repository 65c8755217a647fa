#pragma once
// Ready-made update menus of the updater kit: the standard Help menu ending with the update items,
// the "Software Update" submenu of switches, and the pair of update items any menu can take. Every
// item's target is `QMMenuController::shared()`.
#include <memory>
#include <optional>
#include <string>

#include "platform/Menu.h"

namespace murmelo::QMStandard {

// "Help": appName + " Help" (with a website or a help book), "What's New" (with release notes), a
// gap, appName + " Website", "Contact Support…", a gap, then the update items. A gap is a separator
// only after an item that is not one, so the menu never starts with or doubles a separator.
std::shared_ptr<platform::Menu> helpMenu(const std::string& appName, const std::optional<std::string>& website,
                                         const std::optional<std::string>& supportEmail,
                                         const std::optional<std::string>& releaseNotes);
// The "Software Update" item and its submenu of five switches, check marks from the settings.
std::shared_ptr<platform::MenuItem> updateSubmenu(const std::string& appName);
// "Check for Updates…" and the disabled status line, which becomes the controller's status item.
void appendUpdateItems(platform::Menu& menu);

}  // namespace murmelo::QMStandard
