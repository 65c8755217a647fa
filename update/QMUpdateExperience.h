#pragma once
// The updater's in-app layer. Its bundle name is the one name the app goes by on screen: the drag
// helper's tile, the update card and the Software Update menu all use it, so they never disagree.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Color.h"
#include "platform/Menu.h"

namespace platform {
class AppWindow;
}

namespace murmelo::QMUpdateExperience {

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

// ---- what the app adopts (set once by `adopt`) ----
// The product name the card and the toast show; empty until adopted.
inline std::string appName;
// The release-notes link used when a staged update brings none of its own.
inline std::optional<std::string> notesURL;
// The fill of the card's primary button.
inline platform::Color accent = platform::Color::controlAccent();

// ---- adoption and the in-use rule ----
// How long without input before the person no longer counts as using the app, and the same while
// something keeps a display awake (a call, a presentation).
inline constexpr double idleRelease = 900;
inline constexpr double idleReleaseWatched = 3600;

// Main thread, once per process (a second call does nothing): takes the app's name (none: the
// bundle's), its release-notes link, its accent (none: the platform's) and its own extra in-use test;
// answers the updater's deferral with `isInUse`; shows the card for a staged update (next turn) or
// for a newer build on disk while the person is here (else relaunches behind); shows the toast after
// a swap; follows the application and window notices and a 30-second timer for the in-use snapshot;
// installs a staged update on quit; places the menu items; runs the launch previews
// ("QM_UPDATE_PREVIEW_CARD" and "QM_UPDATE_PREVIEW_TOAST" exactly "1").
void adopt(const std::optional<std::string>& appName, const std::optional<std::string>& notesURL,
           const std::optional<platform::Color>& accent, std::function<bool()> inUse, bool addMenu);
bool adopted();
// The in-use rule, read afresh; any thread.
bool isInUse();
// Main thread: the window-based snapshot from the application's state.
void refreshInUse();
// Seconds since the person's last input; a negative or unreadable reading counts as 0.
double secondsSinceInput();
// Whether something keeps a display from idle sleep, and that decision on one assertion status.
bool displayHeldAwake();
bool heldAwake(const std::optional<nlohmann::json>& status);
bool stillInUse(bool inUse, double idleSeconds, bool watched = false);
// The holds with controls and decoys; the failure texts (none: everything holds).
std::vector<std::string> selftest();

// ---- tests ----
bool inUseSnapshot();
void setInUseSnapshot(bool inUse);
// A reading (idle seconds, display watched) that replaces the live ones while set.
void setTestReading(std::optional<std::pair<double, bool>> reading);
// The release the rule applies while a display is watched; a decoy puts the short one in.
void setWatchedReleaseForTesting(double seconds);
// How many observers and timers adoption registered (a second adopt adds none).
size_t observerCount();
bool hasRefreshTimer();
// Back to never adopted: observers and timer removed, values and snapshot to their first state.
void resetForTesting();

// ---- the update card ----
// The defaults key holding the version the card was last shown for (standard defaults).
inline constexpr const char* kCardShownVersion = "qm.update.cardShownVersion";
// The presentation rule: a preview shows unless a card shows; otherwise only a pending update with
// no card showing, and a version already shown only when it is critical.
bool shouldPresent(const std::string& version, bool pending, bool showing, const std::optional<std::string>& lastShown,
                   bool critical, bool devPreview);
// Main thread. Shows the card when the rule allows (pending: `relaunchOnly` or a staged update). A
// card that is not a preview remembers its version. It becomes a sheet on the first ordinary window
// on screen without a sheet of its own, else it is centred on the screen.
void presentCard(const std::string& version, bool devPreview = false, bool relaunchOnly = false);
// Main thread. Ends the card's sheet (or closes it) and forgets the card and its host.
void dismissCard();
// The card while it shows, and the window it is a sheet on.
platform::AppWindow* cardWindow();
platform::AppWindow* cardHost();

}  // namespace murmelo::QMUpdateExperience
