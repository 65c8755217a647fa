#include "platform/Events.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

struct State {
    std::vector<std::weak_ptr<EventTap>> taps;
    std::vector<std::string> frontApp;
    std::map<int64_t, std::string> names;
    std::optional<double> lastKey, lastMouse, lastAny;  // monotonic seconds
    uint64_t keyDowns = 0;
    bool secure = false;
    std::optional<pid_t> secureOwner;
    int secureDisables = 0;
    int refused = 0;
    double tapTimeout = 1.0;
};

std::recursive_mutex& mu() {
    static std::recursive_mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}

std::string describe(EventType t, const KeyEvent& e) {
    char buf[96];
    const char* kind = t == EventType::keyDown ? "down" : t == EventType::keyUp ? "up" : "flags";
    std::snprintf(buf, sizeof buf, "%s %u flags=0x%llx%s", kind, static_cast<unsigned>(e.keyCode),
                  static_cast<unsigned long long>(e.flags), e.autorepeat ? " repeat" : "");
    return buf;
}

}  // namespace

std::shared_ptr<EventTap> EventTap::create(Options options, uint64_t mask, Callback callback) {
    if (!Privacy::listenEventAccess()) {
        std::lock_guard<std::recursive_mutex> g(mu());
        ++st().refused;
        return nullptr;
    }
    auto tap = std::make_shared<EventTap>(options, mask, std::move(callback));
    tap->enabled_ = true;
    std::lock_guard<std::recursive_mutex> g(mu());
    auto& v = st().taps;
    v.erase(std::remove_if(v.begin(), v.end(), [](const auto& w) { return w.expired(); }), v.end());
    v.push_back(tap);
    return tap;
}

void EventTap::addToMainRunLoop() { onLoop_ = true; }
void EventTap::removeFromMainRunLoop() { onLoop_ = false; }
void EventTap::enable(bool on) { enabled_ = on && valid_; }
void EventTap::invalidate() {
    valid_ = false;
    enabled_ = false;
}

void EventTap::disableBySystem(bool byUserInput) {
    if (!valid_) return;
    enabled_ = false;
    // The notice reaches the callback on the main loop, like every other event of the tap.
    std::weak_ptr<EventTap> weak;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        for (auto& w : st().taps)
            if (auto p = w.lock(); p.get() == this) weak = p;
    }
    const EventType t = byUserInput ? EventType::tapDisabledByUserInput : EventType::tapDisabledByTimeout;
    RunLoop::main().post([weak, t] {
        if (auto tap = weak.lock(); tap && tap->isValid()) {
            KeyEvent e;
            e.type = t;
            tap->deliver(t, e);
        }
    });
}

namespace Events {

std::optional<std::string> processName(int64_t pid) {
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        auto it = st().names.find(pid);
        if (it != st().names.end()) return it->second;
    }
    if (pid <= 0) return std::nullopt;
    auto comm = Files::read("/proc/" + std::to_string(pid) + "/comm");
    if (!comm) return std::nullopt;
    while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\r')) comm->pop_back();
    return *comm;
}

double secondsSinceLastInput(InputKind kind) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const auto& last = kind == InputKind::keyDown ? st().lastKey : kind == InputKind::mouseDown ? st().lastMouse : st().lastAny;
    const double now = Clock::monotonic();
    return last ? std::max(0.0, now - *last) : now;
}

uint64_t keyDownCount() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().keyDowns;
}

bool isSecureInputEnabled() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().secure;
}

std::optional<pid_t> secureInputOwner() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().secure ? st().secureOwner : std::nullopt;
}

void disableSecureInput() {
    std::lock_guard<std::recursive_mutex> g(mu());
    ++st().secureDisables;
    // Only what this process switched on goes off.
    if (st().secure && st().secureOwner && *st().secureOwner == ::getpid()) {
        st().secure = false;
        st().secureOwner.reset();
    }
}

}  // namespace Events

namespace EventsScript {

void key(EventType type, uint16_t keyCode, uint64_t flags, const KeyOptions& opts) {
    KeyEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.flags = flags;
    e.autorepeat = opts.autorepeat;
    e.sourcePid = opts.sourcePid;
    e.sourceUserData = opts.sourceUserData;
    const uint64_t agoNs = static_cast<uint64_t>(std::max(0.0, opts.movedAgo) * 1e9);
    const uint64_t nowNs = Clock::ticksToNanos(Clock::hostTicks());
    const uint64_t movedNs = nowNs > agoNs ? nowNs - agoNs : 0;
    if (opts.rawStamp) e.timestamp = *opts.rawStamp;
    else if (opts.stamp == Stamp::nanos) e.timestamp = movedNs;
    else if (opts.stamp == Stamp::ticks) e.timestamp = Clock::nanosToTicks(movedNs);
    else e.timestamp = 0;

    std::vector<std::weak_ptr<EventTap>> receivers;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        if (e.sourcePid == 0) {
            const double movedAt = Clock::monotonic() - std::max(0.0, opts.movedAgo);
            st().lastAny = movedAt;
            if (type == EventType::keyDown && !e.autorepeat) {
                st().lastKey = movedAt;
                ++st().keyDowns;
            }
        }
        // Taps sit at the head of the stream: the newest sees an event first. A tap that is off now
        // never sees this movement, even when it is switched on before the main loop turns.
        for (auto it = st().taps.rbegin(); it != st().taps.rend(); ++it)
            if (auto t = it->lock(); t && t->live() && t->wants(type)) receivers.push_back(t);
    }
    const double postedAt = Clock::monotonic();
    const double ago = std::max(0.0, opts.movedAgo);
    RunLoop::main().post([receivers, e, type, postedAt, ago] {
        const double lateness = ago + (Clock::monotonic() - postedAt);
        double timeout;
        {
            std::lock_guard<std::recursive_mutex> g(mu());
            timeout = st().tapTimeout;
        }
        for (const auto& w : receivers) {
            auto tap = w.lock();
            if (!tap || !tap->isValid()) continue;
            if (tap->options() == EventTap::Options::defaultTap) {
                if (lateness > timeout) {
                    // The Mac switches off an active tap that holds up the event stream too long.
                    tap->disableBySystem(false);
                    continue;
                }
                if (!tap->isEnabled()) continue;
                if (!tap->deliver(type, e)) return;  // dropped: later taps and the app never see it
            } else {
                tap->deliver(type, e);
            }
        }
        std::lock_guard<std::recursive_mutex> g(mu());
        st().frontApp.push_back(describe(type, e));
    });
}

void disableTap(const std::shared_ptr<EventTap>& tap, bool byUserInput) {
    if (tap) tap->disableBySystem(byUserInput);
}

void setTapTimeout(double seconds) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().tapTimeout = seconds;
}

std::vector<std::shared_ptr<EventTap>> taps() {
    std::lock_guard<std::recursive_mutex> g(mu());
    std::vector<std::shared_ptr<EventTap>> out;
    for (auto& w : st().taps)
        if (auto p = w.lock()) out.push_back(p);
    return out;
}

std::vector<std::string> frontAppLog() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().frontApp;
}

int tapsRefused() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().refused;
}

void setProcessName(int64_t pid, const std::string& name) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().names[pid] = name;
}

void noteInput(Events::InputKind kind) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const double now = Clock::monotonic();
    st().lastAny = now;
    if (kind == Events::InputKind::keyDown) {
        st().lastKey = now;
        ++st().keyDowns;
    }
    if (kind == Events::InputKind::mouseDown) st().lastMouse = now;
}

void setIdle(double seconds) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const double at = Clock::monotonic() - seconds;
    st().lastAny = st().lastKey = st().lastMouse = at;
}

void setSecureInput(bool on, std::optional<pid_t> owner) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().secure = on;
    st().secureOwner = on ? owner : std::nullopt;
}

int disableSecureInputCalls() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().secureDisables;
}

void reset() {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto taps = std::move(st().taps);
    st() = State{};
    st().taps = std::move(taps);
}

}  // namespace EventsScript
}  // namespace platform
