#pragma once
// The applications installed on the modelled Mac, as the workspace and file manager see them: the
// location of an app by bundle identifier, its display name and icon, and the bundle identifier of
// the bundle at a location. The system's own apps (Finder, Mail, ...) sit on the sealed system volume
// and are always there; apps a test installs are real bundle folders (Contents/Info.plist, optional
// Contents/Resources/AppIcon.png) under the mapped "/Applications" or another Mac folder, so a second
// process sees them too. Locations are Mac path text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::InstalledApps {

struct Icon {
    bool generic = true;  // the system's generic application icon
    std::string png;      // the bundle's own icon bytes when not generic
};

// ---- product API ----
// NSWorkspace URLForApplicationWithBundleIdentifier: (identifier compared ignoring ASCII case).
std::optional<std::string> urlForApplication(std::string_view bundleID);
// NSFileManager displayNameAtPath: the last path component ("Finder.app"), empty for an empty path.
std::string displayName(std::string_view macPath);
// NSWorkspace iconForFile: never empty; the generic icon when the file has none of its own.
Icon iconForFile(std::string_view macPath);
// NSBundle initWithURL: + bundleIdentifier: nothing when there is no readable bundle or no identifier.
std::optional<std::string> bundleIdentifierAt(std::string_view macPath);

// ---- script API (tests) ----
// Creates a bundle folder at `macPath` (default "/Applications/<name>.app") with its information list.
// The bundle is registered with LaunchServices. Gives the Mac path.
std::string install(const std::string& bundleID, const std::string& name, std::optional<std::string> macPath = {},
                    std::optional<std::string> iconPNG = {});
// Removes every installed bundle with this identifier (system apps stay).
void uninstall(const std::string& bundleID);

// ---- observation ----
// Calls of the product API in order, as "url <id>", "name <path>", "icon <path>", "bundleID <path>".
std::vector<std::string> calls();
void clearCalls();

}  // namespace platform::InstalledApps
