#pragma once
// Per-app rules: the suggested rules for well-known apps with their reasons, and the cached look-ups
// of an application's location, display name, icon and installed state by bundle identifier.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/FormatterConfig.h"
#include "platform/InstalledApps.h"

namespace murmelo {

using AppIcon = platform::InstalledApps::Icon;

// Asks the system at most once per app per lifetime: a found app's entry is fresh for 300 s, a
// missing app's for 60 s. The lock guards the entries and counters only; the system is asked outside it.
class AppLookupCache {
public:
    static constexpr double missingFor = 60;
    static constexpr double foundFor = 300;

    struct Entry {
        std::optional<std::string> url;  // absent: no app with that identifier
        std::optional<std::string> name;
        std::optional<AppIcon> icon;
        double checkedAt = 0;
    };
    struct Counters {
        int url = 0, name = 0, icon = 0;
        bool operator==(const Counters&) const = default;
    };

    std::optional<std::string> url(const std::string& bundleID, double now);
    std::optional<std::string> name(const std::string& bundleID, double now);
    std::optional<AppIcon> icon(const std::string& bundleID, std::optional<double> now = std::nullopt);
    Counters asked() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    Counters counters_;
};

namespace AppRules {

const std::vector<AppRule>& suggestions();
const std::map<std::string, std::string>& rationale();
// The shared cache behind the entry points below, made on first use.
AppLookupCache& lookups();

std::optional<std::string> appURL(const std::string& bundleID);
// Never empty for a non-empty identifier: the app's name, else the capitalised last piece of the id.
std::string displayName(const std::string& bundleID);
std::optional<AppIcon> icon(const std::string& bundleID);
bool isInstalled(const std::string& bundleID);
// The identifier of the application bundle at a location; not cached.
std::optional<std::string> bundleID(const std::string& applicationPath);
AppLookupCache::Counters lookupsAsked();

// Prints "FAIL apprules/..." for each failed check and "apprules selftest OK (...)"; true when all passed.
bool selftest();

}  // namespace AppRules

}  // namespace murmelo
