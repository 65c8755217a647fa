#pragma once
// A text field of another app, read and written through the accessibility interface with a 0.25 s
// messaging timeout: what typing assistance and instant text share. A write changes the field only
// while secure input is off, the field's app is in front and the field still shows the text the record
// was made from; the result is judged by reading the field back.
#include "platform/FocusedField.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

// A watched app: which bundles, and how a replacement goes in.
struct TypeAssistApp {
    std::string id;
    std::string name;
    std::vector<std::string> bundles;
    std::vector<std::string> hosts;
    bool wholeField = false;  // the stretch replaced is the whole value: setting "AXValue" is allowed
    std::vector<std::string> boxes;
    bool typed = false;       // replacements are typed with key events, not written
};

struct TypeAssistField {
    static constexpr double timeout = 0.25;
    // How long a typed write waits for the field to show what was typed, and how often it looks.
    static constexpr double typedSettleSeconds = 0.5;
    static constexpr double typedLookInterval = 0.04;

    // The outcome of a write: done (how: "selected-text", "whole-value" or "typed"), the field left as
    // it was, or something else in the field.
    struct Written {
        enum class Kind { done, untouched, unknown };
        Kind kind = Kind::unknown;
        std::string how;
        static Written done(std::string how) { return {Kind::done, std::move(how)}; }
        static Written untouched() { return {Kind::untouched, {}}; }
        static Written unknown() { return {Kind::unknown, {}}; }
    };

    platform::AX::Element element;
    int32_t pid = 0;
    TypeAssistApp app;
    std::u16string text;   // the field's text when the record was made
    int64_t cursor = 0;    // the selection put back after a write that changed nothing
    int64_t selected = 0;
    std::optional<std::vector<double>> frame;
    int session = 0;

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

    // Replaces `range` by `with` through the accessibility interface: the selected text when settable,
    // else the whole value when the app record allows it; `expect` is the whole value wanted after.
    Written write(platform::AX::Range range, const std::u16string& with, const std::u16string& expect) const;
    // Selects `range` and types `with` into the field's process; `done` is called once on the main loop
    // when the field shows `expect` (tolerantly: "\r\n" as "\n", one trailing break, case when
    // `caseFree`), still shows its old text, or neither once the settle time has passed.
    void writeTyped(platform::AX::Range range, const std::u16string& with, const std::u16string& expect,
                    bool caseFree, std::function<void(Written)> done) const;

    // Whether `now` shows `expect` under the typed write's tolerance.
    static bool shows(const std::optional<std::u16string>& now, const std::u16string& expect, bool caseFree);
};

}  // namespace murmelo
