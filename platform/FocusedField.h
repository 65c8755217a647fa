#pragma once
// The accessibility stand-in's focused field: the front application's focused element and its value,
// read the way the product reads another app's field ("AXFocusedUIElement", then "AXValue") with a
// messaging timeout. The person's typing is modelled as a timeline of values on the Clock; reads can be
// slow (they take their latency on the Clock) or refused with the Mac's accessibility error codes.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::AX {

// The Mac's accessibility error codes that reads answer.
constexpr int errSuccess = 0;
constexpr int errFailure = -25200;
constexpr int errAttributeUnsupported = -25205;
constexpr int errNoValue = -25212;
constexpr int errCannotComplete = -25204;  // a slow or hung app: the messaging timeout passed
constexpr int errAPIDisabled = -25211;

// An accessibility element. Identity is stable across reads and comparable.
struct Element {
    uint64_t id = 0;
    pid_t pid = 0;
    bool operator==(const Element&) const = default;
};

// ---- product API ----
// The front application's focused element; none when there is no front app, no focused element, or the
// read fails (refused, or slower than `messagingTimeout` seconds). May block its thread for up to the
// timeout on the Clock: call it off the main thread.
std::optional<Element> focusedElement(double messagingTimeout);
// An element's "AXValue" as text; none when the read fails or the value is not text.
std::optional<std::string> value(const Element& element, double messagingTimeout);
// The error code of the calling thread's last read (errSuccess after a good one).
int lastError();

// ---- script API (tests) ----
namespace Script {
// Put an application in front with a focused text field holding `text`; answers the field.
Element focusField(pid_t pid, const std::string& text);
// A further field of the same app (focus does not move).
Element makeField(pid_t pid, const std::string& text);
void focus(const Element& element);
void clearFocus();                                   // the front app has no focused element
void setValue(const Element& element, const std::string& text);
// The person's edit: from `monotonicAt` on (Clock::monotonic seconds) the field holds `text`.
void setValueAt(const Element& element, double monotonicAt, const std::string& text);
void setValueNotText(const Element& element);        // "AXValue" is not a string (a slider, say)
void setLatency(pid_t pid, double seconds);          // every read of the app takes this long
void refuse(pid_t pid, int axError);                 // every read of the app fails with this code (0: stop)
void removeElement(const Element& element);          // the field is gone: its reads fail
void reset();
}  // namespace Script

// ---- observation log ----
struct Call {
    std::string attribute;  // "AXFocusedUIElement" or "AXValue"
    uint64_t element = 0;   // 0 for the app-level focused-element read
    double timeout = 0;
    int error = 0;
    double at = 0;          // Clock::monotonic() when the read began
};
std::vector<Call> calls();
void clearCalls();

}  // namespace platform::AX
