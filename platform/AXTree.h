#pragma once
// The accessibility stand-in's element trees: the application element of a process, messaging
// timeouts per element, and the attributes a reader walks through another app's window and page
// ("AXFocusedUIElement", "AXFocusedWindow", "AXParent", "AXRole", "AXURL", "AXDocument"). Elements
// share identity with the focused-field stand-in (platform/FocusedField.h): a tree element can be an
// app's focused element. Every read takes the app's latency on the Clock and, when slower than the
// element's messaging timeout, ends with -25204 after that timeout; refusals set for the app apply.
#include "platform/FocusedField.h"

#include <optional>
#include <string>

namespace platform::AX {

// The system's messaging timeout for an element that was given none.
constexpr double defaultMessagingTimeout = 6.0;

// An attribute's value as the accessibility interface hands it over.
struct AttributeValue {
    enum class Kind { element, url, text, point, size, other };
    Kind kind = Kind::other;
    Element element;   // kind element
    std::string text;  // kind url (the absolute URL text) or text
    double x = 0, y = 0;           // kind point ("AXPosition": top-left origin, y down)
    double width = 0, height = 0;  // kind size ("AXSize")
    static AttributeValue ofElement(Element e) { return {Kind::element, e, {}}; }
    static AttributeValue ofURL(std::string url) { return {Kind::url, {}, std::move(url)}; }
    static AttributeValue ofText(std::string t) { return {Kind::text, {}, std::move(t)}; }
    static AttributeValue ofPoint(double x, double y) { return {Kind::point, {}, {}, x, y}; }
    static AttributeValue ofSize(double width, double height) { return {Kind::size, {}, {}, 0, 0, width, height}; }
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

// ---- script API (tests) ----
namespace Script {
// A new element of this app with the given "AXRole" (no parent, not focused).
Element makeElement(pid_t pid, const std::string& role);
// Sets (or with nothing removes) an attribute; an app's own attributes ("AXFocusedWindow") go on
// applicationElement(pid). "AXFocusedUIElement" is the focus (Script::focus/focusInBackground).
void setAttribute(const Element& element, const std::string& attribute, std::optional<AttributeValue> value);
// The messaging timeout the element holds now (the default when none was set).
double messagingTimeout(const Element& element);
}  // namespace Script

}  // namespace platform::AX
