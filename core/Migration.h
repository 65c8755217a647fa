#pragma once
// Carries what the app's earlier names (Brisol, Amblet) left behind over to the current name, once,
// never writing over data the current name already holds: the Amblet state folder is moved and a
// link left at its old path, the Brisol folder is copied into an empty "~/.murmelo", the Amblet
// preferences are imported once, and a bundle still named "Amblet.app" or "Brisol.app" is renamed
// to "Murmelo.app" and reopened from there.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class Defaults;
}

namespace murmelo {

class Migration {
public:
    static constexpr const char* oldDirectory = "~/.brisol";
    static constexpr const char* ambletDirectory = "~/.amblet";
    static constexpr const char* newDirectory = "~/.murmelo";
    static constexpr const char* importedMarker = "migration.importedLegacyDefaults";
    static const std::vector<std::string>& legacyDefaultsDomains();
    static const std::set<std::string>& legacyBundleNames();

    // The three data steps in order; one line per thing done (also written to the console).
    static std::vector<std::string> run();
    // Copy every visible entry of `from` into `to` unless `to` already holds visible entries.
    static std::vector<std::string> copy(const std::string& from = oldDirectory, const std::string& to = newDirectory);
    // Move `from` to `to` and leave a link at `from`. False (nothing changed) when `to` holds live
    // data or cannot be listed.
    static bool moveAndLink(const std::string& from, const std::string& to);
    // Copy values of the domains that `into` lacks, once (guarded by the marker). Returns how many.
    static int64_t importDefaults(const std::vector<std::string>& domains, platform::Defaults& into,
                                  const std::string& marker = importedMarker);
    static int64_t importDefaults();
    // Where a bundle with an earlier name should go, or nothing.
    static std::optional<std::string> relocationTarget(const std::string& bundlePath,
                                                       const std::function<bool(const std::string&)>& exists);
    // Rename the running bundle and start its reopening; true when this process must now end.
    static bool relocateBundleIfNeeded();
    // The shell text that waits for `pid` to end, then reopens `bundlePath` in the background.
    static std::string reopenCommand(int64_t pid, const std::string& bundlePath, const std::string& openTool);

    static bool selftest();
};

}  // namespace murmelo
