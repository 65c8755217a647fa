#pragma once
// The updater's in-app layer. Its bundle name is the one name the app goes by on screen: the drag
// helper's tile, the update card and the Software Update menu all use it, so they never disagree.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Menu.h"

namespace QMUpdateExperience {

// The application's display name: the bundle's "CFBundleDisplayName" when it is a text, else its
// "CFBundleName" when that is a text, else the bundle's file name without its extension.
std::string bundleName();

// Whether the application menu may receive the update items (on unless the app adopts with it off).
inline bool addMenu = true;
// The name the update menus show; empty: `bundleName()`.
inline std::string menuAppName;

// Main thread. Puts "Check for Updates…" (after the first "About…" item, or first) and the "Software
// Update" submenu (after the first "Check for Update…" item) into the application menu, once: a menu
// that already holds "Software Update" is left alone. Nothing without an application object, a main
// menu whose first item has a submenu, or with `addMenu` off.
void ensureMenu();
// The same two items, new, for an app that assembles its own menu; no name: the adopted one, else
// `bundleName()`.
std::vector<std::shared_ptr<platform::MenuItem>> menuItems(const std::optional<std::string>& appName = std::nullopt);
// The self-test's menu check: `ensureMenu()` twice on a scratch menu must leave exactly one submenu
// with its switches and a check item. The failure texts (none: it holds).
std::vector<std::string> menuCheck();

}  // namespace QMUpdateExperience
