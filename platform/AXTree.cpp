/*
 * Keeps the element trees of the modelled apps in one process-wide table keyed by process id and
 * element id, guarded by a single mutex. The table holds per-element timeouts, latencies,
 * multi-attribute faults and attribute values, plus per-app quit times and a request observer.
 * Every copy call first runs timed, which calls the observer and makes the request through
 * detail::timedRequest, and reads the value with lookup only when that request succeeded. The
 * Script functions write the table directly, and loadTree checks a JSON tree in full before
 * building it node by node through them.
 */
#include "platform/AXTree.h"

#include "platform/Clock.h"
#include "platform/Files.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform::AX {
namespace detail {
// The focused-field stand-in's request model (latency on the Clock, refusals, the call log).
int timedRequest(pid_t pid, double timeout, const std::string& attribute, uint64_t element,
                 std::optional<double> latency);
void noteResult(int err);
std::optional<std::string> subroleNow(const Element& element);
}  // namespace detail

namespace Script {
void resetTree();
}  // namespace Script

namespace {

using Key = std::pair<pid_t, uint64_t>;

// All of the table's state; every map is keyed per element except quits, which applies to a whole
// process.
struct Tree {
    std::mutex mutex;
    std::map<Key, double> timeouts;
    std::map<Key, double> latencies;
    std::map<Key, Script::MultipleFault> faults;
    std::map<pid_t, double> quits;
    std::function<void()> observer;
    // Attribute values by element, then by attribute name; removing an attribute leaves the
    // element's map in place, possibly empty.
    std::map<Key, std::map<std::string, AttributeValue>> attributes;
};

// A function-local static, so the table is built on first use and shared by every thread.
Tree& tree() {
    static Tree t;
    return t;
}

Key keyOf(const Element& e) { return {e.pid, e.id}; }

// One request to the element on the Clock: its latency, the app's refusal, and the app quitting.
int timed(const Element& element, const std::string& attribute) {
    // Read before taking the lock: messagingTimeout locks the same non-recursive mutex itself.
    const double timeout = Script::messagingTimeout(element);
    std::optional<double> latency;
    std::function<void()> observer;
    {
        auto& t = tree();
        std::lock_guard<std::mutex> g(t.mutex);
        if (auto it = t.latencies.find(keyOf(element)); it != t.latencies.end()) latency = it->second;
        // The observer is copied under the lock and called after it is released, so the observer
        // can call back into the Script functions without deadlocking.
        observer = t.observer;
    }
    if (observer) observer();
    int err = detail::timedRequest(element.pid, timeout, attribute, element.id, latency);
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // Checked after the request, against the Clock as it ends: with quitAt(pid, 10), a request
    // ending at 10 or later answers errInvalidUIElement even if it had succeeded.
    if (auto it = t.quits.find(element.pid); it != t.quits.end() && Clock::monotonic() >= it->second)
        err = errInvalidUIElement;
    return err;
}

// The attribute's value as the app holds it now, without a request.
int lookup(const Element& element, const std::string& attribute, AttributeValue& out) {
    // The app element's focus comes from the focused-field model and is checked before any set
    // attribute, so an "AXFocusedUIElement" set on the app element is never read; no focused
    // element answers errNoValue.
    if (attribute == "AXFocusedUIElement" && element.id == 0) {
        if (auto f = Script::focusedNow(element.pid)) {
            out = AttributeValue::ofElement(*f);
            return errSuccess;
        }
        return errNoValue;
    }
    {
        auto& t = tree();
        std::lock_guard<std::mutex> g(t.mutex);
        if (auto el = t.attributes.find(keyOf(element)); el != t.attributes.end())
            if (auto it = el->second.find(attribute); it != el->second.end()) {
                out = it->second;
                return errSuccess;
            }
    }
    // Only reached when no "AXRole" was set, so an explicit role on the app element wins over
    // "AXApplication".
    if (attribute == "AXRole" && element.id == 0) {
        out = AttributeValue::ofText("AXApplication");
        return errSuccess;
    }
    // A set "AXSubrole" has already been answered from the table; only otherwise does the
    // focused-field model's subrole apply.
    if (attribute == "AXSubrole")
        if (auto sub = detail::subroleNow(element)) {
            out = AttributeValue::ofText(*sub);
            return errSuccess;
        }
    return errNoValue;
}

}  // namespace

Element applicationElement(pid_t pid) { return Element{0, pid}; }

// The timeout is per element key, so the app element and each tree element keep their own; 0
// erases the entry, and messagingTimeout then answers defaultMessagingTimeout.
int setMessagingTimeout(const Element& element, double seconds) {
    if (seconds < 0) return errIllegalArgument;
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    if (seconds == 0) t.timeouts.erase(keyOf(element));
    else t.timeouts[keyOf(element)] = seconds;
    return errSuccess;
}

int copyAttributeValue(const Element& element, const std::string& attribute, AttributeValue& out) {
    int err = timed(element, attribute);
    // lookup runs only after a successful request, so a timeout or quit error is never masked by a
    // value; noteResult receives the final code either way.
    if (err == errSuccess) err = lookup(element, attribute, out);
    detail::noteResult(err);
    return err;
}

int copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& attributes,
                                std::optional<std::vector<AttributeValue>>& out) {
    // Cleared first, so every failing path leaves `out` empty.
    out.reset();
    int err = timed(element, "AXMultiple");
    std::optional<Script::MultipleFault> fault;
    {
        auto& t = tree();
        std::lock_guard<std::mutex> g(t.mutex);
        if (auto it = t.faults.find(keyOf(element)); it != t.faults.end()) fault = it->second;
    }
    // A scripted error applies only when the request itself succeeded; a timeout or quit code from
    // timed takes precedence.
    if (err == errSuccess && fault && fault->error != errSuccess) err = fault->error;
    if (err == errSuccess && !(fault && fault->noList)) {
        std::vector<AttributeValue> values;
        values.reserve(attributes.size());
        for (const auto& name : attributes) {
            AttributeValue v;
            // Each name is looked up on its own without another request; a failing name becomes an
            // error value in its place, so the list stays one entry per name.
            const int one = lookup(element, name, v);
            values.push_back(one == errSuccess ? std::move(v) : AttributeValue::ofError(one));
        }
        // `keep` trims only a longer list: with three names and keep 2 the first two values
        // remain, with keep 0 an empty list is answered, and keep 5 changes nothing.
        if (fault && fault->keep && *fault->keep < values.size()) values.resize(*fault->keep);
        out = std::move(values);
    }
    detail::noteResult(err);
    return err;
}

namespace Script {

Element makeElement(pid_t pid, const std::string& role) {
    // Made as a field of the focused-field stand-in, so ids are shared and the element can take focus.
    const Element e = makeField(pid, "");
    // Every element made here starts with an "AXRole", even an empty one; build removes it again
    // when the node gave none.
    setAttribute(e, "AXRole", AttributeValue::ofText(role));
    return e;
}

void setAttribute(const Element& element, const std::string& attribute, std::optional<AttributeValue> value) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // An empty optional removes just that attribute; an element with no attributes is left alone.
    if (value) t.attributes[keyOf(element)][attribute] = std::move(*value);
    else if (auto it = t.attributes.find(keyOf(element)); it != t.attributes.end()) it->second.erase(attribute);
}

double messagingTimeout(const Element& element) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    auto it = t.timeouts.find(keyOf(element));
    return it == t.timeouts.end() ? defaultMessagingTimeout : it->second;
}

void setElementLatency(const Element& element, double seconds) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // A negative value erases the entry, so requests fall back to the app's latency, while 0 is
    // stored and makes requests to this element take no time.
    if (seconds < 0) t.latencies.erase(keyOf(element));
    else t.latencies[keyOf(element)] = seconds;
}

void setMultipleFault(const Element& element, std::optional<MultipleFault> fault) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // The fault stays until replaced or removed here or cleared by resetTree.
    if (fault) t.faults[keyOf(element)] = *fault;
    else t.faults.erase(keyOf(element));
}

void onRequest(std::function<void()> observer) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // Only one observer is held; a new one replaces the previous, and an empty function stops the
    // calls.
    t.observer = std::move(observer);
}

void quitAt(pid_t pid, double monotonicAt) {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    // A later call replaces the earlier time for the same process; the time covers every element
    // of that process.
    t.quits[pid] = monotonicAt;
}

namespace {

// An absent key counts as valid; only a present key of the wrong type fails.
bool isText(const nlohmann::json& node, const char* key) { return !node.contains(key) || node[key].is_string(); }

// The whole shape is checked before anything is made, so a wrong tree loads nothing.
bool wellFormed(const nlohmann::json& node, int depth) {
    // The root is depth 0, so a chain of up to 1001 nested objects passes.
    if (!node.is_object() || depth > 1000) return false;  // deeper than any window; keeps the recursion short
    for (const char* key : {"role", "subrole", "identifier", "domID", "description", "title", "value", "name"})
        if (!isText(node, key)) return false;
    if (node.contains("classes")) {
        if (!node["classes"].is_array()) return false;
        for (const auto& c : node["classes"])
            if (!c.is_string()) return false;
    }
    if (node.contains("frame")) {
        const auto& f = node["frame"];
        if (!f.is_array() || f.size() != 4) return false;
        for (const auto& v : f)
            if (!v.is_number()) return false;
    }
    if (node.contains("focused") && !node["focused"].is_boolean()) return false;
    // A negative latency is refused because setElementLatency would treat it as forgetting the
    // latency instead of storing it.
    if (node.contains("latency") && !(node["latency"].is_number() && node["latency"].get<double>() >= 0)) return false;
    if (node.contains("children")) {
        if (!node["children"].is_array()) return false;
        // Every child is checked before anything is built, so the get<> calls in build can rely on
        // each value having the type checked here.
        for (const auto& c : node["children"])
            if (!wellFormed(c, depth + 1)) return false;
    }
    return true;
}

Element build(pid_t pid, const nlohmann::json& node, LoadedTree& out) {
    // Nodes are built in preorder, each parent before its children.
    const Element e = makeElement(pid, node.value("role", ""));
    // Removing the empty role makes a node without "role" answer errNoValue for "AXRole" rather
    // than an empty text.
    if (!node.contains("role")) setAttribute(e, "AXRole", std::nullopt);
    static const std::pair<const char*, const char*> texts[] = {
        {"subrole", "AXSubrole"},       {"identifier", "AXIdentifier"}, {"domID", "AXDOMIdentifier"},
        {"description", "AXDescription"}, {"title", "AXTitle"},         {"value", "AXValue"},
    };
    for (const auto& [key, attribute] : texts)
        if (node.contains(key)) setAttribute(e, attribute, AttributeValue::ofText(node[key].get<std::string>()));
    // The subrole goes both into the attribute table and to the focused-field model.
    if (node.contains("subrole")) setSubrole(e, node["subrole"].get<std::string>());
    if (node.contains("classes"))
        setAttribute(e, "AXDOMClassList", AttributeValue::ofTexts(node["classes"].get<std::vector<std::string>>()));
    if (node.contains("frame")) {
        const auto& f = node["frame"];
        setAttribute(e, "AXPosition", AttributeValue::ofPoint(f[0].get<double>(), f[1].get<double>()));
        setAttribute(e, "AXSize", AttributeValue::ofSize(f[2].get<double>(), f[3].get<double>()));
    }
    if (node.value("focused", false)) focusInBackground(e);
    if (node.contains("latency")) setElementLatency(e, node["latency"].get<double>());
    // A name used by several nodes keeps the last one built in preorder.
    if (node.contains("name")) out.named[node["name"].get<std::string>()] = e;
    if (node.contains("children")) {
        std::vector<Element> children;
        for (const auto& c : node["children"]) {
            const Element child = build(pid, c, out);
            // Each child gets its parent link as it is built; "AXChildren" is set only when the
            // key is present, so an empty array gives an empty list while no key gives errNoValue.
            setAttribute(child, "AXParent", AttributeValue::ofElement(e));
            children.push_back(child);
        }
        setAttribute(e, "AXChildren", AttributeValue::ofElements(std::move(children)));
    }
    return e;
}

}  // namespace

std::optional<LoadedTree> loadTree(pid_t pid, const nlohmann::json& root) {
    // Nothing is written until the whole tree passes, so a bad tree changes no state; a good one
    // adds to whatever trees are already loaded.
    if (!wellFormed(root, 0)) return std::nullopt;
    LoadedTree out;
    out.root = build(pid, root, out);
    // Overwrites any earlier focused window of the same app, so the last tree loaded becomes that
    // app's window.
    setAttribute(applicationElement(pid), "AXFocusedWindow", AttributeValue::ofElement(out.root));
    return out;
}

std::optional<LoadedTree> loadTreeFile(pid_t pid, const std::string& path) {
    const auto bytes = Files::read(path);
    if (!bytes) return std::nullopt;
    // Parsing without exceptions marks bad JSON as discarded, which answers none just like an
    // unreadable file.
    auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return loadTree(pid, json);
}

// Clears every map and drops the observer, so the next request runs with default timeouts, no
// faults and no quit times.
void resetTree() {
    auto& t = tree();
    std::lock_guard<std::mutex> g(t.mutex);
    t.timeouts.clear();
    t.latencies.clear();
    t.faults.clear();
    t.quits.clear();
    t.observer = nullptr;
    t.attributes.clear();
}

}  // namespace Script

}  // namespace platform::AX
