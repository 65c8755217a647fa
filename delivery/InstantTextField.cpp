/*
 * Reads the start's field again through the accessibility interface and finds the typed words in
 * it. anchor() puts its inputs into one shared Look and schedules lookOnce() on the main run loop
 * through lookAgain(). Each look ends the search when secure input is on or the front app or
 * focused element changed, when locate() pins the words, or when the monotonic deadline has
 * passed; otherwise it schedules the next look. holds() and untouched() are single looks built on
 * the same field test.
 */
#include "delivery/InstantText.h"

#include "delivery/TypeAssistField.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FocusedField.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <memory>

namespace murmelo::InstantText {

namespace {
using platform::AX::Element;
using platform::AX::Range;

std::optional<int32_t> frontPid() {
    if (auto app = platform::Workspace::frontmostApplication()) return static_cast<int32_t>(app->pid);
    return std::nullopt;
}

std::optional<Element> focusedOf(int32_t pid) { return TypeAssistField::focused(pid); }

std::optional<Range> selectionOf(const Element& e) { return TypeAssistField::range(e); }

// The start's app in front with the start's element focused.
bool sameField(const InstantStart& start) {
    const auto pid = frontPid();
    if (!pid || *pid != start.pid) return false;
    const auto el = focusedOf(start.pid);
    return el && *el == start.element;
}

// Shared by every posted look, so the state outlives anchor()'s return; the deadline is monotonic
// while the anchor's own time is wall-clock.
struct Look {
    InstantStart start;
    std::u16string first;
    std::function<void(Found)> done;
    double deadline = 0;  // monotonic seconds
};

void lookAgain(const std::shared_ptr<Look>& look);

void lookOnce(const std::shared_ptr<Look>& look) {
    const auto& s = look->start;
    if (platform::Events::isSecureInputEnabled() || !sameField(s)) {
        look->done({Found::Kind::movedOn, std::nullopt});
        return;
    }
    const auto el = s.element;
    const auto value = platform::AX::valueUnits(el, fieldTimeout);
    // The selection is read only after a value was read, so an unreadable value costs one timed
    // read, not two.
    const auto sel = value ? selectionOf(el) : std::nullopt;
    if (value && sel) {
        if (auto range = locate(s.value, s.selection, *value, sel, look->first)) {
            InstantAnchor a{s.element, s.pid, s.bundle, *value, *range, s.typed, platform::Clock::now()};
            look->done({Found::Kind::anchored, std::move(a)});
            return;
        }
    }
    // The deadline is tested only after a failed look, so a look that runs late still gets its try
    // before untracked is reported.
    if (platform::Clock::monotonic() >= look->deadline) {
        look->done({Found::Kind::untracked, std::nullopt});
        return;
    }
    lookAgain(look);
}

void lookAgain(const std::shared_ptr<Look>& look) {
    platform::RunLoop::main().postAfter(lookInterval, [look] { lookOnce(look); });
}
}  // namespace

std::optional<std::u16string> fieldValue(int32_t pid) {
    const auto el = focusedOf(pid);
    if (!el) return std::nullopt;
    return platform::AX::valueUnits(*el, fieldTimeout);
}

bool holds(const InstantStart& start, std::u16string_view typed) {
    if (platform::Events::isSecureInputEnabled() || !sameField(start)) return false;
    const auto value = platform::AX::valueUnits(start.element, fieldTimeout);
    if (!value) return false;
    // A selection that cannot be read reaches locate() as none, which answers none, so holds() is
    // then false.
    return locate(start.value, start.selection, *value, selectionOf(start.element), typed).has_value();
}

bool untouched(const InstantStart& start) {
    if (!sameField(start)) return false;
    if (!exact(platform::AX::valueUnits(start.element, fieldTimeout), start.value)) return false;
    const auto sel = selectionOf(start.element);
    return sel && *sel == start.selection;
}

void anchor(const InstantStart& start, std::u16string first, std::function<void(Found)> done) {
    auto look = std::make_shared<Look>();
    look->start = start;
    look->first = std::move(first);
    look->done = std::move(done);
    look->deadline = platform::Clock::monotonic() + settleSeconds;
    lookAgain(look);
}

}  // namespace murmelo::InstantText
