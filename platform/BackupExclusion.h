#pragma once
// The Mac's "excluded from backup" resource value of a file or folder, kept as the extended attribute
// "user.murmelo.exclude-from-backup"; where the file system refuses user attributes, a sidecar file
// beside the item ("<item>.exclude-from-backup") carries the mark instead, so callers never fail on it.
#include <string>

namespace platform::BackupExclusion {
bool set(const std::string& path, bool excluded);
bool isExcluded(const std::string& path);
}  // namespace platform::BackupExclusion
