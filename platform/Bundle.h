#pragma once
// Our own bundle's facts. The bundle path decides behaviour in several places (installed copy or a
// build folder), so it can be placed anywhere: MURMELO_BUNDLE_PATH, or a test's setter.
#include <optional>
#include <string>
#include <vector>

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
// The same list may hold a number under a key (a build number written without quotes, a bad
// edit): `info` then answers nothing, since the value is not held as text.
std::optional<double> infoNumber(const std::string& key);
void setInfoNumber(const std::string& key, double value);
// An image resource of the bundle, "<bundle>/Contents/Resources/<name>.png", as its bytes; nothing
// when the bundle has no such image. A test may place or withhold one without touching the disk.
std::optional<std::string> imageResource(const std::string& name);
void setImageResource(const std::string& name, std::optional<std::string> png);  // nullopt: missing
// The URL schemes the bundle declares ("CFBundleURLTypes" -> "CFBundleURLSchemes"): ["murmelo"].
std::vector<std::string> urlSchemes();
void setURLSchemes(std::vector<std::string> schemes);
// A list-valued entitlement of the code signature ("keychain-access-groups"); nothing when the
// signature does not carry it. A local build carries none.
std::optional<std::vector<std::string>> entitlement(const std::string& key);
void setEntitlement(const std::string& key, std::optional<std::vector<std::string>> values);  // nullopt removes it
// The signing team: nothing for unsigned code, "" for an ad hoc signature (a local build), else the
// team's identifier. Compared exactly, never searched for.
std::optional<std::string> teamIdentifier();
void setTeamIdentifier(std::optional<std::string> team);
void resetToDefaults();

}  // namespace platform::Bundle
