/*
 * Answers the bundle's facts from one mutex-guarded State that setters fill for tests. info looks
 * through overrides, then the running .app's Info.plist text values, cached for the process, then
 * built-in defaults; bundlePath takes a set path, then MURMELO_BUNDLE_PATH, then the executable's
 * location.
 */
#include "platform/Bundle.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace platform::Bundle {
namespace {
struct State {
    std::optional<std::string> path;
    // A key mapped to nullopt hides the plist and built-in values: info answers nothing for it
    // instead of falling through.
    std::map<std::string, std::optional<std::string>> overrides;
    std::map<std::string, double> numbers;
    std::map<std::string, std::optional<std::string>> images;
    std::vector<std::string> urlSchemes{"murmelo"};
    std::map<std::string, std::vector<std::string>> entitlements;
    std::optional<std::string> team = std::string();  // a local build is signed ad hoc
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}
const std::map<std::string, std::string>& builtIn() {
    static const std::map<std::string, std::string> m{
        {"CFBundleIdentifier", "com.norvane.murmelo"},
        {"CFBundleName", "Murmelo"},
        {"CFBundleDisplayName", "Murmelo"},
        {"CFBundleExecutable", "Murmelo"},
        {"CFBundleShortVersionString", "1.0.0"},
        {"CFBundleVersion", "1"},
    };
    return m;
}
// The text values of the information list of the bundle this executable really runs from (its
// Contents/MacOS inside a ".app"), read once: as on the Mac, an installed copy's version is its own.
// A loose binary (a build folder, a test) has none and answers the built-in values.
const std::map<std::string, std::string>& ownInfo() {
    // Computed once in a static initializer from the executable's real location, not from
    // bundlePath(), so setBundlePath and MURMELO_BUNDLE_PATH never change what it holds.
    static const std::map<std::string, std::string> m = [] {
        std::map<std::string, std::string> out;
        char buf[4096];
        // readlink writes no terminator, so the text is built from the returned length; a failure
        // or empty result leaves the map empty.
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return out;
        const std::string bundle = bundlePathForExecutable(std::string(buf, static_cast<size_t>(n)));
        if (bundle.size() <= 4 || bundle.compare(bundle.size() - 4, 4, ".app") != 0) return out;
        const auto bytes = Files::read(bundle + "/Contents/Info.plist");
        const auto list = bytes ? PropertyList::parse(*bytes) : std::nullopt;
        if (!list || !list->is_object()) return out;
        // Only text values are kept; a number in the list is dropped, so info falls back to the
        // built-in value for that key.
        for (const auto& [key, value] : list->items())
            if (value.is_string()) out[key] = value.get<std::string>();
        return out;
    }();
    return m;
}
}  // namespace

std::string bundleIdentifier() { return info("CFBundleIdentifier").value_or("com.norvane.murmelo"); }

std::string bundlePath() {
    std::lock_guard<std::mutex> g(mu());
    if (st().path) return *st().path;
    // A path set by setBundlePath wins over the environment; an empty variable counts as unset.
    if (const char* p = std::getenv("MURMELO_BUNDLE_PATH"); p && *p) return p;
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // When readlink fails, the made-up executable "/tmp/murmelo" gives the folder "/tmp" as the
    // answer.
    return bundlePathForExecutable(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/tmp/murmelo"));
}

std::string bundlePathForExecutable(const std::string& executable) {
    // The folder is the text before the last slash: "/Applications/X.app/Contents/MacOS/X" gives
    // "/Applications/X.app/Contents/MacOS"; "X" with no slash, or "/X", gives an empty folder,
    // answered below as "/".
    const std::string folder = executable.substr(0, executable.rfind('/') == std::string::npos ? 0 : executable.rfind('/'));
    // Inside an app bundle the executable sits in <name>.app/Contents/MacOS: the bundle is the .app.
    const std::string inside = "/Contents/MacOS";
    // Both length checks keep a bare "/Contents/MacOS" or ".app/Contents/MacOS" from yielding an
    // empty or nameless bundle.
    if (folder.size() > inside.size() && folder.compare(folder.size() - inside.size(), inside.size(), inside) == 0) {
        const std::string app = folder.substr(0, folder.size() - inside.size());
        if (app.size() > 4 && app.compare(app.size() - 4, 4, ".app") == 0) return app;
    }
    // A loose binary (a copy run from where it was built) has no bundle: the system reports its folder.
    return folder.empty() ? std::string("/") : folder;
}

void setBundlePath(const std::string& macPath) {
    std::lock_guard<std::mutex> g(mu());
    st().path = macPath;
}

std::optional<std::string> info(const std::string& key) {
    std::lock_guard<std::mutex> g(mu());
    // An override entry answers even when it holds nullopt, so setInfo(key, nullopt) and
    // setInfoNumber hide lower layers rather than unmask them.
    if (auto it = st().overrides.find(key); it != st().overrides.end()) return it->second;
    if (auto it = ownInfo().find(key); it != ownInfo().end()) return it->second;
    if (auto it = builtIn().find(key); it != builtIn().end()) return it->second;
    return std::nullopt;
}

void setInfo(const std::string& key, std::optional<std::string> value) {
    std::lock_guard<std::mutex> g(mu());
    // Dropping the number and writing an override keeps a key in one form: after setInfoNumber
    // info answers nothing, after setInfo infoNumber answers nothing.
    st().numbers.erase(key);
    st().overrides[key] = std::move(value);
}

std::optional<double> infoNumber(const std::string& key) {
    std::lock_guard<std::mutex> g(mu());
    if (auto it = st().numbers.find(key); it != st().numbers.end()) return it->second;
    return std::nullopt;
}

void setInfoNumber(const std::string& key, double value) {
    std::lock_guard<std::mutex> g(mu());
    st().numbers[key] = value;
    st().overrides[key] = std::nullopt;  // a number is no text
}

std::optional<std::string> imageResource(const std::string& name) {
    {
        std::lock_guard<std::mutex> g(mu());
        // A placed image, or a withheld one (nullopt), answers before the name check; the lock is
        // released before the disk read because bundlePath() takes the same non-recursive mutex.
        if (auto it = st().images.find(name); it != st().images.end()) return it->second;
    }
    // A name that climbs out of the Resources folder names no resource.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return Files::read(Paths::system(bundlePath() + "/Contents/Resources/" + name + ".png"));
}

void setImageResource(const std::string& name, std::optional<std::string> png) {
    std::lock_guard<std::mutex> g(mu());
    st().images[name] = std::move(png);
}

std::vector<std::string> urlSchemes() {
    std::lock_guard<std::mutex> g(mu());
    return st().urlSchemes;
}

void setURLSchemes(std::vector<std::string> schemes) {
    std::lock_guard<std::mutex> g(mu());
    st().urlSchemes = std::move(schemes);
}

std::optional<std::vector<std::string>> entitlement(const std::string& key) {
    std::lock_guard<std::mutex> g(mu());
    if (auto it = st().entitlements.find(key); it != st().entitlements.end()) return it->second;
    return std::nullopt;
}

void setEntitlement(const std::string& key, std::optional<std::vector<std::string>> values) {
    std::lock_guard<std::mutex> g(mu());
    if (values)
        st().entitlements[key] = std::move(*values);
    else
        st().entitlements.erase(key);
}

std::optional<std::string> teamIdentifier() {
    std::lock_guard<std::mutex> g(mu());
    return st().team;
}

void setTeamIdentifier(std::optional<std::string> team) {
    std::lock_guard<std::mutex> g(mu());
    st().team = std::move(team);
}

void resetToDefaults() {
    std::lock_guard<std::mutex> g(mu());
    // Brings back the single default scheme and the empty (ad hoc) team along with empty maps and
    // an unset path.
    st() = State{};
}

}  // namespace platform::Bundle
