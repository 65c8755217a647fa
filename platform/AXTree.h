#pragma once
// The accessibility stand-in's element trees: the application element of a process, messaging
// timeouts per element, and the attributes a reader walks through another app's window and page
// ("AXFocusedUIElement", "AXFocusedWindow", "AXParent", "AXRole", "AXURL", "AXDocument"). Elements
// share identity with the focused-field stand-in (platform/FocusedField.h): a tree element can be an
// app's focused element. Every read takes the app's latency (or the element's own) on the Clock and,
// when slower than the element's messaging timeout, ends with -25204 after that timeout; refusals set
// for the app apply. Several attributes can be asked in one request, and whole trees load from JSON.
#include "platform/FocusedField.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::AX {

// The system's messaging timeout for an element that was given none.
constexpr double defaultMessagingTimeout = 6.0;

// An attribute's value as the accessibility interface hands it over.
struct AttributeValue {
    enum class Kind { element, url, text, point, size, elements, texts, error, other };
    Kind kind = Kind::other;
    Element element;   // kind element
    std::string text{};  // kind url (the absolute URL text) or text
    double x = 0, y = 0;           // kind point ("AXPosition": top-left origin, y down)
    double width = 0, height = 0;  // kind size ("AXSize")
    std::vector<Element> elements{};   // kind elements ("AXChildren")
    std::vector<std::string> texts{};  // kind texts ("AXDOMClassList")
    int error = 0;                   // kind error: a failed attribute's code in a multi-attribute answer
    static AttributeValue ofElement(Element e) { return {Kind::element, e, {}}; }
    static AttributeValue ofURL(std::string url) { return {Kind::url, {}, std::move(url)}; }
    static AttributeValue ofText(std::string t) { return {Kind::text, {}, std::move(t)}; }
    static AttributeValue ofPoint(double x, double y) { return {Kind::point, {}, {}, x, y}; }
    static AttributeValue ofSize(double width, double height) { return {Kind::size, {}, {}, 0, 0, width, height}; }
    static AttributeValue ofElements(std::vector<Element> list) {
        AttributeValue v;
        v.kind = Kind::elements;
        v.elements = std::move(list);
        return v;
    }
    static AttributeValue ofTexts(std::vector<std::string> list) {
        AttributeValue v;
        v.kind = Kind::texts;
        v.texts = std::move(list);
        return v;
    }
    static AttributeValue ofError(int code) {
        AttributeValue v;
        v.kind = Kind::error;
        v.error = code;
        return v;
    }
    static AttributeValue other() { return {}; }
};

// ---- product API ----
// AXUIElementCreateApplication: the element standing for the whole app.
Element applicationElement(pid_t pid);
// AXUIElementSetMessagingTimeout: how long any later request to this element may wait; 0 gives back
// the system's default. Answers an error code (a negative time is an illegal argument).
int setMessagingTimeout(const Element& element, double seconds);
// AXUIElementCopyAttributeValue: answers the error code; `out` holds the value on success. A value
// never set answers -25212; a request slower than the element's timeout -25204.
int copyAttributeValue(const Element& element, const std::string& attribute, AttributeValue& out);
// AXUIElementCopyMultipleAttributeValues without options: one request (one latency, one logged call
// named "AXMultiple") for all the names. Answers the request's error code; on success `out` holds the
// answer list, one value per name in order, with an error value in place of an attribute that failed,
// or nothing when the app answered no list.
int copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& attributes,
                                std::optional<std::vector<AttributeValue>>& out);

// ---- script API (tests) ----
namespace Script {
// A new element of this app with the given "AXRole" (no parent, not focused).
Element makeElement(pid_t pid, const std::string& role);
// Sets (or with nothing removes) an attribute; an app's own attributes ("AXFocusedWindow") go on
// applicationElement(pid). "AXFocusedUIElement" is the focus (Script::focus/focusInBackground).
void setAttribute(const Element& element, const std::string& attribute, std::optional<AttributeValue> value);
// The messaging timeout the element holds now (the default when none was set).
double messagingTimeout(const Element& element);
// Every request to this element takes `seconds` on the Clock in place of the app's latency (a
// negative value forgets it).
void setElementLatency(const Element& element, double seconds);
// How a multi-attribute request to this element goes wrong: the whole request fails with `error`, or
// succeeds answering no list, or answers a list cut to `keep` values. Nothing forgets the fault.
struct MultipleFault {
    int error = 0;
    bool noList = false;
    std::optional<size_t> keep;
};
void setMultipleFault(const Element& element, std::optional<MultipleFault> fault);
// Called on the requesting thread at the start of every request to an element of a tree or to an
// application element (nothing forgets it but reset): a test learns which worker asks, to step the
// virtual clock only while that worker waits.
void onRequest(std::function<void()> observer);
// The app quits at `monotonicAt` (Clock seconds): every request to it that ends then or later answers
// -25202 (invalid element).
void quitAt(pid_t pid, double monotonicAt);

// A whole tree of one app from JSON, its root becoming the app's "AXFocusedWindow". A node is an
// object; every key is optional:
//   "role", "subrole", "identifier", "domID", "description", "title", "value": texts of "AXRole",
//     "AXSubrole", "AXIdentifier", "AXDOMIdentifier", "AXDescription", "AXTitle", "AXValue";
//   "classes": list of texts ("AXDOMClassList"); "frame": [x, y, width, height] ("AXPosition" and
//     "AXSize"); "children": list of nodes ("AXChildren", each child's "AXParent" set);
//   "focused": true makes the node the app's focused element; "latency": seconds of its own;
//   "name": a key under which the loaded element is answered, for tests that script it further.
// Answers the root and the named elements; none (and nothing loaded) when the shape is wrong.
struct LoadedTree {
    Element root;
    std::map<std::string, Element> named;
};
std::optional<LoadedTree> loadTree(pid_t pid, const nlohmann::json& root);
std::optional<LoadedTree> loadTreeFile(pid_t pid, const std::string& path);
}  // namespace Script

}  // namespace platform::AX
