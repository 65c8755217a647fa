#include "delivery/TypeAssistField.h"

#include "delivery/Injector.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <memory>

namespace murmelo {

namespace {
using unicode_text::utf8;
using platform::AX::Element;
using platform::AX::Range;

bool inFront(int32_t pid) {
    const auto front = platform::Workspace::frontPid();
    return front && *front == pid;
}

std::optional<std::u16string> valueOf(const Element& e) { return platform::AX::valueUnits(e, TypeAssistField::timeout); }

std::u16string lineBreaks(std::u16string s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') continue;
        out += s[i];
    }
    return out;
}

std::u16string lowered(const std::u16string& s) {
    const icu::UnicodeString l = unicode_text::lower(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())));
    return std::u16string(l.getBuffer(), static_cast<size_t>(l.length()));
}

// The Delete key, to the field's process: takes the selection out.
void pressDelete(int32_t pid) {
    constexpr uint16_t deleteKey = 0x33;
    const auto source = platform::Events::createEventSource(platform::Events::SourceState::combinedSession);
    if (!source) return;
    for (bool down : {true, false})
        if (auto e = platform::Events::createKeyboardEvent(*source, deleteKey, down))
            platform::Events::postToPid(static_cast<pid_t>(pid), *e);
}
}  // namespace

std::optional<Element> TypeAssistField::focused(int32_t pid) {
    return platform::AX::focusedElement(static_cast<pid_t>(pid), timeout);
}

std::optional<Range> TypeAssistField::range(const Element& element) {
    auto r = platform::AX::selectedTextRange(element, timeout);
    if (!r || r->location < 0 || r->length < 0) return std::nullopt;
    return r;
}

bool TypeAssistField::shows(const std::optional<std::u16string>& now, const std::u16string& expect, bool caseFree) {
    if (!now) return false;
    std::u16string a = lineBreaks(*now), b = lineBreaks(expect);
    if (caseFree) {
        a = lowered(a);
        b = lowered(b);
    }
    return a == b || a == b + u"\n";
}

TypeAssistField::Written TypeAssistField::write(Range r, const std::u16string& with, const std::u16string& expect) const {
    if (platform::Events::isSecureInputEnabled() || !inFront(pid)) return Written::untouched();
    if (valueOf(element) != std::optional<std::u16string>(text)) return Written::unknown();
    bool failed = false;
    if (platform::AX::selectedTextSettable(element, timeout).value_or(false)) {
        // The text goes where the selection is: only when the range really is selected.
        if (platform::AX::setSelectedTextRange(element, r, timeout) == platform::AX::errSuccess &&
            range(element) == std::optional<Range>(r)) {
            failed = platform::AX::setSelectedText(element, with, timeout) != platform::AX::errSuccess;
            if (valueOf(element) == std::optional<std::u16string>(expect) && !failed) return Written::done("selected-text");
        }
    }
    const std::optional<Range> before = Range{cursor, selected};
    if (app.wholeField && valueOf(element) == std::optional<std::u16string>(text) &&
        (range(element) == before || range(element) == std::optional<Range>(r))) {
        failed = platform::AX::setValue(element, expect, timeout) != platform::AX::errSuccess;
        platform::AX::setSelectedTextRange(element, {static_cast<int64_t>(expect.size()), 0}, timeout);
        if (valueOf(element) == std::optional<std::u16string>(expect) && !failed) return Written::done("whole-value");
    }
    const auto now = valueOf(element);
    if (now == std::optional<std::u16string>(text)) {
        if (range(element) != before) platform::AX::setSelectedTextRange(element, Range{cursor, selected}, timeout);
        return Written::untouched();
    }
    return Written::unknown();
}

void TypeAssistField::writeTyped(Range r, const std::u16string& with, const std::u16string& expect, bool caseFree,
                                 std::function<void(Written)> done) const {
    auto finish = std::make_shared<std::function<void(Written)>>(std::move(done));
    auto answer = [finish](Written w) {
        platform::RunLoop::main().post([finish, w] {
            if (*finish) (*finish)(w);
            *finish = nullptr;
        });
    };
    if (platform::Events::isSecureInputEnabled() || !inFront(pid) ||
        valueOf(element) != std::optional<std::u16string>(text)) {
        answer(valueOf(element) == std::optional<std::u16string>(text) ? Written::untouched() : Written::unknown());
        return;
    }
    // Typing goes where the selection is: when the range cannot be selected nothing is typed.
    platform::AX::setSelectedTextRange(element, r, timeout);
    if (range(element) != std::optional<Range>(r)) {
        answer(Written::untouched());
        return;
    }
    // An empty replacement over a selection is a Delete key; over nothing there is nothing to type.
    if (with.empty() && r.length > 0) pressDelete(pid);
    else if (!with.empty()) Injector::typeText(utf8(with), static_cast<pid_t>(pid), 0);
    struct Wait {
        TypeAssistField field;
        std::u16string expect;
        bool caseFree;
        double deadline;
        std::function<void(Written)> answer;
    };
    auto wait = std::make_shared<Wait>(Wait{*this, expect, caseFree, platform::Clock::monotonic() + typedSettleSeconds, answer});
    auto look = std::make_shared<std::function<void()>>();
    *look = [wait, look] {
        const auto now = valueOf(wait->field.element);
        const bool shown = shows(now, wait->expect, wait->caseFree);
        if (shown || platform::Clock::monotonic() >= wait->deadline) {
            // End the chain first (the copies keep what is still needed alive).
            auto w = wait;
            auto l = look;
            *l = nullptr;
            if (shown) return w->answer(Written::done("typed"));
            return w->answer(now == std::optional<std::u16string>(w->field.text) ? Written::untouched() : Written::unknown());
        }
        platform::RunLoop::main().postAfter(typedLookInterval, [look] {
            if (*look) (*look)();
        });
    };
    platform::RunLoop::main().post([look] { (*look)(); });
}

}  // namespace murmelo
