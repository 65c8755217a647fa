/*
 * Keeps the modelled set of running bundle identifiers and map of installed paths behind one
 * mutex; the look-ups read them and the Script calls set, remove or clear entries.
 */
#include "platform/AppDirectory.h"

#include <map>
#include <mutex>
#include <set>

namespace platform::AppDirectory {
namespace {
struct State {
    std::mutex mutex;
    std::set<std::string> running;
    std::map<std::string, std::string> installed;
};
State& state() {
    static State s;
    return s;
}
}  // namespace

bool isRunning(const std::string& bundleID) {
    std::lock_guard<std::mutex> g(state().mutex);
    return state().running.count(bundleID) > 0;
}

std::optional<std::string> applicationPath(const std::string& bundleID) {
    std::lock_guard<std::mutex> g(state().mutex);
    auto it = state().installed.find(bundleID);
    if (it == state().installed.end()) return std::nullopt;
    return it->second;
}

namespace Script {
void setRunning(const std::string& bundleID, bool running) {
    std::lock_guard<std::mutex> g(state().mutex);
    if (running) state().running.insert(bundleID);
    else state().running.erase(bundleID);
}
// No path uninstalls and a new path replaces the old one; running and installed are kept apart, so
// an app can be running without being installed.
void setInstalled(const std::string& bundleID, std::optional<std::string> macPath) {
    std::lock_guard<std::mutex> g(state().mutex);
    if (macPath) state().installed[bundleID] = *macPath;
    else state().installed.erase(bundleID);
}
void reset() {
    std::lock_guard<std::mutex> g(state().mutex);
    state().running.clear();
    state().installed.clear();
}
}  // namespace Script

}  // namespace platform::AppDirectory
