#pragma once
// Our own bundle's facts. The bundle path decides behaviour in several places (installed copy or a
// build folder), so it can be placed anywhere: MURMELO_BUNDLE_PATH, or a test's setter.
#include <optional>
#include <string>

namespace platform::Bundle {

std::string bundleIdentifier();      // "com.norvane.murmelo"
std::string bundlePath();            // Mac path text, e.g. "/Applications/Murmelo.app"
// What the system reports as the bundle of an executable at this path: the enclosing ".app" when it
// sits in its Contents/MacOS, else the executable's own folder (a loose binary).
std::string bundlePathForExecutable(const std::string& executable);
void setBundlePath(const std::string& macPath);
// A value of the bundle's information list ("CFBundleName", "CFBundleShortVersionString", ...).
std::optional<std::string> info(const std::string& key);
void setInfo(const std::string& key, std::optional<std::string> value);  // nullopt removes it
void resetToDefaults();

}  // namespace platform::Bundle
