/*
 * Models global hot-key registration and application event handlers in one process-wide State
 * guarded by a recursive mutex. registerHotKey refuses a key code and modifier pair already
 * registered here or marked as held by another app through holdElsewhere, logging each attempt
 * with its status. Script::press finds the registration for a pair and sends an event carrying its
 * id through dispatch, which tries the handlers matching the event's class and kind in
 * installation order until one answers something other than eventNotHandledErr; a pair with no
 * registration is logged as going to the front app. Hot-key and handler refs come from one counter
 * starting at 1.
 */
#include "platform/HotKeys.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace platform::HotKeys {
namespace {

struct HandlerEntry {
    HandlerRef ref;
    uint32_t eventClass;
    uint32_t kind;
    Handler handler;
};

struct State {
    std::vector<Script::Registration> regs;
    std::vector<HandlerEntry> handlers;
    // Pairs another app holds; they make registration fail but never appear in regs.
    std::set<std::pair<uint32_t, uint32_t>> elsewhere;
    std::vector<std::string> log;
    // Shared by hot-key and handler refs and starting at 1, so 0, which a failed registration
    // writes to outRef, is never a real ref.
    uint64_t next = 1;
};

std::recursive_mutex& mu() {
    static std::recursive_mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}

// Spells a four-character code most significant byte first: 0x41424344 gives "ABCD".
std::string sig(uint32_t s) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((s >> shift) & 0xFF);
    return out;
}
// Key code 49 with modifiers 256 gives "49/256".
std::string combo(uint32_t key, uint32_t mods) { return std::to_string(key) + "/" + std::to_string(mods); }

}  // namespace

int32_t registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, uint32_t, HotKeyRef* outRef) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto& s = st();
    // A pair is taken when another app holds it or any registration here matches both key code and
    // modifiers.
    const bool taken = s.elsewhere.count({keyCode, modifiers}) > 0 ||
                       std::any_of(s.regs.begin(), s.regs.end(),
                                   [&](const auto& r) { return r.keyCode == keyCode && r.modifiers == modifiers; });
    const int32_t status = taken ? eventHotKeyExistsErr : noErr;
    s.log.push_back("register " + combo(keyCode, modifiers) + " " + sig(id.signature) + ":" + std::to_string(id.id) +
                    " -> " + std::to_string(status));
    if (taken) {
        if (outRef) *outRef = 0;
        return status;
    }
    const HotKeyRef ref = s.next++;
    s.regs.push_back({ref, keyCode, modifiers, id});
    if (outRef) *outRef = ref;
    return noErr;
}

int32_t unregisterHotKey(HotKeyRef ref) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto& v = st().regs;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& r) { return r.ref == ref; });
    // An unknown ref answers paramErr and logs nothing.
    if (it == v.end()) return -50;  // paramErr
    st().log.push_back("unregister " + sig(it->id.signature) + ":" + std::to_string(it->id.id));
    v.erase(it);
    return noErr;
}

// Several handlers may share a class and kind; dispatch tries them in the order installed.
HandlerRef installApplicationHandler(uint32_t eventClass, uint32_t kind, Handler handler) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const HandlerRef ref = st().next++;
    st().handlers.push_back({ref, eventClass, kind, std::move(handler)});
    return ref;
}

void removeHandler(HandlerRef ref) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto& v = st().handlers;
    // An unknown ref removes nothing.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& h) { return h.ref == ref; }), v.end());
}

namespace Script {

void holdElsewhere(uint32_t keyCode, uint32_t modifiers, bool held) {
    std::lock_guard<std::recursive_mutex> g(mu());
    if (held) st().elsewhere.insert({keyCode, modifiers});
    else st().elsewhere.erase({keyCode, modifiers});
}

int32_t dispatch(const HotKeyEvent& event) {
    std::vector<Handler> chain;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        // The matching handlers are copied under the lock so later installs or removals cannot
        // disturb this dispatch.
        for (const auto& h : st().handlers)
            if (h.eventClass == event.eventClass && h.kind == event.kind) chain.push_back(h.handler);
    }
    // Handlers run without the lock: one may register or unregister keys.
    int32_t status = eventNotHandledErr;
    for (const auto& h : chain) {
        // An empty handler counts as not handling the event, so the chain moves on.
        status = h ? h(event) : eventNotHandledErr;
        if (status != eventNotHandledErr) break;
    }
    return status;
}

Outcome press(uint32_t keyCode, uint32_t modifiers) {
    std::optional<HotKeyID> id;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        // Registration refuses duplicates, so at most one entry matches.
        for (const auto& r : st().regs)
            if (r.keyCode == keyCode && r.modifiers == modifiers) id = r.id;
        if (!id) {
            st().log.push_back("front app " + combo(keyCode, modifiers));
            return Outcome::frontApp;
        }
    }
    HotKeyEvent e;
    e.id = id;
    const int32_t status = dispatch(e);
    // Any status other than eventNotHandledErr, an error included, counts as handled.
    const Outcome out = status == eventNotHandledErr ? Outcome::notHandled : Outcome::handled;
    std::lock_guard<std::recursive_mutex> g(mu());
    st().log.push_back("press " + combo(keyCode, modifiers) + " -> " + (out == Outcome::handled ? "handled" : "not handled"));
    return out;
}

std::vector<Registration> registrations() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().regs;
}

size_t handlerCount() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().handlers.size();
}

std::vector<std::string> log() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().log;
}

void reset() {
    std::lock_guard<std::recursive_mutex> g(mu());
    // Also restarts the ref counter at 1 and drops the pairs held elsewhere.
    st() = State{};
}

}  // namespace Script
}  // namespace platform::HotKeys
