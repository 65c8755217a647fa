/*
 * Keeps one process-wide table of key, mouse and global mouse monitors and runs each incoming
 * event through them. deliverKey passes a key-down through every key monitor in the order they
 * were added, each seeing the previous one's result, then looks for a main-menu key equivalent.
 * deliverMouse does the same with the mouse monitors whose types include the event's type, then
 * hands the event to its window. While either runs, a Handling guard makes the event the current
 * one and puts back the one before when it returns. All three monitor kinds draw tokens from one
 * counter, so one removeMonitor serves them all.
 */
#include "platform/LocalEvents.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/Menu.h"
#include "platform/RunLoop.h"

namespace platform::LocalEvents {
namespace {
struct MouseMonitor {
    std::vector<AppEventType> types;
    MouseHandler handler;
};
struct GlobalMouseMonitor {
    std::vector<AppEventType> types;
    GlobalMouseHandler handler;
};
struct State {
    std::map<uint64_t, KeyHandler> keys;
    std::map<uint64_t, MouseMonitor> mice;
    std::map<uint64_t, GlobalMouseMonitor> globalMice;
    // Shared by the three maps and starting at 1, so a token names at most one monitor and 0 is
    // never handed out.
    uint64_t next = 1;
    // Grows by one entry per key-down until reset.
    std::vector<std::string> keyLog;
    std::optional<CurrentEvent> current;
};
State& st() {
    static State s;
    return s;
}

// The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The main menu's key equivalents: the first enabled, visible item whose key and mask match.
std::shared_ptr<MenuItem> keyEquivalent(const std::shared_ptr<Menu>& menu, const AppKeyEvent& e) {
    // Nothing matches without a menu, or when the event carries no characters.
    if (!menu || !e.charactersIgnoringModifiers) return nullptr;
    constexpr uint64_t mask = KeyMask::shift | KeyMask::control | KeyMask::option | KeyMask::command;
    for (const auto& item : menu->items()) {
        // Submenus are refreshed by update() and searched depth first; an item that has a submenu
        // is never matched itself.
        if (item->submenu) {
            item->submenu->update();
            if (auto found = keyEquivalent(item->submenu, e)) return found;
            continue;
        }
        if (item->separator || item->keyEquivalent.empty() || !item->enabled || item->action.empty()) continue;
        if (item->hidden && !item->allowsKeyEquivalentWhenHidden) continue;
        // Keys compare case-insensitively, and only the four masked modifier bits count, on both
        // sides: an item "S" with command matches "s" with command, but not "s" with command and
        // shift.
        if (lower(item->keyEquivalent) == lower(*e.charactersIgnoringModifiers) &&
            (item->keyEquivalentModifierMask & mask) == (e.modifierFlags & mask))
            return item;
    }
    return nullptr;
}
// The event being handed on is the current one until the hand-over ends, also when a monitor or a
// window opens a nested delivery.
class Handling {
public:
    // Saves whatever was current, so a nested delivery restores the outer event when it ends.
    explicit Handling(CurrentEvent e) : before_(st().current) { st().current = e; }
    ~Handling() { st().current = before_; }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    std::optional<CurrentEvent> before_;
};
}  // namespace

std::optional<CurrentEvent> currentEvent() { return st().current; }
void setCurrentEvent(std::optional<CurrentEvent> e) { st().current = e; }

uint64_t addKeyDownMonitor(KeyHandler handler) {
    // Tokens rise with each add, and std::map walks them in ascending order, so monitors run in
    // the order they were added.
    uint64_t t = st().next++;
    st().keys[t] = std::move(handler);
    return t;
}

uint64_t addMouseMonitor(std::vector<AppEventType> types, MouseHandler handler) {
    uint64_t t = st().next++;
    st().mice[t] = MouseMonitor{std::move(types), std::move(handler)};
    return t;
}

uint64_t addGlobalMouseMonitor(std::vector<AppEventType> types, GlobalMouseHandler handler) {
    uint64_t t = st().next++;
    st().globalMice[t] = GlobalMouseMonitor{std::move(types), std::move(handler)};
    return t;
}

void removeMonitor(uint64_t token) {
    st().keys.erase(token);
    st().mice.erase(token);
    st().globalMice.erase(token);
}

size_t monitorCount() { return st().keys.size() + st().mice.size() + st().globalMice.size(); }

void deliverElsewhere(const MouseEvent& e) {
    // A copy: a handler may remove monitors (its own included) while the list is walked.
    auto monitors = st().globalMice;
    for (auto& [token, m] : monitors) {
        // Skips a monitor that an earlier handler removed during this walk.
        if (!st().globalMice.count(token)) continue;
        if (std::find(m.types.begin(), m.types.end(), e.type) == m.types.end()) continue;
        m.handler(e);
    }
}

bool deliverKey(const AppKeyEvent& event) {
    // The guard holds until return, early returns included, so the key-down stays current while
    // monitors and the menu action run.
    Handling handling({AppEventType::keyDown, event.windowNumber});
    std::optional<AppKeyEvent> e = event;
    // A copy, so handlers may add or remove monitors without breaking the loop; a monitor added
    // now first sees the next event.
    auto monitors = st().keys;
    for (auto& [token, handler] : monitors) {
        // Each handler gets the previous one's result; returning none consumes the event and ends
        // the walk.
        e = handler(*e);
        if (!e) {
            st().keyLog.push_back("consumed");
            return false;
        }
    }
    // Reached only by a key-down no monitor consumed; the menu is refreshed before the search.
    if (auto menu = MainMenu::get()) {
        menu->update();
        if (auto item = keyEquivalent(menu, *e)) {
            st().keyLog.push_back("menu " + item->title);
            Actions::send(*item);
            return true;
        }
    }
    // No menu item matched: the key-down is recorded as "window" and counts as having reached the
    // application.
    st().keyLog.push_back("window");
    return true;
}

bool deliverMouse(const MouseEvent& event) {
    Handling handling({event.type, event.windowNumber});
    std::optional<MouseEvent> e = event;
    auto monitors = st().mice;
    for (auto& [token, m] : monitors) {
        // Tests the current type, which an earlier monitor may have changed.
        if (std::find(m.types.begin(), m.types.end(), e->type) == m.types.end()) continue;
        e = m.handler(*e);
        if (!e) return false;
    }
    // The event may have no window; it still counts as delivered.
    if (AppWindow* w = e->window()) w->sendEvent(*e);
    return true;
}

void postEvent(const MouseEvent& e) {
    // The closure holds its own copy of the event; it meets the monitors as they stand when the
    // main loop runs it.
    RunLoop::main().post([e] { deliverMouse(e); });
}

std::vector<std::string> keyLog() { return st().keyLog; }

std::string typeName(AppEventType t) {
    switch (t) {
        case AppEventType::leftMouseDown: return "leftMouseDown";
        case AppEventType::leftMouseUp: return "leftMouseUp";
        case AppEventType::rightMouseDown: return "rightMouseDown";
        case AppEventType::rightMouseUp: return "rightMouseUp";
        case AppEventType::otherMouseDown: return "otherMouseDown";
        case AppEventType::otherMouseUp: return "otherMouseUp";
        case AppEventType::leftMouseDragged: return "leftMouseDragged";
        case AppEventType::rightMouseDragged: return "rightMouseDragged";
        case AppEventType::otherMouseDragged: return "otherMouseDragged";
        case AppEventType::mouseMoved: return "mouseMoved";
        case AppEventType::scrollWheel: return "scrollWheel";
        case AppEventType::keyDown: return "keyDown";
    }
    // For a value outside the listed enumerators.
    return "?";
}

// Replaces the whole state: monitors, key log and current event go, and the token counter restarts
// at 1.
void reset() { st() = State{}; }

}  // namespace platform::LocalEvents
