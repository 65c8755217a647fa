#include "platform/FocusedField.h"

#include "platform/Clock.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform::AX {
namespace {

struct Field {
    pid_t pid = 0;
    bool exists = true;
    bool text = true;
    std::vector<std::pair<double, std::string>> timeline;  // (monotonic from, value), in time order
};

struct State {
    std::mutex mutex;
    uint64_t nextId = 1;
    std::optional<pid_t> front;
    std::optional<uint64_t> focused;
    std::map<uint64_t, Field> fields;
    std::map<pid_t, double> latency;
    std::map<pid_t, int> refusal;
    std::vector<Call> calls;
};

State& state() {
    static State s;
    return s;
}

thread_local int lastErr = errSuccess;

// Model one request to an app: it takes the app's latency on the Clock, bounded by the timeout.
// Answers the error the request ends with (before looking at the attribute itself).
int request(pid_t pid, double timeout, const std::string& attribute, uint64_t element) {
    double delay = 0;
    int refused = 0;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (auto it = s.latency.find(pid); it != s.latency.end()) delay = it->second;
        if (auto it = s.refusal.find(pid); it != s.refusal.end()) refused = it->second;
        s.calls.push_back({attribute, element, timeout, 0, Clock::monotonic()});
    }
    int err = refused;
    if (delay > 0) {
        const bool late = timeout > 0 && delay > timeout;
        Clock::sleep(late ? timeout : delay);
        if (late) err = errCannotComplete;
    }
    return err;
}

void noteError(int err) {
    lastErr = err;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (!s.calls.empty()) s.calls.back().error = err;
}

}  // namespace

std::optional<Element> focusedElement(double messagingTimeout) {
    pid_t pid;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (!s.front) {
            lastErr = errFailure;
            return std::nullopt;
        }
        pid = *s.front;
    }
    int err = request(pid, messagingTimeout, "AXFocusedUIElement", 0);
    std::optional<Element> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (s.focused && s.fields.count(*s.focused) && s.fields[*s.focused].exists && s.fields[*s.focused].pid == pid)
            out = Element{*s.focused, pid};
        else err = errNoValue;
    }
    noteError(err);
    return out;
}

std::optional<std::string> value(const Element& element, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXValue", element.id);
    std::optional<std::string> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        auto it = s.fields.find(element.id);
        if (it == s.fields.end() || !it->second.exists || it->second.pid != element.pid) {
            err = errFailure;  // the element is gone
        } else if (!it->second.text) {
            err = errSuccess;  // a value, but not text: the product reads none
        } else {
            const double now = Clock::monotonic();
            for (const auto& [from, v] : it->second.timeline)
                if (from <= now) out = v;
            if (!out) err = errNoValue;
        }
    }
    noteError(err);
    return out;
}

int lastError() { return lastErr; }

namespace Script {

Element makeField(pid_t pid, const std::string& text) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    const uint64_t id = s.nextId++;
    Field f;
    f.pid = pid;
    f.timeline.emplace_back(-1e300, text);
    s.fields[id] = f;
    return Element{id, pid};
}

Element focusField(pid_t pid, const std::string& text) {
    const Element e = makeField(pid, text);
    focus(e);
    return e;
}

void focus(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.front = element.pid;
    s.focused = element.id;
}

void clearFocus() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.focused.reset();
}

void setValue(const Element& element, const std::string& text) { setValueAt(element, Clock::monotonic(), text); }

void setValueAt(const Element& element, double monotonicAt, const std::string& text) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.fields.find(element.id);
    if (it == s.fields.end()) return;
    auto& tl = it->second.timeline;
    it->second.text = true;
    tl.emplace_back(monotonicAt, text);
    std::stable_sort(tl.begin(), tl.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void setValueNotText(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (auto it = s.fields.find(element.id); it != s.fields.end()) it->second.text = false;
}

void setLatency(pid_t pid, double seconds) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.latency[pid] = seconds;
}

void refuse(pid_t pid, int axError) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (axError == 0) s.refusal.erase(pid);
    else s.refusal[pid] = axError;
}

void removeElement(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (auto it = s.fields.find(element.id); it != s.fields.end()) it->second.exists = false;
}

void reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.front.reset();
    s.focused.reset();
    s.fields.clear();
    s.latency.clear();
    s.refusal.clear();
    s.calls.clear();
}

}  // namespace Script

std::vector<Call> calls() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.calls;
}

void clearCalls() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.calls.clear();
}

}  // namespace platform::AX
