#pragma once
// The text the person selected in the focused field of the front app: read it, tell whether a later
// reading still shows it, and write a replacement over it (through the accessibility interface, else
// by typing or pasting). The session, typing assistance and the text transforms read selections only
// through here. Synchronous; callers on the main thread and on workers share only `asked`, under a lock.
#include "platform/FocusedField.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace murmelo::Selection {

// Where and what a selection was when it was read: never empty and never only blanks; untrimmed.
struct Spot {
    int32_t pid = 0;
    platform::AX::Element field;
    std::string text;
    bool operator==(const Spot&) const = default;
};

// The limit on the application element's reads, and the wait before the one retry after asking a
// process for its accessibility tree.
inline constexpr double appTimeout = 0.5;
inline constexpr double retryWait = 0.12;

std::optional<Spot> spot();
std::optional<std::string> read();
// The same process, the same element and canonically equal text (no trimming).
bool unchanged(const Spot& from, const std::optional<Spot>& to);
// Writes over whatever is selected in the front app now: "AXSelectedText", else typed or pasted by
// the insertion mode. False when there is no front app or text delivery could not deliver it.
bool replace(const std::string& text);
// The processes already asked for their accessibility tree (once each, for the life of the app).
std::set<int32_t> asked();

// What the reader asks of the desktop. The platform's answers unless a self-test puts its own scripted
// desktop in place (`ScopedDesk`), so the rules above can be proved without touching a real selection.
struct Desk {
    std::function<bool()> trusted;
    std::function<std::optional<int32_t>()> frontPid;
    std::function<std::optional<platform::AX::Element>(int32_t pid, double timeout)> focused;
    std::function<void(int32_t pid)> askForTree;  // sets "AXManualAccessibility" on the process
    std::function<void(double seconds)> wait;
    std::function<std::optional<std::u16string>(const platform::AX::Element&, double timeout)> selectedText;
    // True when the element took the text as its selected text.
    std::function<bool(const platform::AX::Element&, const std::string& text, double timeout)> writeSelected;
    // Types or pastes by the insertion mode; true unless text delivery reports it undelivered.
    std::function<bool(const std::string& text)> deliver;
};
Desk platformDesk();
class ScopedDesk {
public:
    explicit ScopedDesk(Desk desk);
    ~ScopedDesk();
    ScopedDesk(const ScopedDesk&) = delete;
    ScopedDesk& operator=(const ScopedDesk&) = delete;
};

}  // namespace murmelo::Selection
