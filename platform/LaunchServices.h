#pragma once
// The Launch Services registry of the modelled Mac: which bundles the system has seen, under which
// identifier and names. Kept in a file under $HOME so the "lsregister" stand-in and child processes
// share it. Every bundle installed through InstalledApps counts as registered; a registration reads
// the bundle's Info.plist and its app extensions ("Contents/PlugIns/*.appex") at that moment, and stays
// when the copy is later deleted from disk, until it is unregistered. Locations are Mac path text.
#include <string>
#include <string_view>
#include <vector>

namespace platform::LaunchServices {

// ---- product API ----
// NSWorkspace URLsForApplicationsWithBundleIdentifier: the paths of every registered application with
// this identifier (ASCII case ignored), in registration order; deleted copies included.
std::vector<std::string> urlsForApplications(std::string_view bundleID);

// ---- the system side (the "lsregister" stand-in, InstalledApps) ----
// Registers the bundle at `macPath` afresh (a bundle already registered keeps its place and handle).
// False when nothing is there to register.
bool registerBundle(const std::string& macPath);
// Forgets the registration at `macPath`; false when it was not registered.
bool unregisterBundle(const std::string& macPath);
// The registry as "lsregister -dump" prints it: each record opened by a line of hyphens, the values
// aligned after their keys, the Info.plist entries indented below, then a record per app extension.
std::string dump();

// ---- script API (tests) ----
std::string registryPath();
void reset();  // forget every registration

}  // namespace platform::LaunchServices
