/*
 * Models the accessibility API for text fields in other apps. Each field keeps a timeline of
 * text-and-selection entries, so a read at a Clock moment sees the entry in force then, and
 * scripted or late changes land on schedule. Every request passes through request, which logs a
 * Call, sleeps the app's latency bounded by the timeout, and applies any scripted refusal;
 * noteError then stamps the outcome on that call and on the thread's lastError. A second state,
 * WriteSide, holds subroles, write policies, the write log and the manual-accessibility switch. No
 * function here holds both states' locks at once.
 */
#include "platform/FocusedField.h"

#include "platform/Clock.h"
#include "platform/FieldEffects.h"
#include "platform/Privacy.h"
#include "platform/Workspace.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <set>
#include <mutex>

namespace platform::AX {
namespace Script {
void resetWriteSide();
void resetTree();
}  // namespace Script
namespace {

// One state of a field: text in UTF-16 units and its selection, in force from `from` on the
// monotonic Clock until a later entry's time.
struct Entry {
    double from = 0;
    std::u16string text;
    Range selection;
};

// exists false makes the element gone for every read and write. text false turns the value into a
// non-text one. The other two flags turn off the selection range and the string-for-range
// attribute.
struct Field {
    pid_t pid = 0;
    bool exists = true;
    bool text = true;
    bool selectionIsRange = true;
    bool stringForRange = true;
    std::vector<Entry> timeline;  // in time order; the last entry at or before a moment holds then
    // The app's own undo history: what the field held before each change of its text, newest last.
    // Every change pushes (the person's typing and every write alike), as a text view's undo manager.
    std::vector<Entry> undo;
};

// focused maps pid to element id, fields are keyed by element id, latency and refusal are per pid,
// and calls logs every request in the order it began.
struct State {
    std::mutex mutex;
    // Ids start at 1, so they never collide with the 0 used for app-level requests such as
    // AXFocusedUIElement and AXRole. reset leaves nextId as it is, so ids are not reused within a
    // process.
    uint64_t nextId = 1;
    std::map<pid_t, uint64_t> focused;  // each app's focused element
    std::map<uint64_t, Field> fields;
    std::map<pid_t, double> latency;
    std::map<pid_t, int> refusal;
    std::vector<Call> calls;
};

State& state() {
    static State s;
    return s;
}

// thread_local, so each thread's lastError reports its own last call.
thread_local int lastErr = errSuccess;

// The Range values used throughout count these UTF-16 units, not code points.
std::u16string toUnits(const std::string& utf8) {
    const auto u = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string toUtf8(const std::u16string& units) {
    std::string out;
    icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(out);
    return out;
}

// The entry that holds at `at` (caller holds the lock); the earliest when all lie later.
const Entry* entryAt(const Field& f, double at) {
    // Example: with entries from 1 and 5, a read at 3 gives the first, a read at 7 gives the
    // second, and a read at 0 falls back to the first.
    const Entry* out = f.timeline.empty() ? nullptr : &f.timeline.front();
    for (const auto& e : f.timeline)
        if (e.from <= at) out = &e;
    return out;
}

// Undo keeps the entry that held at the new entry's time, and only when the text differs.
// Selection-only changes and same-text writes therefore leave undo alone. undo() passes false so
// that a restore is not pushed again.
void addEntry(Field& f, Entry e, bool undoable = true) {
    if (undoable) {
        const Entry* prior = entryAt(f, e.from);
        if (prior && prior->text != e.text) f.undo.push_back(*prior);
    }
    auto& tl = f.timeline;
    tl.push_back(std::move(e));
    // stable_sort keeps insertion order among entries with equal times, so entryAt, which takes
    // the last match, sees the newest of them.
    std::stable_sort(tl.begin(), tl.end(), [](const Entry& a, const Entry& b) { return a.from < b.from; });
    // Time only moves on: what an entry already in force replaced can never be read again.
    const double now = Clock::monotonic();
    // Example: entries from 1, 4 and 9 with now at 5. current stops at index 1, because 4 <= 5 and
    // 9 > 5. The entry from 1 is erased, the one from 4 stays as the current state, and the one
    // from 9 waits. An entry still in the future is never dropped.
    size_t current = 0;
    while (current + 1 < tl.size() && tl[current + 1].from <= now) ++current;
    tl.erase(tl.begin(), tl.begin() + static_cast<std::ptrdiff_t>(current));
}

// The caret is collapsed after the last UTF-16 unit, so "abc" gives the selection {3,0}.
Entry endCaret(double at, const std::string& text) {
    Entry e;
    e.from = at;
    e.text = toUnits(text);
    e.selection = {static_cast<int64_t>(e.text.size()), 0};
    return e;
}

// Model one request to an app: it takes the app's latency on the Clock, bounded by the timeout.
// Answers the error the request ends with (before looking at the attribute itself).
// `latency`, when given, is the element's own and takes the place of the app's.
int request(pid_t pid, double timeout, const std::string& attribute, uint64_t element,
            std::optional<double> latency = std::nullopt) {
    double delay = 0;
    int refused = 0;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (auto it = s.latency.find(pid); it != s.latency.end()) delay = it->second;
        if (latency) delay = *latency;
        if (auto it = s.refusal.find(pid); it != s.refusal.end()) refused = it->second;
        // The call is logged under the lock before any sleep, with error 0 and the start time;
        // noteError fills in the error afterwards.
        s.calls.push_back({attribute, element, timeout, 0, Clock::monotonic(), pid});
    }
    int err = refused;
    if (delay > 0) {
        // Example: latency 2 with timeout 0.5 sleeps 0.5 and ends with errCannotComplete, which
        // replaces any refusal. Timeout 0 means no bound, so the full latency is slept. A refusal
        // still applies after an on-time delay.
        const bool late = timeout > 0 && delay > timeout;
        Clock::sleep(late ? timeout : delay);
        if (late) err = errCannotComplete;
    }
    return err;
}

// Sets the thread's lastError and writes the same error into the newest logged call.
void noteError(int err) {
    lastErr = err;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (!s.calls.empty()) s.calls.back().error = err;
}

// A live field of this element (caller holds the lock); nullptr when it is gone.
Field* live(State& s, const Element& element) {
    auto it = s.fields.find(element.id);
    // The pid must match as well, so an id looked up under another app is treated as gone.
    if (it == s.fields.end() || !it->second.exists || it->second.pid != element.pid) return nullptr;
    return &it->second;
}

}  // namespace

// Trust follows only the scripted accessibility privacy state.
bool isProcessTrusted() { return Privacy::state(Privacy::accessibility) == Privacy::State::granted; }

bool focusHidden(pid_t pid);

std::optional<Element> focusedElement(pid_t pid, double messagingTimeout) {
    int err = request(pid, messagingTimeout, "AXFocusedUIElement", 0);
    // An app set to hide its focus answers no value until setManualAccessibility has been called
    // for it.
    if (err == errSuccess && focusHidden(pid)) err = errNoValue;
    std::optional<Element> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        auto it = s.focused.find(pid);
        // A focused id whose field was removed also gives errNoValue rather than an element.
        if (it != s.focused.end() && live(s, Element{it->second, pid})) out = Element{it->second, pid};
        else err = errNoValue;
    }
    noteError(err);
    return out;
}

// With no front app, no request is logged; only lastError changes.
std::optional<Element> focusedElement(double messagingTimeout) {
    const auto pid = Workspace::frontPid();
    if (!pid) {
        lastErr = errFailure;
        return std::nullopt;
    }
    return focusedElement(*pid, messagingTimeout);
}

std::optional<std::u16string> valueUnits(const Element& element, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXValue", element.id);
    std::optional<std::u16string> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        const Field* f = live(s, element);
        if (!f) err = errInvalidUIElement;  // the element is gone
        else if (!f->text) err = errSuccess;  // a value, but not text: the product reads none
        else if (const Entry* e = entryAt(*f, Clock::monotonic())) out = e->text;
        else err = errNoValue;
    }
    noteError(err);
    return out;
}

std::optional<std::string> value(const Element& element, double messagingTimeout) {
    // Errors and the call log come from valueUnits; this only converts the units to UTF-8.
    auto units = valueUnits(element, messagingTimeout);
    if (!units) return std::nullopt;
    return toUtf8(*units);
}

std::optional<Range> selectedTextRange(const Element& element, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXSelectedTextRange", element.id);
    std::optional<Range> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        const Field* f = live(s, element);
        if (!f) err = errInvalidUIElement;
        else if (!f->selectionIsRange || !f->text) err = errSuccess;  // a value that is no range
        else if (const Entry* e = entryAt(*f, Clock::monotonic())) out = e->selection;
        else err = errNoValue;
    }
    noteError(err);
    return out;
}

std::optional<std::u16string> stringForRange(const Element& element, Range range, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXStringForRange", element.id);
    std::optional<std::u16string> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        const Field* f = live(s, element);
        if (!f) err = errInvalidUIElement;
        else if (!f->stringForRange || !f->text) err = errParameterizedAttributeUnsupported;
        else if (const Entry* e = entryAt(*f, Clock::monotonic()); !e) err = errNoValue;
        else if (range.location < 0 || range.length < 0 ||
                 range.location + range.length > static_cast<int64_t>(e->text.size()))
            err = errIllegalArgument;
        else out = e->text.substr(static_cast<size_t>(range.location), static_cast<size_t>(range.length));
    }
    noteError(err);
    return out;
}

std::optional<std::string> applicationRole(pid_t pid, double messagingTimeout) {
    // A vanished process skips the latency model but still logs its call, so tests see the
    // attempt.
    if (!Workspace::processExists(pid)) {
        {
            auto& s = state();
            std::lock_guard<std::mutex> g(s.mutex);
            s.calls.push_back({"AXRole", 0, messagingTimeout, 0, Clock::monotonic(), pid});
        }
        noteError(errInvalidUIElement);
        return std::nullopt;
    }
    const int err = request(pid, messagingTimeout, "AXRole", 0);
    noteError(err);
    if (err != errSuccess) return std::nullopt;
    // Any live process answers the application role once its request succeeds.
    return std::string("AXApplication");
}

int lastError() { return lastErr; }

namespace Script {

Element makeField(pid_t pid, const std::string& text) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    const uint64_t id = s.nextId++;
    Field f;
    f.pid = pid;
    // The first entry is dated -1e300 so that it holds at every Clock time. The new field starts
    // unfocused, with an empty undo history.
    f.timeline.push_back(endCaret(-1e300, text));
    s.fields[id] = f;
    return Element{id, pid};
}

Element focusField(pid_t pid, const std::string& text) {
    const Element e = makeField(pid, text);
    focus(e);
    return e;
}

// Changes only which element the app would report, not which app is in front.
void focusInBackground(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.focused[element.pid] = element.id;
}

void focus(const Element& element) {
    focusInBackground(element);
    Workspace::Script::setFront(element.pid);
}

// Only the front app loses its focused element; the other apps keep theirs.
void clearFocus() {
    const auto pid = Workspace::frontPid();
    if (!pid) return;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.focused.erase(*pid);
}

void setValue(const Element& element, const std::string& text) { setValueAt(element, Clock::monotonic(), text); }

// Makes the field text again. The entry may be dated ahead of the Clock, for a change the app
// makes later. Undo grows only when the text changes.
void setValueAt(const Element& element, double monotonicAt, const std::string& text) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.fields.find(element.id);
    if (it == s.fields.end()) return;
    it->second.text = true;
    addEntry(it->second, endCaret(monotonicAt, text));
}

void setValueNotText(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (auto it = s.fields.find(element.id); it != s.fields.end()) it->second.text = false;
}

// Copies the text in force now so that only the selection changes; undo therefore does not grow.
void setSelection(const Element& element, Range range) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.fields.find(element.id);
    if (it == s.fields.end()) return;
    const double now = Clock::monotonic();
    Entry e;
    if (const Entry* cur = entryAt(it->second, now)) e = *cur;
    e.from = now;
    e.selection = range;
    it->second.selectionIsRange = true;
    addEntry(it->second, std::move(e));
}

void setSelectionNotRange(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (auto it = s.fields.find(element.id); it != s.fields.end()) it->second.selectionIsRange = false;
}

void setStringForRangeSupported(const Element& element, bool supported) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (auto it = s.fields.find(element.id); it != s.fields.end()) it->second.stringForRange = supported;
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

// Models the person's typing: it replaces the selection as it stands at monotonicAt. When shape is
// given, it computes the inserted units from the text before the caret, in place of units.
// Example: "abc" with selection {1,1} and units "XY" gives "aXYc" with the caret at {3,0}.
bool insertOverSelection(const Element& element, const std::u16string& units, double monotonicAt,
                         const std::function<std::u16string(const std::u16string&)>& shape, bool trailingNewline) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    Field* f = live(s, element);
    if (!f || !f->text) return false;
    Entry e;
    if (const Entry* cur = entryAt(*f, monotonicAt)) e = *cur;
    const auto size = static_cast<int64_t>(e.text.size());
    // Clamping keeps a stale selection inside the text, so {10,2} on 4 units becomes {4,0}.
    const int64_t loc = std::clamp<int64_t>(e.selection.location, 0, size);
    const int64_t len = std::clamp<int64_t>(e.selection.length, 0, size - loc);
    const std::u16string put = shape ? shape(e.text.substr(0, static_cast<size_t>(loc))) : units;
    e.text = e.text.substr(0, static_cast<size_t>(loc)) + put + e.text.substr(static_cast<size_t>(loc + len));
    e.selection = {loc + static_cast<int64_t>(put.size()), 0};
    // The newline goes after the caret, which stays before it.
    if (trailingNewline && (e.text.empty() || e.text.back() != u'\n')) e.text += u'\n';
    e.from = monotonicAt;
    addEntry(*f, std::move(e));
    return true;
}

// Deletes the selection, or with a collapsed caret the unit before it, taking both halves of a
// surrogate pair. Example: "a" plus an emoji is 3 units with the caret at 3; unit 2 is a low
// surrogate and unit 1 a high one, so 2 units go and the caret lands at 1. At location 0 nothing
// is removed, but an entry is still added.
bool deleteBackward(const Element& element, double monotonicAt) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    Field* f = live(s, element);
    if (!f || !f->text) return false;
    Entry e;
    if (const Entry* cur = entryAt(*f, monotonicAt)) e = *cur;
    const auto size = static_cast<int64_t>(e.text.size());
    int64_t loc = std::clamp<int64_t>(e.selection.location, 0, size);
    int64_t len = std::clamp<int64_t>(e.selection.length, 0, size - loc);
    if (len == 0 && loc > 0) {
        len = 1;
        --loc;
        if (loc > 0 && e.text[static_cast<size_t>(loc)] >= 0xDC00 && e.text[static_cast<size_t>(loc)] <= 0xDFFF &&
            e.text[static_cast<size_t>(loc - 1)] >= 0xD800 && e.text[static_cast<size_t>(loc - 1)] <= 0xDBFF) {
            --loc;
            ++len;
        }
    }
    e.text.erase(static_cast<size_t>(loc), static_cast<size_t>(len));
    e.selection = {loc, 0};
    e.from = monotonicAt;
    addEntry(*f, std::move(e));
    return true;
}

// Restores the newest saved text and selection at monotonicAt without pushing it, so repeated
// calls walk further back. False once the history is empty.
bool undo(const Element& element, double monotonicAt) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    Field* f = live(s, element);
    if (!f || !f->text || f->undo.empty()) return false;
    Entry e = f->undo.back();
    f->undo.pop_back();
    e.from = monotonicAt;
    addEntry(*f, std::move(e), false);
    return true;
}

size_t undoDepth(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    const Field* f = live(s, element);
    return f ? f->undo.size() : 0;
}

// Reads the script state directly, with no latency, no logging and no lastError change; textNow
// and selectionNow do the same.
std::optional<Element> focusedNow(pid_t pid) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.focused.find(pid);
    if (it == s.focused.end() || !live(s, Element{it->second, pid})) return std::nullopt;
    return Element{it->second, pid};
}

std::optional<std::u16string> textNow(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    const Field* f = live(s, element);
    if (!f || !f->text) return std::nullopt;
    const Entry* e = entryAt(*f, Clock::monotonic());
    if (!e) return std::nullopt;
    return e->text;
}

std::optional<Range> selectionNow(const Element& element) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    const Field* f = live(s, element);
    if (!f) return std::nullopt;
    const Entry* e = entryAt(*f, Clock::monotonic());
    if (!e) return std::nullopt;
    return e->selection;
}

// Clears both states and the workspace script. nextId is kept, so old Element values never match
// new fields.
void reset() {
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        s.focused.clear();
        s.fields.clear();
        s.latency.clear();
        s.refusal.clear();
        s.calls.clear();
    }
    resetWriteSide();
    resetTree();
    Workspace::Script::reset();
}

}  // namespace Script

// Returns a copy, so a test can inspect it while requests go on.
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

// ---- subrole and the manual-accessibility switch ----
namespace {
// subroles and writes are keyed by element id; manualWrites counts setManualAccessibility calls
// per pid; policies holds each app's WritePolicy.
struct WriteSide {
    std::mutex mutex;
    std::map<uint64_t, std::string> subroles;
    std::map<pid_t, int> manualWrites;
    std::map<pid_t, WritePolicy> policies;
    std::map<uint64_t, std::vector<std::string>> writes;
    std::set<pid_t> hiddenFocus;  // apps whose focus shows only after the manual-accessibility switch
};
WriteSide& writeSide() {
    static WriteSide w;
    return w;
}
}  // namespace

std::optional<std::string> subrole(const Element& element, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXSubrole", element.id);
    std::optional<std::string> out;
    if (err == errSuccess) {
        bool exists = false;
        {
            auto& s = state();
            std::lock_guard<std::mutex> g(s.mutex);
            exists = live(s, element) != nullptr;
        }
        if (!exists) {
            err = errInvalidUIElement;
        } else {
            auto& w = writeSide();
            std::lock_guard<std::mutex> g(w.mutex);
            if (auto it = w.subroles.find(element.id); it != w.subroles.end()) out = it->second;
            else err = errNoValue;
        }
    }
    noteError(err);
    return out;
}

bool focusHidden(pid_t pid) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    // Focus becomes visible after any setManualAccessibility call for the pid.
    return w.hiddenFocus.count(pid) && !w.manualWrites.count(pid);
}

int setManualAccessibility(pid_t pid, bool /*on*/) {
    {
        auto& w = writeSide();
        std::lock_guard<std::mutex> g(w.mutex);
        // The count rises before the refusal is looked up, so even a refused call is counted and
        // unhides focus. The answer is the scripted refusal, with no latency and no logged Call.
        ++w.manualWrites[pid];
    }
    int refused = 0;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (auto it = s.refusal.find(pid); it != s.refusal.end()) refused = it->second;
    }
    return refused;
}

namespace Script {
void setSubrole(const Element& element, std::optional<std::string> subrole) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    if (subrole) w.subroles[element.id] = *subrole;
    else w.subroles.erase(element.id);
}

void hideFocusUntilManualAccessibility(pid_t pid) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    w.hiddenFocus.insert(pid);
}

int manualAccessibilityWrites(pid_t pid) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    auto it = w.manualWrites.find(pid);
    return it == w.manualWrites.end() ? 0 : it->second;
}

void resetWriteSide() {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    w.subroles.clear();
    w.manualWrites.clear();
    w.hiddenFocus.clear();
    w.policies.clear();
    w.writes.clear();
}

void setWritePolicy(pid_t pid, const WritePolicy& policy) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    w.policies[pid] = policy;
}

std::vector<std::string> writes(const Element& element) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    auto it = w.writes.find(element.id);
    return it == w.writes.end() ? std::vector<std::string>{} : it->second;
}
}  // namespace Script

// ---- writes ----
namespace {
// An app with no scripted policy gets a default-constructed WritePolicy.
WritePolicy policyOf(pid_t pid) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    auto it = w.policies.find(pid);
    return it == w.policies.end() ? WritePolicy{} : it->second;
}

void noteWrite(const Element& element, const std::string& attribute) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    w.writes[element.id].push_back(attribute);
}

// The first half of `units`, never ending between the halves of a surrogate pair.
std::u16string firstHalf(const std::u16string& units) {
    size_t n = units.size() / 2;
    // Example: 5 units give n = 2; if unit 1 is a high surrogate, n drops to 1.
    if (n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
    return units.substr(0, n);
}

// One write: the app's latency and refusal first, then its policy; `edit` turns the field's current
// entry into the written one and answers false when the app rejects the arguments.
int writeAttribute(const Element& element, double timeout, const std::string& attribute, const std::string& detail,
          const std::function<bool(Entry&, const WritePolicy&, const FieldEffects::Policy&)>& edit) {
    // The "set " prefix in the call log keeps writes apart from reads of the same attribute.
    int err = request(element.pid, timeout, "set " + attribute, element.id);
    if (err == errSuccess) {
        // The write is logged before the field checks, so a write rejected as gone or refused
        // still appears in writes().
        noteWrite(element, attribute + " " + detail);
        const WritePolicy wp = policyOf(element.pid);
        const FieldEffects::Policy fx = FieldEffects::of(element.pid);
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        Field* f = live(s, element);
        const double now = Clock::monotonic();
        const Entry* cur = f ? entryAt(*f, now) : nullptr;
        if (!f) err = errInvalidUIElement;
        else if (!f->text || !cur) err = errIllegalArgument;
        else if (wp.mode == WritePolicy::Mode::refuses) err = errFailure;
        else {
            Entry e = *cur;
            if (!edit(e, wp, fx)) {
                err = errIllegalArgument;
            } else {
                if (fx.trailingNewline && (e.text.empty() || e.text.back() != u'\n')) e.text += u'\n';
                // A positive lateSeconds schedules the app's change for later, and reads see the
                // old text until then; a negative value counts as now.
                e.from = now + std::max(0.0, wp.lateSeconds);
                addEntry(*f, std::move(e));
                // The text has already changed, but errFailure is reported. Selection-range writes
                // are exempt from this.
                if (wp.reportsFailure && attribute != "AXSelectedTextRange") err = errFailure;
            }
        }
    }
    noteError(err);
    return err;
}

// What the app puts in for `units` written after `before`.
std::u16string shaped(const std::u16string& units, const std::u16string& before, const WritePolicy& wp,
                      const FieldEffects::Policy& fx) {
    // A partial write keeps only the first half, before FieldEffects shapes it against the text
    // before the caret.
    const std::u16string in = wp.mode == WritePolicy::Mode::partly ? firstHalf(units) : units;
    return FieldEffects::transform(fx, before, in);
}
}  // namespace

std::optional<std::u16string> selectedText(const Element& element, double messagingTimeout) {
    int err = request(element.pid, messagingTimeout, "AXSelectedText", element.id);
    std::optional<std::u16string> out;
    if (err == errSuccess) {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        const Field* f = live(s, element);
        const Entry* e = f ? entryAt(*f, Clock::monotonic()) : nullptr;
        if (!f) err = errInvalidUIElement;
        else if (!f->text || !e) err = errNoValue;
        else {
            // The same clamping as insertOverSelection, so a stale selection still yields a
            // substring.
            const auto size = static_cast<int64_t>(e->text.size());
            const int64_t loc = std::clamp<int64_t>(e->selection.location, 0, size);
            const int64_t len = std::clamp<int64_t>(e->selection.length, 0, size - loc);
            out = e->text.substr(static_cast<size_t>(loc), static_cast<size_t>(len));
        }
    }
    noteError(err);
    return out;
}

std::optional<bool> selectedTextSettable(const Element& element, double messagingTimeout) {
    const int err = request(element.pid, messagingTimeout, "settable AXSelectedText", element.id);
    std::optional<bool> out;
    int result = err;
    if (err == errSuccess) {
        bool exists = false;
        {
            auto& s = state();
            std::lock_guard<std::mutex> g(s.mutex);
            exists = live(s, element) != nullptr;
        }
        // Settability comes only from the app's policy, not from the field.
        if (exists) out = policyOf(element.pid).selectedTextSettable;
        else result = errInvalidUIElement;
    }
    noteError(result);
    return out;
}

int setSelectedText(const Element& element, const std::u16string& units, double messagingTimeout) {
    if (!policyOf(element.pid).selectedTextSettable) {
        // When the attribute is unsettable, the request still costs latency and is logged, but the
        // field and the write log stay untouched.
        const int err = request(element.pid, messagingTimeout, "set AXSelectedText", element.id);
        noteError(err == errSuccess ? errAttributeUnsupported : err);
        return err == errSuccess ? errAttributeUnsupported : err;
    }
    return writeAttribute(element, messagingTimeout, "AXSelectedText", toUtf8(units),
                 [&](Entry& e, const WritePolicy& wp, const FieldEffects::Policy& fx) {
                     const auto size = static_cast<int64_t>(e.text.size());
                     const int64_t loc = std::clamp<int64_t>(e.selection.location, 0, size);
                     const int64_t len = std::clamp<int64_t>(e.selection.length, 0, size - loc);
                     const std::u16string before = e.text.substr(0, static_cast<size_t>(loc));
                     const std::u16string put = shaped(units, before, wp, fx);
                     e.text = before + put + e.text.substr(static_cast<size_t>(loc + len));
                     e.selection = {loc + static_cast<int64_t>(put.size()), 0};
                     return true;
                 });
}

int setValue(const Element& element, const std::u16string& units, double messagingTimeout) {
    return writeAttribute(element, messagingTimeout, "AXValue", toUtf8(units),
                 [&](Entry& e, const WritePolicy& wp, const FieldEffects::Policy& fx) {
                     // AXValue replaces the whole text, so shaping sees an empty prefix and the
                     // caret goes to the end.
                     e.text = shaped(units, u"", wp, fx);
                     e.selection = {static_cast<int64_t>(e.text.size()), 0};
                     return true;
                 });
}

int setSelectedTextRange(const Element& element, Range range, double messagingTimeout) {
    return writeAttribute(element, messagingTimeout, "AXSelectedTextRange",
                          std::to_string(range.location) + "," + std::to_string(range.length),
                 [&](Entry& e, const WritePolicy& wp, const FieldEffects::Policy&) {
                     // Checked against the text in force now; {5,0} on 5 units passes, and
                     // anything past the end fails.
                     if (range.location < 0 || range.length < 0 ||
                         range.location + range.length > static_cast<int64_t>(e.text.size()))
                         return false;
                     // An app that ignores cursor moves accepts the write but keeps its selection.
                     if (!wp.ignoresCursorMove) e.selection = range;
                     return true;
                 });
}

}  // namespace platform::AX

// The request model shared with the element trees (platform/AXTree.cpp).
namespace platform::AX::detail {
// Lets the element trees share the latency, refusal and call-log model. A given latency replaces
// the app's own.
int timedRequest(pid_t pid, double timeout, const std::string& attribute, uint64_t element,
                 std::optional<double> latency) {
    return request(pid, timeout, attribute, element, latency);
}
// Reads the subrole directly, with no latency, no liveness check and no logging.
std::optional<std::string> subroleNow(const Element& element) {
    auto& w = writeSide();
    std::lock_guard<std::mutex> g(w.mutex);
    if (auto it = w.subroles.find(element.id); it != w.subroles.end()) return it->second;
    return std::nullopt;
}
void noteResult(int err) { noteError(err); }
}  // namespace platform::AX::detail
