#pragma once
// The other copies of the app registered under its own bundle identifier (an installed copy and build
// copies), and the names their privacy rows can carry: System Settings lists a row under whichever
// copy macOS registered, so the wizard tells the person which other name to look for.
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class QMBundleTwins {
public:
    // The names of the other registered copies with `bundleID`, in order of first appearance; the
    // copy at `selfURL`, copies deleted from disk and copies without a name contribute nothing.
    static std::vector<std::string> scan(const std::optional<std::string>& bundleID, const std::string& selfURL);
    static std::vector<std::string> scan();  // for the running app
    // scan() for the running app, worked out once per process.
    static const std::vector<std::string>& all();
    // The names the copy at `url` can be listed under: its display name, its bundle name, its file
    // name without the extension; empty ones dropped, each once when case is ignored.
    static std::vector<std::string> listedNames(const std::string& url);
    // This copy's own listed names, then all(), without any equal to `name` when case is ignored,
    // each once when case is ignored, the first form kept.
    static std::vector<std::string> names(const std::string& differingFrom);
    // The name System Settings shows for the copy at `url`; falls back to the file name.
    static std::optional<std::string> displayName(const std::string& url);

    static void resetAllForTesting();
};

}  // namespace murmelo
