#pragma once
// A text field of another app, read through the accessibility interface with a 0.25 s messaging
// timeout: the snapshot typing assistance and instant text hold, and the two ways of writing a
// replacement back (accessibility writes, or synthetic keys for apps marked `typed`). A write changes
// the field only while secure input is off, the field's app is in front and the field still shows
// the snapshot's text; the result is judged by reading the field back, and anything that cannot be
// confirmed is reported as unknown, never as done.
#include "delivery/TypeAssistApps.h"
#include "platform/FocusedField.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murmelo {

struct TypeAssistField {
    static constexpr double timeout = 0.25;
    // Longest field text read at all, in UTF-16 units.
    static constexpr int64_t maxLength = 8000;
    // How long a web host found for a field is reused within one focus session.
    static constexpr double hostGoodFor = 1.5;
    // Roles that always count as a text field when reading.
    static const std::set<std::string>& roles();
    // Processes whose web-content accessibility tree was already switched on (main thread only).
    static std::set<int32_t> treeAsked;

    // A typed write: the wait after a selecting key, the first check after typing (plus 1 ms per
    // UTF-16 unit typed), the gap between checks, and how many checks at most.
    static constexpr double selectSettle = 0.15;
    static constexpr double typedSettle = 0.15;
    static constexpr double typedPerUnit = 0.001;
    static constexpr double checkGap = 0.2;
    static constexpr int maxChecks = 8;

    // The outcome of a write: done (how: "selected-text", "whole-value" or "typed"), the field left as
    // it was, or something else in the field that the caller must not assume either way.
    struct Written {
        enum class Kind { done, untouched, unknown };
        Kind kind = Kind::unknown;
        std::string how;
        static Written done(std::string how) { return {Kind::done, std::move(how)}; }
        static Written untouched() { return {Kind::untouched, {}}; }
        static Written unknown() { return {Kind::unknown, {}}; }
        std::optional<std::string> route() const {
            return kind == Kind::done ? std::optional<std::string>(how) : std::nullopt;
        }
        bool operator==(const Written& o) const { return kind == o.kind && (kind != Kind::done || how == o.how); }
    };

    platform::AX::Element element;
    int32_t pid = 0;
    TypeAssistApp app;
    std::u16string text;   // the field's whole value when it was read
    int64_t cursor = 0;    // selection start, UTF-16 units
    int64_t selected = 0;  // selection length; 0 is a plain caret
    std::optional<std::vector<double>> frame;
    int session = 0;

    // "<pid>:<session>": the same for two reads of one element in one focus session.
    std::string key() const;
    std::u16string before() const;
    std::u16string after() const;
    // The whole text in a `wholeField` app, else the text before the cursor.
    platform::AX::Range messageRange() const;
    std::u16string message() const;

    // The element's "AXValue" now, when it is text.
    std::optional<std::u16string> currentText() const;
    // Sets the selection; true only when the field then reports exactly that range.
    bool select(platform::AX::Range range) const;

    // ---- Reading the focused field (main thread only) ----
    // The element of the last reading that passed the role checks; a reading of another element
    // starts a new focus session.
    static std::optional<platform::AX::Element> lastElement;
    static int sessions;
    // Uptime of the last miss line; misses are logged at most once per `missGap`, whatever the code.
    static double lastMiss;
    static constexpr double missGap = 30;
    struct HostLookup {
        int session = 0;
        std::optional<std::string> host;
        double at = 0;  // uptime
    };
    static std::optional<HostLookup> hostCache;

    // The focused text field of the front app: a text area, a message box the app names, or (with
    // `anywhere`) any single-line field; never a password or search field. None when it cannot be read;
    // why is logged (at most once per 30 s) for a missing focus, a field that is no box and a web page
    // of no watched app.
    static std::optional<TypeAssistField> reading(bool anywhere);
    static std::optional<TypeAssistField> read(bool anywhere = false) { return reading(anywhere); }
    // The same field read again: none when the app, or the element and its focus session, changed; a
    // failed reading forgets the last element, so the next reading starts a new session.
    static std::optional<TypeAssistField> again(const TypeAssistField& field);
    // One "read" line with code, app and how, unless a line was written within the last 30 s.
    static void miss(const std::string& code, const std::string& app, const std::string& how);

    // The focused element of that app, or none.
    static std::optional<platform::AX::Element> focused(int32_t pid);
    // The lower-case host of the web page around `element`, or none: walks up "AXParent" (the element
    // and at most 59 ancestors) to the first "AXWebArea" and reads its "AXURL". Gives up once
    // `deadline` (Clock::monotonic seconds) has passed.
    static constexpr int webHostSteps = 60;
    static constexpr double webHostTimeout = 0.1;
    static std::optional<std::string> webHost(const platform::AX::Element& element, std::optional<double> deadline);
    // "AXSelectedTextRange", or none when unreadable, not a range, or negative.
    static std::optional<platform::AX::Range> range(const platform::AX::Element& element);
    // One key press (down, then up, with `flags`) posted to that process only; nothing more once an
    // event cannot be made.
    static void key(uint16_t code, uint64_t flags, int32_t pid);
    // The field's text made readable: a private-use glyph (one scalar in U+E000..U+F8FF) becomes
    // "• " where only white space stands before it on its line, and is dropped elsewhere.
    static std::u16string readable(const std::u16string& text);

    // Replaces `range` (of the snapshot's text) by `with` through the accessibility interface: the
    // selected text, then, in a `wholeField` app, the whole value; `expect` is the whole text wanted
    // after. Synchronous; main thread.
    Written write(platform::AX::Range range, const std::u16string& with, const std::u16string& expect) const;
    // The same by synthetic keys, for apps whose `app.typed` is set: selects the range (directly, by
    // Right then Command-Shift-Up, or by Command-A), types the lines with Shift-Return between them,
    // then checks the field up to 8 times. `done` is called exactly once, later, on the main loop.
    // `caseFree`: the final comparison ignores letter case.
    void writeTyped(platform::AX::Range range, const std::u16string& with, const std::u16string& expect,
                    bool caseFree, std::function<void(Written)> done) const;

    // Whether the field's selected text covers the snapshot's text in `range`: equal once line
    // breaks and the ends are normalised, or once made readable and stripped of white space and bullets.
    bool selectionCovers(platform::AX::Range range) const;
};

}  // namespace murmelo
