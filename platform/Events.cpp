/*
 * Models the system event stream in one State behind a recursive mutex: event taps, posted
 * synthetic keys, input idle times and counts, and secure input. EventsScript::key records the
 * person's input, picks the live taps that want the event, newest first, under the lock, and posts
 * delivery to the main run loop, where late active taps are switched off and a dropped event stops
 * later taps. Posted keys go to this process's first responder or to a target app's focused field
 * through AX::Script, and each is logged for postedLog. Script calls make source or event creation
 * fail a set number of times, schedule secure input, and reset everything except the tap list.
 */
#include "platform/Events.h"

#include "platform/Clock.h"
#include "platform/FieldEffects.h"
#include "platform/FirstResponderKeys.h"
#include "platform/Files.h"
#include "platform/FocusedField.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "platform/Privacy.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <unistd.h>

#include <unicode/unistr.h>

namespace platform {
namespace {

struct State {
    // Weak pointers: a tap lives as long as its creator holds it; create prunes expired entries.
    std::vector<std::weak_ptr<EventTap>> taps;
    // Descriptions of events that passed every active tap, in delivery order.
    std::vector<std::string> frontApp;
    std::map<int64_t, std::string> names;
    std::optional<double> lastKey, lastMouse, lastAny;  // monotonic seconds
    std::optional<double> lastButton[3];                // left, right, other
    uint64_t keyDowns = 0;
    uint32_t mouseDowns[3] = {0, 0, 0};
    // Remaining creation failures; each failed call uses one up.
    int failSources = 0, failEvents = 0;
    std::vector<EventsScript::Posted> posted;
    bool secure = false;
    int secureAtQuery = 0;  // secure entry turns on at this many more queries (0: not scheduled)
    std::optional<pid_t> secureOwner;
    int secureDisables = 0;
    // Taps refused for lack of listen-event access.
    int refused = 0;
    // Seconds an active tap's event may be late before the system switches the tap off.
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

std::string quoted(const std::u16string& units) {
    std::string out;
    // UTF-16 to UTF-8, then single quotes, e.g. u"hi" becomes "'hi'".
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return "'" + out + "'";
}

// The key with exactly these modifiers (the device-dependent bits aside).
bool chord(const SyntheticKey& e, uint16_t key, uint64_t mods) {
    // Only these four modifier bits are compared, so other flag bits never block a match, while an
    // extra Shift does.
    constexpr uint64_t all = EventFlag::command | EventFlag::control | EventFlag::option | EventFlag::shift;
    return e.virtualKey == key && (e.flags & all) == mods;
}

bool isPaste(const SyntheticKey& e) { return chord(e, 9, EventFlag::command); }
// Undo needs an empty payload; paste matches even when the key carries text.
bool isUndo(const SyntheticKey& e) { return e.unicode.empty() && chord(e, 6, EventFlag::command); }

// The editing keys a field understands besides typed text, named as the posted-event log shows them.
enum class Editing { none, right, selectToStart, selectAll, newLine };
Editing editingKey(const SyntheticKey& e) {
    // Any key carrying a payload is typed text, never an editing key.
    if (!e.unicode.empty()) return Editing::none;
    if (chord(e, 124, 0)) return Editing::right;
    if (chord(e, 126, EventFlag::command | EventFlag::shift)) return Editing::selectToStart;
    if (chord(e, 0, EventFlag::command)) return Editing::selectAll;
    if (chord(e, 36, EventFlag::shift)) return Editing::newLine;
    return Editing::none;
}

// The target app's focused field takes the key: a payload goes in over the selection, Command-V puts in
// the general pasteboard's plain string. Answers the app that received it.
std::optional<pid_t> deliverPosted(std::optional<pid_t> target, const SyntheticKey& e) {
    // With no target the key goes to the front app; no front app or no focused field means nobody
    // received it.
    const std::optional<pid_t> app = target ? target : Workspace::frontPid();
    if (!app) return std::nullopt;
    const auto field = AX::Script::focusedNow(*app);
    if (!field) return std::nullopt;
    // A key-up counts as received but leaves the field alone.
    if (!e.keyDown) return app;
    const Editing editing = editingKey(e);
    if (editing == Editing::right || editing == Editing::selectToStart || editing == Editing::selectAll) {
        const auto sel = AX::Script::selectionNow(*field);
        const auto text = AX::Script::textNow(*field);
        if (!sel || !text) return app;
        // Right collapses a selection to its end; Command-Shift-Up selects from the selection's anchor
        // (its start) back to the start of the field; Command-A selects everything.
        if (editing == Editing::right) AX::Script::setSelection(*field, {sel->location + sel->length, 0});
        else if (editing == Editing::selectToStart) AX::Script::setSelection(*field, {0, sel->location});
        else AX::Script::setSelection(*field, {0, static_cast<int64_t>(text->size())});
        return app;
    }
    if (isUndo(e)) {
        // The app's own undo: the field's last change goes back, whoever made it.
        AX::Script::undo(*field, Clock::monotonic() + std::max(0.0, FieldEffects::of(*app).typingDelay));
        return app;
    }
    std::u16string units;
    if (editing == Editing::newLine) {
        units = u"\n";  // Shift-Return: a line break inside the message, never a send
    } else if (isPaste(e)) {
        // An empty pasteboard inserts nothing and the key is answered as received.
        if (auto text = Pasteboard::general()->string()) {
            const auto u = icu::UnicodeString::fromUTF8(*text);
            units.assign(u.getBuffer(), static_cast<size_t>(u.length()));
        }
    } else if (!(e.flags & (EventFlag::command | EventFlag::control))) {
        units = e.unicode;
    }
    constexpr uint16_t deleteKey = 0x33;
    // The delete key with no text to insert removes backward, unless Command or Control is held.
    if (units.empty() && e.virtualKey == deleteKey && !(e.flags & (EventFlag::command | EventFlag::control))) {
        AX::Script::deleteBackward(*field, Clock::monotonic() + std::max(0.0, FieldEffects::of(*app).typingDelay));
        return app;
    }
    if (units.empty()) return app;
    const auto policy = FieldEffects::of(*app);
    AX::Script::insertOverSelection(
        *field, units, Clock::monotonic() + std::max(0.0, policy.typingDelay),
        [&](const std::u16string& before) { return FieldEffects::transform(policy, before, units); },
        policy.trailingNewline);
    return app;
}

// Delivery runs before the lock is taken; only the log append happens under it.
void post(std::optional<pid_t> target, const SyntheticKey& e) {
    // Our own events reach the field directly: they never count as the person's input. Keys posted to
    // this process go to our key window's first responder when there is one.
    std::optional<pid_t> delivered;
    // For this process, keys the first responder refuses fall through to the focused-field path.
    if (target && *target == ::getpid() && FirstResponderKeys::deliver(e)) delivered = target;
    else delivered = deliverPosted(target, e);
    std::lock_guard<std::recursive_mutex> g(mu());
    st().posted.push_back({target, delivered, e});
}

// Left is 0, right is 1, anything else is 2.
int buttonIndex(Events::MouseButton b) { return b == Events::MouseButton::left ? 0 : b == Events::MouseButton::right ? 1 : 2; }

std::string describe(EventType t, const KeyEvent& e) {
    char buf[96];
    // Any type that is neither down nor up is written as "flags"; e.g. a repeated down of key 36
    // with no flags reads "down 36 flags=0x0 repeat".
    const char* kind = t == EventType::keyDown ? "down" : t == EventType::keyUp ? "up" : "flags";
    std::snprintf(buf, sizeof buf, "%s %u flags=0x%llx%s", kind, static_cast<unsigned>(e.keyCode),
                  static_cast<unsigned long long>(e.flags), e.autorepeat ? " repeat" : "");
    return buf;
}

}  // namespace

std::shared_ptr<EventTap> EventTap::create(Options options, uint64_t mask, Callback callback) {
    // A refused tap is counted and the caller gets a null pointer.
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
// Enabling an invalidated tap leaves it off for good.
void EventTap::enable(bool on) { enabled_ = on && valid_; }
void EventTap::invalidate() {
    valid_ = false;
    enabled_ = false;
}

// enabled_ drops at once, but the notice only arrives later on the main loop, and only if the tap
// is still alive and valid then.
void EventTap::disableBySystem(bool byUserInput) {
    if (!valid_) return;
    enabled_ = false;
    // The notice reaches the callback on the main loop, like every other event of the tap.
    std::weak_ptr<EventTap> weak;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        // Finds this tap's weak pointer in the list; a tap not listed gets no notice at all.
        for (auto& w : st().taps)
            if (auto p = w.lock(); p.get() == this) weak = p;
    }
    const EventType t = byUserInput ? EventType::tapDisabledByUserInput : EventType::tapDisabledByTimeout;
    RunLoop::main().post([weak, t] {
        if (auto tap = weak.lock(); tap && tap->isValid()) {
            // The notice carries only its type; the other key fields stay at their defaults.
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
        // Names set by a script win over the process table.
        if (it != st().names.end()) return it->second;
    }
    // Modelled apps have no process of their own: a real process may hold the same number.
    if (pid <= 0 || pid >= RunningApps::firstVirtualPid) return std::nullopt;
    // Reads the real process name; e.g. "bash\n" loses its line end and becomes "bash".
    auto comm = Files::read("/proc/" + std::to_string(pid) + "/comm");
    if (!comm) return std::nullopt;
    while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\r')) comm->pop_back();
    return *comm;
}

double secondsSinceLastInput(InputKind kind) {
    std::lock_guard<std::recursive_mutex> g(mu());
    std::optional<double> last;
    switch (kind) {
        case InputKind::keyDown: last = st().lastKey; break;
        case InputKind::mouseDown: last = st().lastMouse; break;
        case InputKind::any: last = st().lastAny; break;
        case InputKind::leftMouseDown: last = st().lastButton[0]; break;
        case InputKind::rightMouseDown: last = st().lastButton[1]; break;
        case InputKind::otherMouseDown: last = st().lastButton[2]; break;
    }
    const double now = Clock::monotonic();
    // Example: last input at 100 s and now 103.5 s gives 3.5; a time in the future gives 0; input
    // never seen gives the whole monotonic time.
    return last ? std::max(0.0, now - *last) : now;
}

uint64_t keyDownCount() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().keyDowns;
}

uint32_t mouseDownCount(MouseButton button) {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().mouseDowns[buttonIndex(button)];
}

std::optional<EventSource> createEventSource(SourceState state) {
    std::lock_guard<std::recursive_mutex> g(mu());
    // failSourceCreation(2) makes the next two calls fail and the third succeed.
    if (st().failSources > 0) {
        --st().failSources;
        return std::nullopt;
    }
    return EventSource{static_cast<int>(state)};
}

std::optional<SyntheticKey> createKeyboardEvent(const EventSource&, uint16_t virtualKey, bool keyDown) {
    std::lock_guard<std::recursive_mutex> g(mu());
    if (st().failEvents > 0) {
        --st().failEvents;
        return std::nullopt;
    }
    SyntheticKey e;
    e.keyDown = keyDown;
    e.virtualKey = virtualKey;
    // Marks the event as this process's own, the origin a posted event carries.
    e.sourcePid = ::getpid();
    return e;
}

void keyboardSetUnicodeString(SyntheticKey& event, const std::u16string& units) {
    // Anything past maxPayload UTF-16 units is cut off.
    event.unicode = units.substr(0, maxPayload);  // what does not fit in the payload never arrives
}

void postToHIDTap(const SyntheticKey& event) { post(std::nullopt, event); }
void postToPid(pid_t pid, const SyntheticKey& event) { post(pid, event); }

bool isSecureInputEnabled() {
    std::lock_guard<std::recursive_mutex> g(mu());
    // setSecureInputAtQuery(3) makes the third query turn secure entry on; it then stays on, with
    // no owner.
    if (st().secureAtQuery > 0 && --st().secureAtQuery == 0) st().secure = true;
    return st().secure;
}

std::optional<pid_t> secureInputOwner() {
    std::lock_guard<std::recursive_mutex> g(mu());
    // An owner is reported only while secure entry is on.
    return st().secure ? st().secureOwner : std::nullopt;
}

void disableSecureInput() {
    std::lock_guard<std::recursive_mutex> g(mu());
    // Every call is counted, including ones that change nothing.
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
    // movedAgo 0.25 puts the stamp 250,000,000 ns before now, floored at 0 when the host clock is
    // younger than that.
    const uint64_t agoNs = static_cast<uint64_t>(std::max(0.0, opts.movedAgo) * 1e9);
    const uint64_t nowNs = Clock::ticksToNanos(Clock::hostTicks());
    const uint64_t movedNs = nowNs > agoNs ? nowNs - agoNs : 0;
    // A raw stamp wins; otherwise nanoseconds, host ticks, or 0 as the options choose.
    if (opts.rawStamp) e.timestamp = *opts.rawStamp;
    else if (opts.stamp == Stamp::nanos) e.timestamp = movedNs;
    else if (opts.stamp == Stamp::ticks) e.timestamp = Clock::nanosToTicks(movedNs);
    else e.timestamp = 0;

    std::vector<std::weak_ptr<EventTap>> receivers;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        // Only events with no source process count as the person's input; repeats update lastAny
        // but not the key time or count.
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
        // Lateness adds the scripted age to the wait in the queue: moved 0.8 s ago and waited 0.3
        // s gives 1.1, over the default 1.0 timeout.
        const double lateness = ago + (Clock::monotonic() - postedAt);
        double timeout;
        {
            std::lock_guard<std::recursive_mutex> g(mu());
            timeout = st().tapTimeout;
        }
        for (const auto& w : receivers) {
            auto tap = w.lock();
            if (!tap || !tap->isValid()) continue;
            // Only default (active) taps are subject to the timeout and may drop events; the
            // others get each event they were picked for.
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
        // Reached only when no active tap dropped the event.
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
    // A key-down counts toward keyDowns and sets the key time.
    if (kind == Events::InputKind::keyDown) {
        st().lastKey = now;
        ++st().keyDowns;
    }
    // A generic mouse-down sets only lastMouse; the per-button kinds below also set their button's
    // time and count.
    if (kind == Events::InputKind::mouseDown) st().lastMouse = now;
    if (kind == Events::InputKind::leftMouseDown || kind == Events::InputKind::rightMouseDown ||
        kind == Events::InputKind::otherMouseDown) {
        const auto b = kind == Events::InputKind::leftMouseDown    ? Events::MouseButton::left
                       : kind == Events::InputKind::rightMouseDown ? Events::MouseButton::right
                                                                   : Events::MouseButton::other;
        st().lastMouse = st().lastButton[buttonIndex(b)] = now;
        ++st().mouseDowns[buttonIndex(b)];
    }
}

void click(Events::MouseButton button) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const double now = Clock::monotonic();
    const int i = buttonIndex(button);
    st().lastAny = st().lastMouse = st().lastButton[i] = now;
    // Also counts toward lastAny, unlike a key-down with a source process.
    ++st().mouseDowns[i];  // wraps at 2^32 like the Mac's counter
}

void setMouseDownCount(Events::MouseButton button, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().mouseDowns[buttonIndex(button)] = value;
}

void failSourceCreation(int n) {
    std::lock_guard<std::recursive_mutex> g(mu());
    // Replaces any pending count instead of adding to it.
    st().failSources = n;
}

void failEventCreation(int n) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().failEvents = n;
}

std::vector<Posted> posted() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().posted;
}

std::vector<std::string> postedLog() {
    std::lock_guard<std::recursive_mutex> g(mu());
    std::vector<std::string> out;
    for (const auto& p : st().posted) {
        // Key-ups are left out; checks run in order, so paste and undo names win over editing
        // names and typed text.
        if (!p.event.keyDown) continue;
        const Editing editing = editingKey(p.event);
        if (isPaste(p.event)) out.push_back("cmd-v");
        else if (isUndo(p.event)) out.push_back("cmd-z");
        else if (editing == Editing::right) out.push_back("right");
        else if (editing == Editing::selectToStart) out.push_back("cmd-shift-up");
        else if (editing == Editing::selectAll) out.push_back("cmd-a");
        else if (editing == Editing::newLine) out.push_back("shift-return");
        else if (!p.event.unicode.empty() && !(p.event.flags & (EventFlag::command | EventFlag::control)))
            out.push_back("typed " + quoted(p.event.unicode));
        else {
            char buf[64];
            std::snprintf(buf, sizeof buf, "down %u flags=0x%llx", static_cast<unsigned>(p.event.virtualKey),
                          static_cast<unsigned long long>(p.event.flags));
            out.push_back(buf);
        }
    }
    return out;
}

void clearPosted() {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().posted.clear();
}

void setIdle(double seconds) {
    std::lock_guard<std::recursive_mutex> g(mu());
    const double at = Clock::monotonic() - seconds;
    // setIdle(30) makes every kind of input read about 30 s ago; the counts are untouched.
    st().lastAny = st().lastKey = st().lastMouse = at;
    for (auto& b : st().lastButton) b = at;
}

void setSecureInput(bool on, std::optional<pid_t> owner) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().secure = on;
    // Turning secure entry off drops its owner.
    st().secureOwner = on ? owner : std::nullopt;
}

void setSecureInputAtQuery(int query) {
    std::lock_guard<std::recursive_mutex> g(mu());
    // Negative values clamp to 0, which means not scheduled.
    st().secureAtQuery = std::max(0, query);
}

int disableSecureInputCalls() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().secureDisables;
}

void reset() {
    std::lock_guard<std::recursive_mutex> g(mu());
    // Taps survive because their creators still hold them; every other field, the timeout
    // included, returns to its default.
    auto taps = std::move(st().taps);
    st() = State{};
    st().taps = std::move(taps);
}

}  // namespace EventsScript
}  // namespace platform
