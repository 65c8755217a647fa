#include "platform/Privacy.h"
#include "platform/JsonText.h"

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace platform::Privacy {
namespace {

std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& readLog() {
    static std::vector<std::string> v;
    return v;
}

const char* text(State s) {
    switch (s) {
        case State::granted: return "granted";
        case State::denied: return "denied";
        case State::notDetermined: break;
    }
    return "notDetermined";
}

nlohmann::json load() {
    auto raw = Files::read(tablePath());
    if (!raw) return nlohmann::json::object();
    auto j = platform::JsonText::parse(*raw);
    return j.is_object() ? j : nlohmann::json::object();
}

}  // namespace

std::string tablePath() {
    return Paths::join(Paths::join(Paths::applicationSupport(), "com.apple.TCC"), "grants.json");
}

State state(const std::string& service) {
    const auto table = load();
    State s = State::notDetermined;
    const auto id = Bundle::bundleIdentifier();
    if (table.contains(id) && table[id].is_object() && table[id].contains(service) && table[id][service].is_string()) {
        const auto v = table[id][service].get<std::string>();
        if (v == "granted") s = State::granted;
        else if (v == "denied") s = State::denied;
    }
    std::lock_guard<std::mutex> g(mu());
    readLog().push_back(service + "=" + text(s));
    return s;
}

bool listenEventAccess() { return state(inputMonitoring) == State::granted; }

namespace Script {

void set(const std::string& service, State s, const std::string& identity) {
    std::lock_guard<std::mutex> g(mu());
    auto table = load();
    const auto id = identity.empty() ? Bundle::bundleIdentifier() : identity;
    if (!table.contains(id) || !table[id].is_object()) table[id] = nlohmann::json::object();
    table[id][service] = text(s);
    Files::makeDirs(Paths::parent(tablePath()), 0700);
    Files::atomicWrite(tablePath(), table.dump(2), 0600);
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    Files::remove(tablePath());
    readLog().clear();
}

std::vector<std::string> reads() {
    std::lock_guard<std::mutex> g(mu());
    return readLog();
}

}  // namespace Script
}  // namespace platform::Privacy
