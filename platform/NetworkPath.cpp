/*
 * Keeps one process-wide registry holding the path's satisfied flag, a hold flag, an optional
 * scripted interface list with a generation counter, weak references to started monitors and an
 * observation log. Every setter changes the registry under its lock and then calls
 * deliverAllLocked, which queues the current value to each live monitor through deliverLocked. A
 * monitor skips a value it already heard at the same generation, so an unchanged flag still
 * reaches it after the interface list changes. Updates run on each monitor's own SerialQueue and
 * fetch the handler again when they run, so a cancel in between suppresses them. Locks are taken
 * registry first, then a monitor's state, never the reverse.
 */
#include "platform/NetworkPath.h"

#include "platform/SerialQueue.h"

#include <algorithm>
#include <mutex>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform {

// Shared between a PathMonitor and its queued updates; the registry and the queued tasks hold it
// only weakly, so the monitor is its sole strong owner.
struct PathMonitor::State {
    explicit State(std::string label) : queue(std::move(label)) {}
    SerialQueue queue;
    std::mutex mutex;
    Handler handler;
    bool started = false;
    bool cancelled = false;
    int lastDelivered = -1;  // -1: nothing delivered yet, else 0/1
    uint64_t lastGeneration = 0;  // the interface list it last heard of
};

namespace {

struct Registry {
    std::mutex mutex;
    // Starts satisfied, matching what reset restores.
    bool satisfied = true;
    bool held = false;
    std::optional<std::vector<NetworkPath::IPv4Interface>> interfaces;  // scripted; nothing: the machine's
    uint64_t generation = 0;  // grows with each change of the interface list
    // Weak, so a destroyed monitor drops out without unregistering; expired entries are pruned on
    // the next delivery.
    std::vector<std::weak_ptr<PathMonitor::State>> monitors;
    std::vector<std::string> log;
};

// Lives for the whole process (never destroyed), so queue threads finishing late never touch a dead one.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Queue an update of `value` to one monitor unless it already heard that value. Registry lock held.
void deliverLocked(Registry& r, const std::shared_ptr<PathMonitor::State>& s, bool value) {
    {
        std::lock_guard<std::mutex> hold(s->mutex);
        if (!s->started || s->cancelled) return;
        // Example: a monitor heard "satisfied" at generation 3; setSatisfied(true) is skipped, but
        // setInterfaces raising the generation to 4 makes it hear "satisfied" again.
        if (s->lastDelivered == (value ? 1 : 0) && s->lastGeneration == r.generation) return;
        s->lastDelivered = value ? 1 : 0;
        s->lastGeneration = r.generation;
    }
    // Logged when queued, under the registry lock, not when the handler runs.
    r.log.push_back("update " + s->queue.label() + (value ? " satisfied" : " unsatisfied"));
    // The task captures only a weak reference so it never keeps the state alive; the destructor's
    // flush covers a task already running.
    std::weak_ptr<PathMonitor::State> weak = s;
    s->queue.async([weak, value] {
        auto st = weak.lock();
        if (!st) return;
        PathMonitor::Handler h;
        {
            std::lock_guard<std::mutex> hold(st->mutex);
            if (st->cancelled) return;
            // The handler is copied under the lock and called after releasing it, so a handler may
            // call cancel on its own monitor without blocking on this mutex.
            h = st->handler;
        }
        // Guards an empty handler passed to start.
        if (h) h(value);
    });
}

void deliverAllLocked(Registry& r) {
    // While held nothing is delivered and nothing is pruned; releasing the hold calls this again.
    if (r.held) return;
    r.monitors.erase(std::remove_if(r.monitors.begin(), r.monitors.end(),
                                    [](const auto& w) { return w.expired(); }),
                     r.monitors.end());
    for (auto& w : r.monitors)
        if (auto s = w.lock()) deliverLocked(r, s, r.satisfied);
}

}  // namespace

bool NetworkPath::satisfied() {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.satisfied;
}

std::vector<NetworkPath::IPv4Interface> NetworkPath::interfaces() {
    {
        auto& r = registry();
        std::lock_guard<std::mutex> hold(r.mutex);
        // The registry lock is released before querying the system, so getifaddrs never runs under
        // it.
        if (r.interfaces) return *r.interfaces;
    }
    std::vector<IPv4Interface> out;
    ifaddrs* list = nullptr;
    // If the system query fails the list is empty, so onLocalNetwork answers false for every
    // address.
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        IPv4Interface one;
        one.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        one.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        out.push_back(one);
    }
    freeifaddrs(list);
    return out;
}

bool NetworkPath::onLocalNetwork(uint32_t address) {
    for (const auto& i : interfaces())
        if (i.mask != 0 && (address & i.mask) == (i.address & i.mask)) return true;
    return false;
}

void NetworkPath::setInterfaces(std::optional<std::vector<IPv4Interface>> interfaces) {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    // An equal list, or nullopt replacing nullopt, changes nothing: no generation bump and no
    // updates.
    if (r.interfaces == interfaces) return;
    r.interfaces = std::move(interfaces);
    ++r.generation;
    deliverAllLocked(r);
}

void NetworkPath::setSatisfied(bool satisfied) {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    // No change check here; deliverLocked drops a value a monitor already heard.
    r.satisfied = satisfied;
    deliverAllLocked(r);
}

void NetworkPath::holdUpdates(bool hold) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.held = hold;
    deliverAllLocked(r);
}

void NetworkPath::reset() {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.satisfied = true;
    r.held = false;
    // The generation moves only when a scripted list is actually dropped, so resetting an
    // unscripted registry sends no repeat updates.
    if (r.interfaces) {
        r.interfaces.reset();
        ++r.generation;
    }
    deliverAllLocked(r);
}

std::vector<std::string> NetworkPath::log() {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.log;
}

void NetworkPath::clearLog() {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.log.clear();
}

PathMonitor::PathMonitor(std::string queueLabel) : state_(std::make_shared<State>(std::move(queueLabel))) {}

PathMonitor::~PathMonitor() {
    // Cancelling first means no update queued from now on calls the handler.
    cancel();
    // Let an update already running finish here, so the queue is never the last owner of its state.
    if (!state_->queue.isCurrent()) state_->queue.flush();
}

void PathMonitor::start(Handler handler) {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    {
        std::lock_guard<std::mutex> s(state_->mutex);
        // A second start, or a start after cancel, returns without replacing the handler or
        // registering again.
        if (state_->started || state_->cancelled) return;
        state_->started = true;
        state_->handler = std::move(handler);
    }
    r.log.push_back("start " + state_->queue.label());
    r.monitors.push_back(state_);
    // The first value goes out right away unless held; while held it arrives when the hold is
    // released.
    if (!r.held) deliverLocked(r, state_, r.satisfied);
}

void PathMonitor::cancel() {
    bool was = false;
    {
        std::lock_guard<std::mutex> s(state_->mutex);
        // Cancel may come before start; it still marks the state cancelled, so a later start is
        // refused.
        was = state_->started && !state_->cancelled;
        state_->cancelled = true;
        state_->handler = nullptr;
    }
    // Logged only on the first cancel of a started monitor. The registry lock is taken after the
    // state lock is released, keeping the registry-then-state order elsewhere free of inversion.
    if (was) {
        auto& r = registry();
        std::lock_guard<std::mutex> hold(r.mutex);
        r.log.push_back("cancel " + state_->queue.label());
    }
}

const std::string& PathMonitor::queueLabel() const {
    return state_->queue.label();
}

void PathMonitor::flush() {
    state_->queue.flush();
}

}  // namespace platform
