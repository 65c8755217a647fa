#pragma once
// The accessibility stand-in's focused field: each application's focused element, its value, selection
// and text for a range, read the way the product reads another app's field ("AXFocusedUIElement",
// "AXValue", "AXSelectedTextRange", "AXStringForRange", "AXRole") with a messaging timeout. Field text
// is kept in UTF-16 and every position is in UTF-16 units. The person's typing is modelled as a
// timeline of values on the Clock; reads can be slow (they take their latency on the Clock, and a read
// slower than its timeout ends with -25204) or refused with the Mac's accessibility error codes. Which
// app is in front is the workspace's state (platform/Workspace.h); each app keeps its own focus.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::AX {

// The Mac's accessibility error codes that reads answer.
constexpr int errSuccess = 0;
constexpr int errFailure = -25200;
constexpr int errIllegalArgument = -25201;
constexpr int errInvalidUIElement = -25202;
constexpr int errAttributeUnsupported = -25205;
constexpr int errParameterizedAttributeUnsupported = -25213;
constexpr int errNoValue = -25212;
constexpr int errCannotComplete = -25204;  // a slow or hung app: the messaging timeout passed
constexpr int errAPIDisabled = -25211;

// An accessibility element. Identity is stable across reads and comparable.
struct Element {
    uint64_t id = 0;
    pid_t pid = 0;
    bool operator==(const Element&) const = default;
};

// A range of a field's text in UTF-16 units (CFRange).
struct Range {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const Range&) const = default;
};

// ---- product API ----
// AXIsProcessTrusted: this process holds the accessibility grant.
bool isProcessTrusted();
// The front application's focused element; none when there is no front app, no focused element, or the
// read fails (refused, or slower than `messagingTimeout` seconds). May block its thread for up to the
// timeout on the Clock.
std::optional<Element> focusedElement(double messagingTimeout);
// The focused element of the application with this pid, in front or not.
std::optional<Element> focusedElement(pid_t pid, double messagingTimeout);
// An element's "AXValue" as text; none when the read fails or the value is not text.
std::optional<std::string> value(const Element& element, double messagingTimeout);
std::optional<std::u16string> valueUnits(const Element& element, double messagingTimeout);
// "AXSelectedTextRange": none when the read fails or the value is not a range.
std::optional<Range> selectedTextRange(const Element& element, double messagingTimeout);
// The parameterised "AXStringForRange": none when the field lacks it (-25213) or the range falls
// outside its text (-25201).
std::optional<std::u16string> stringForRange(const Element& element, Range range, double messagingTimeout);
// "AXRole" of the application element of `pid` ("AXApplication"); a process that does not exist answers
// -25202, a busy one -25204 after the timeout.
std::optional<std::string> applicationRole(pid_t pid, double messagingTimeout);
// The error code of the calling thread's last read (errSuccess after a good one).
int lastError();

// ---- script API (tests) ----
namespace Script {
// Put an application in front with a focused text field holding `text`; answers the field.
Element focusField(pid_t pid, const std::string& text);
// A further field of the same app (focus does not move).
Element makeField(pid_t pid, const std::string& text);
// Focus this element inside its app and bring the app to the front.
void focus(const Element& element);
// Focus this element inside its app without bringing the app to the front.
void focusInBackground(const Element& element);
void clearFocus();                                   // the front app has no focused element
void setValue(const Element& element, const std::string& text);  // caret at the end
// The person's edit: from `monotonicAt` on (Clock::monotonic seconds) the field holds `text`, with
// the caret at its end.
void setValueAt(const Element& element, double monotonicAt, const std::string& text);
void setValueNotText(const Element& element);        // "AXValue" is not a string (a slider, say)
// The selection from now on (UTF-16 units); a location beyond the text is allowed (a stale caret).
void setSelection(const Element& element, Range range);
void setSelectionNotRange(const Element& element);   // "AXSelectedTextRange" holds something else
void setStringForRangeSupported(const Element& element, bool supported);
void setLatency(pid_t pid, double seconds);          // every read of the app takes this long
void refuse(pid_t pid, int axError);                 // every read of the app fails with this code (0: stop)
void removeElement(const Element& element);          // the field is gone: its reads fail
void reset();                                        // every field and app setting, and the front app

// What typing does to a field (used by the keyboard stand-in): `units` replace the selection at
// `monotonicAt`, built on the field's text as it is then; the caret ends after them. False when the
// element is gone or its value is not text.
// `shape`, when given, turns the typed units into what the app puts in, from the text before the caret;
// `trailingNewline` keeps a "\n" at the very end of the field (the caret stays before it).
bool insertOverSelection(const Element& element, const std::u16string& units, double monotonicAt,
                         const std::function<std::u16string(const std::u16string& before)>& shape = nullptr,
                         bool trailingNewline = false);
// The Delete key at `monotonicAt`: the selection goes, or the character before an empty caret (a
// surrogate pair whole). False when the element is gone or its value is not text.
bool deleteBackward(const Element& element, double monotonicAt);
// Command-Z in the field at `monotonicAt`: the text and selection it held before its last change come
// back. Each change of the text (the person's typing, a script edit, any write) pushes one step. False
// when the element is gone, its value is not text, or nothing is left to undo.
bool undo(const Element& element, double monotonicAt);
size_t undoDepth(const Element& element);
// The focused element of an app now, without a logged read.
std::optional<Element> focusedNow(pid_t pid);
// The field's text and selection now, without a logged read (tests and the keyboard stand-in).
std::optional<std::u16string> textNow(const Element& element);
std::optional<Range> selectionNow(const Element& element);
}  // namespace Script

// "AXSubrole" of an element ("AXSecureTextField" for a password field); none when unreadable or unset.
std::optional<std::string> subrole(const Element& element, double messagingTimeout);
// Sets "AXManualAccessibility" on the application element of `pid` (web-like apps expose their tree
// only after it); answers the accessibility error code. Every write is counted per pid.
int setManualAccessibility(pid_t pid, bool on);

// ---- writes to another app's field ----
// "AXSelectedText" read: the selected units of the field; none when unreadable.
std::optional<std::u16string> selectedText(const Element& element, double messagingTimeout);
// AXUIElementIsAttributeSettable for "AXSelectedText"; none when the question itself fails.
std::optional<bool> selectedTextSettable(const Element& element, double messagingTimeout);
// Writes of "AXSelectedText" (replaces the selection, caret after it), "AXValue" (the whole value,
// caret at its end) and "AXSelectedTextRange". Each answers the accessibility error code; what the
// field shows afterwards is the app's write policy's doing, so callers read back to judge.
int setSelectedText(const Element& element, const std::u16string& units, double messagingTimeout);
int setValue(const Element& element, const std::u16string& units, double messagingTimeout);
int setSelectedTextRange(const Element& element, Range range, double messagingTimeout);

// How an app takes accessibility writes. The normalisations of its typed text (platform/FieldEffects.h:
// capitals, smart quotes, CR LF, a trailing "\n") apply to written text as well.
struct WritePolicy {
    enum class Mode { applies, refuses, partly };
    Mode mode = Mode::applies;           // refuses: error -25200 and no change; partly: only the first half goes in
    bool selectedTextSettable = true;    // "AXSelectedText" can be written
    bool reportsFailure = false;         // a text or value write answers -25200 even though it applied
    bool ignoresCursorMove = false;      // "AXSelectedTextRange" writes answer success and change nothing
    double lateSeconds = 0;              // a write shows only this many seconds later (Clock)
};

namespace Script {
void setSubrole(const Element& element, std::optional<std::string> subrole);
// The app's focused element cannot be read ("AXFocusedUIElement" answers -25212) until it is sent
// "AXManualAccessibility", as web-content apps behave.
void hideFocusUntilManualAccessibility(pid_t pid);
// How many "AXManualAccessibility" writes each pid was sent.
int manualAccessibilityWrites(pid_t pid);
void setWritePolicy(pid_t pid, const WritePolicy& policy);
// The writes each element was sent, in order: "AXSelectedText <text>", "AXValue <text>",
// "AXSelectedTextRange <location>,<length>" (refused ones included).
std::vector<std::string> writes(const Element& element);
}  // namespace Script

// ---- observation log ----
struct Call {
    std::string attribute;  // "AXFocusedUIElement", "AXValue", "AXSelectedTextRange", "AXStringForRange", "AXRole"
    uint64_t element = 0;   // 0 for an app-level read
    double timeout = 0;
    int error = 0;
    double at = 0;          // Clock::monotonic() when the read began
    pid_t pid = 0;          // the app asked
};
std::vector<Call> calls();
void clearCalls();

}  // namespace platform::AX
