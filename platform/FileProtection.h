#pragma once
// The Mac's file data-protection classes. Linux disks have no such classes, so setting one only
// records it (per path, in this process) for the tests to see; it never fails.
#include <optional>
#include <string>

namespace platform::FileProtection {

enum class Class { complete, completeUnlessOpen, completeUntilFirstUserAuthentication, none };

bool set(const std::string& path, Class protection);
// The class last set on `path` in this process, or nothing.
std::optional<Class> recorded(const std::string& path);
void reset();

}  // namespace platform::FileProtection
