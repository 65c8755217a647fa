// The AI-plans side of "forget my dictations": the keep epoch, the pending map shared with the hearing
// client, the device id a forget carries and the forget request itself.
#include "speech/Seats.h"

#include <algorithm>
#include <mutex>

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Task.h"
#include "speech/RazodiZedurid.h"

namespace murmelo {

namespace {
// Each read-modify-write of the epoch and the map is whole: retries run side by side in tasks, and a
// removal written over a newer one would bring back an entry already confirmed.
std::mutex& mapLock() {
    static auto* m = new std::mutex;
    return *m;
}
}  // namespace

int64_t Seats::keepEpoch() {
    const auto v = platform::Defaults::standard().integer(keepEpochKey);
    return v && *v > 0 ? *v : 0;
}

void Seats::setKeepEpoch(int64_t epoch) { platform::Defaults::standard().setInteger(keepEpochKey, epoch); }

std::map<std::string, int64_t> Seats::pending() { return RazodiZedurid::pendingMap(); }

void Seats::setPending(const std::map<std::string, int64_t>& map) { RazodiZedurid::storePendingMap(map); }

bool Seats::validDevice(std::string_view id) { return RazodiZedurid::validDevice(id); }

std::optional<std::string> Seats::deviceID() {
    if (auto stored = platform::Defaults::standard().string(deviceKey); stored && validDevice(*stored)) return stored;
    // Only an id the hearing client already has: one made now would belong to nothing the servers
    // keep, and the server would confirm forgetting nothing.
    return RazodiZedurid::existingDeviceID();
}

void Seats::switchedOff(const std::string& source) {
    // Both steps without a pause: a switch-off in between must not be lost.
    std::unique_lock hold(mapLock());
    const int64_t closed = keepEpoch();
    setKeepEpoch(closed + 1);
    auto map = pending();
    const auto it = map.find(source);
    if (it == map.end() || it->second < closed) map[source] = closed;
    setPending(map);
    hold.unlock();
    platform::Task::detached([] { retryPendingForget(); });
}

void Seats::retryPendingForget(platform::HttpSession& session) {
    std::map<int64_t, std::vector<std::string>> groups;
    for (const auto& [source, upto] : pending()) groups[upto].push_back(source);
    if (groups.empty()) return;
    if (!deviceID()) {
        platform::Log::line("AI plans: the pending forget waits: this Mac has no device id yet");
        return;
    }
    for (auto& [upto, sources] : groups) {
        std::sort(sources.begin(), sources.end());
        if (!forget(sources, upto, std::nullopt, std::nullopt, session)) continue;
        // Read afresh: a source raised by a later switch-off meanwhile stays pending.
        std::lock_guard hold(mapLock());
        auto now = pending();
        for (const auto& source : sources) {
            const auto it = now.find(source);
            if (it != now.end() && it->second <= upto) now.erase(it);
        }
        setPending(now);
    }
}

bool Seats::forget(const std::vector<std::string>& sources, int64_t upto, const std::optional<std::string>& device,
                   const std::optional<SeatsAccess>& given, platform::HttpSession& session) {
    const auto id = device ? device : deviceID();
    if (!id || !validDevice(*id)) return false;
    const auto granted = given ? given : access();
    if (!granted) return false;
    auto r = request("v1/forget", *granted, forgetTimeout);
    if (!r) return false;
    r->method = "POST";
    r->body = nlohmann::json{{"sources", sources}, {"device", *id}, {"upto", upto}}.dump();
    const auto result = session.sendAndWait(std::move(*r));
    if (!result.answered() || result.response.status != 200) return false;
    const auto j = nlohmann::json::parse(result.response.body, nullptr, false);
    return j.is_object() && j.contains("ok") && j["ok"].is_boolean() && j["ok"].get<bool>();
}

}  // namespace murmelo
