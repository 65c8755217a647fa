#include "platform/AXTree.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform::AX {
namespace detail {
// The focused-field stand-in's request model (latency on the Clock, refusals, the call log).
int timedRequest(pid_t pid, double timeout, const std::string& attribute, uint64_t element);
void noteResult(int err);
}  // namespace detail

namespace Script {
void resetTree();
}  // namespace Script

namespace {

using Key = std::pair<pid_t, uint64_t>;

struct Tree {
    std::mutex mutex;
    std::map<Key, double> timeouts;
    std::map<Key, std::map<std::string, AttributeValue>> attributes;
};

Tree& tree() {
    static Tree t;
    return t;
}

Key keyOf(const Element& e) { return {e.pid, e.id}; }

}  // namespace

Element applicationElement(pid_t pid) { return Element{0, pid}; }

int setMessagingTimeout(const Element& element, double seconds) {
    if (seconds < 0) return errIllegalArgument;
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    if (seconds == 0) t.timeouts.erase(keyOf(element));
    else t.timeouts[keyOf(element)] = seconds;
    return errSuccess;
}

int copyAttributeValue(const Element& element, const std::string& attribute, AttributeValue& out) {
    const double timeout = Script::messagingTimeout(element);
    int err = detail::timedRequest(element.pid, timeout, attribute, element.id);
    if (err == errSuccess) {
        if (attribute == "AXFocusedUIElement" && element.id == 0) {
            if (auto f = Script::focusedNow(element.pid)) out = AttributeValue::ofElement(*f);
            else err = errNoValue;
        } else {
            auto& t = tree();
            std::lock_guard<std::mutex> g(t.mutex);
            auto el = t.attributes.find(keyOf(element));
            const AttributeValue* v = nullptr;
            if (el != t.attributes.end())
                if (auto it = el->second.find(attribute); it != el->second.end()) v = &it->second;
            if (v) out = *v;
            else if (attribute == "AXRole" && element.id == 0) out = AttributeValue::ofText("AXApplication");
            else err = errNoValue;
        }
    }
    detail::noteResult(err);
    return err;
}

namespace Script {

Element makeElement(pid_t pid, const std::string& role) {
    // Made as a field of the focused-field stand-in, so ids are shared and the element can take focus.
    const Element e = makeField(pid, "");
    setAttribute(e, "AXRole", AttributeValue::ofText(role));
    return e;
}

void setAttribute(const Element& element, const std::string& attribute, std::optional<AttributeValue> value) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    if (value) t.attributes[keyOf(element)][attribute] = std::move(*value);
    else if (auto it = t.attributes.find(keyOf(element)); it != t.attributes.end()) it->second.erase(attribute);
}

double messagingTimeout(const Element& element) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.timeouts.find(keyOf(element));
    return it == t.timeouts.end() ? defaultMessagingTimeout : it->second;
}

void resetTree() {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    t.timeouts.clear();
    t.attributes.clear();
}

}  // namespace Script

}  // namespace platform::AX
