#pragma once
// The stand-in for the person's iCloud key-value store: a small file of its own under the home
// folder's Library ("SyncedPreferences/murmelo-kvstore.json"), kept apart from the user defaults.
// There is no cloud behind it, so `synchronize()` has nothing to do.
#include <optional>
#include <string>

namespace platform::KeyValueStore {

std::optional<std::string> string(const std::string& key);
bool setString(const std::string& key, const std::string& value);
bool remove(const std::string& key);
void synchronize();
std::string filePath();

}  // namespace platform::KeyValueStore
