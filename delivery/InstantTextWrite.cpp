// The instant-text swap itself: the typed words are replaced in place by the final text, only while the
// field is exactly as the anchor left it and the person has not pressed anything since, rewriting only
// the stretch that differs; and the polish undo, the same swap asked for by the person.
#include "delivery/InstantText.h"

#include "delivery/Injector.h"
#include "delivery/TypeAssistField.h"
#include "format/UnicodeText.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <memory>

namespace murmelo::InstantText {

namespace {
using platform::AX::Element;
using platform::AX::Range;

std::u16string units(std::u16string_view s, int64_t from, int64_t count) {
    const auto size = static_cast<int64_t>(s.size());
    from = std::clamp<int64_t>(from, 0, size);
    count = std::clamp<int64_t>(count, 0, size - from);
    return std::u16string(s.substr(static_cast<size_t>(from), static_cast<size_t>(count)));
}

std::u16string ut_lower(const std::u16string& s) {
    const icu::UnicodeString l = unicode_text::lower(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())));
    return std::u16string(l.getBuffer(), static_cast<size_t>(l.length()));
}

// Answers on a later turn of the main loop, with the swapping flag already cleared.
void answerLater(const std::function<void(std::string)>& done, std::string word) {
    platform::RunLoop::main().post([done, word = std::move(word)] {
        if (done) done(word);
    });
}

TypeAssistField fieldFor(const InstantAnchor& a, Range stretch, bool typed) {
    TypeAssistField f;
    f.element = a.element;
    f.pid = a.pid;
    f.app.id = "instant";
    f.app.name = "Instant text";
    f.app.bundles = {a.bundle};
    f.app.wholeField = stretch.location == 0 && stretch.length == static_cast<int64_t>(a.value.size());
    f.app.typed = typed;
    f.text = a.value;
    f.cursor = stretch.location + stretch.length;
    f.selected = 0;
    return f;
}

// The field of the anchor, in focus in its app, shows the expected text.
bool holdsSwap(const InstantAnchor& a, const std::u16string& expected) {
    const auto el = TypeAssistField::focused(a.pid);
    if (!el || !(*el == a.element)) return false;
    const auto value = platform::AX::valueUnits(*el, fieldTimeout);
    return value && landed(value, expected);
}

// Puts the caret after the swapped words when the field shows the expected text and the caret is not
// there already. A failed write is ignored.
void cursorToEnd(const InstantAnchor& a, const std::u16string& expected, int64_t caretEnd) {
    const auto el = TypeAssistField::focused(a.pid);
    if (!el || !(*el == a.element)) return;
    const auto value = platform::AX::valueUnits(*el, fieldTimeout);
    if (!value || value->size() != expected.size()) return;
    if (ut_lower(norm(*value)) != ut_lower(norm(expected))) return;
    const auto sel = TypeAssistField::range(*el);
    if (sel && *sel == Range{caretEnd, 0}) return;
    platform::AX::setSelectedTextRange(*el, {caretEnd, 0}, fieldTimeout);
}
}  // namespace

std::optional<Range> selection(const Element& element) { return TypeAssistField::range(element); }

void swap(const InstantAnchor& anchor, const std::u16string& final, bool byPerson, std::function<void(std::string)> done) {
    // An anchor that does not fit its own value cannot say what to replace: refuse, write nothing.
    if (!validRange(anchor.value, anchor.range)) return answerLater(done, "unknown");
    const auto front = platform::Workspace::frontPid();
    const bool samePid = front && *front == anchor.pid;
    const auto el = TypeAssistField::focused(anchor.pid);
    if (!el) return answerLater(done, "moved-on");
    const bool sameElement = *el == anchor.element;
    const bool secure = platform::Events::isSecureInputEnabled();
    const auto value = platform::AX::valueUnits(*el, fieldTimeout);
    const auto sel = value ? selection(*el) : std::nullopt;
    if (!canSwap(anchor.value, anchor.range, value, sel, samePid, sameElement, secure)) return answerLater(done, "moved-on");
    if (!byPerson && personActed(secondsSincePersonInput(), platform::Clock::now() - anchor.anchoredAt))
        return answerLater(done, "touched");

    const std::u16string expected = replaced(anchor.value, anchor.range, final);
    const std::u16string old = units(anchor.value, anchor.range.location, anchor.range.length);
    const auto [p, s] = sharedEnds(old, final);
    const Range stretch{anchor.range.location + p, std::max<int64_t>(0, anchor.range.length - p - s)};
    const std::u16string middle = units(final, p, static_cast<int64_t>(final.size()) - p - s);
    const int64_t caretEnd = anchor.range.location + static_cast<int64_t>(final.size());

    setSwapping(true);
    platform::NotificationCenter::defaultCenter().post(Injector::inserted);
    auto finish = [done](std::string word) {
        setSwapping(false);
        answerLater(done, std::move(word));
    };
    if (stretch.length == 0 && middle.empty()) {
        cursorToEnd(anchor, expected, caretEnd);
        return finish("same");
    }
    if (!anchor.typed) {
        const auto w = fieldFor(anchor, stretch, false).write(stretch, middle, expected);
        if (w.kind == TypeAssistField::Written::Kind::done) {
            cursorToEnd(anchor, expected, caretEnd);
            return finish("swapped-" + w.how);
        }
        if (w.kind == TypeAssistField::Written::Kind::unknown) {
            if (holdsSwap(anchor, expected)) {
                cursorToEnd(anchor, expected, caretEnd);
                return finish("swapped-selected-text");
            }
            return finish("unknown");
        }
        // The field took nothing: type the replacement instead.
    }
    const InstantAnchor a = anchor;
    fieldFor(anchor, stretch, true)
        .writeTyped(stretch, middle, expected, true, [a, expected, finish](TypeAssistField::Written w) {
            switch (w.kind) {
                case TypeAssistField::Written::Kind::untouched: return finish("untouched");
                case TypeAssistField::Written::Kind::unknown:
                    return finish(holdsSwap(a, expected) ? "swapped-typed" : "unknown");
                case TypeAssistField::Written::Kind::done: return finish("swapped-" + w.how);
            }
        });
}

void undoPolish(const InstantAnchor& anchor, const std::u16string& polished, const std::u16string& original,
                std::function<void(std::string)> done) {
    if (!validRange(anchor.value, anchor.range)) return answerLater(done, "unknown");
    const std::u16string expected = replaced(anchor.value, anchor.range, polished);
    const auto el = TypeAssistField::focused(anchor.pid);
    const auto value = el && *el == anchor.element ? platform::AX::valueUnits(*el, fieldTimeout) : std::nullopt;
    if (!value || !landed(value, expected)) return answerLater(done, "moved-on");
    InstantAnchor now = anchor;
    now.value = *value;
    now.range = {anchor.range.location, static_cast<int64_t>(polished.size())};
    now.anchoredAt = platform::Clock::now();
    swap(now, original, true, std::move(done));
}

}  // namespace murmelo::InstantText
