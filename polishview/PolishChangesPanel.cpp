/*
 * Shows the what-changed card in its own panel and takes it down again. `show` first dismisses any
 * earlier panel, diffs the trimmed texts, builds the card with buttons that dismiss before running
 * the caller's action, places the panel and starts a half-second watch timer. `generation_` rises
 * on every show and dismiss, so a timer from an older show sees the mismatch and cancels itself.
 * `alive_` is destroyed with this object, which expires the weak pointers held by the button
 * wrappers and the timer. `dismiss` hands the panel to `retired_` instead of destroying it in
 * place.
 */
#include "polishview/PolishChangesPanel.h"

#include <cmath>

#include "display/ViewInk.h"
#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Screens.h"
#include "polish/PolishDiff.h"
#include "polishview/PolishChip.h"

namespace murmelo {

namespace {

// Half-open test: the left and bottom edges count as inside, the right and top edges do not.
bool inside(const platform::Point& p, const platform::Rect& r) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// Strips leading and trailing whitespace; an empty or all-whitespace string gives "". Example: "
// hi \n" gives "hi".
std::string trimmed(const std::string& s) {
    const char* space = " \t\n\r\v\f";
    const size_t a = s.find_first_not_of(space);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(space) - a + 1);
}

}  // namespace

PolishChangesPanel::PolishChangesPanel() = default;

PolishChangesPanel::~PolishChangesPanel() { *alive_ = false; }

// With y growing upward, the panel first goes 10 points above `beside`; if its top would pass 4
// points below the visible top, it flips to 10 below. Example: visible {0,0,1000,700}, size
// 430×300, beside {450,660,100,30}: y=700, 700+300>696, so y=350; x=450+50−215=285. The right
// clamp runs last, so it wins when the panel is wider than the visible width less 8.
platform::Point PolishChangesPanel::origin(QSizeF size, const platform::Rect& b, const platform::Rect& v) {
    const double w = size.width(), h = size.height();
    double y = b.y + b.height + 10;
    if (y + h > v.y + v.height - 4) y = b.y - 10 - h;
    double x = b.x + b.width / 2 - w / 2;
    if (x <= v.x + 4) x = v.x + 4;
    if (v.x + v.width - 4 - w < x) x = v.x + v.width - 4 - w;
    x = std::round(x);
    if (y <= v.y + 4) y = v.y + 4;
    if (v.y + v.height - 4 - h < y) y = v.y + v.height - 4 - h;
    y = std::round(y);
    return {x, y};
}

// Borderless and nonactivating, refusing key and main status; the panel takes the content and owns
// it from here on.
std::unique_ptr<PolishPanel> PolishChangesPanel::makePanel(QWidget* content, QSizeF size) {
    PanelSettings s;
    s.className = panelClass;
    s.styleMask = platform::WindowStyle::borderless | platform::WindowStyle::nonactivatingPanel;
    s.animationBehavior = 2;
    s.canBecomeKey = false;
    s.canBecomeMain = false;
    s.hostClass = hostClass;
    s.autoresizingMask = 18;
    // The host's first click acts although the panel is never key and the app is not active.
    platform::ViewClasses::setAnswer(hostClass, true);
    auto panel = std::make_unique<PolishPanel>(size.width(), size.height(), s);
    panel->setContent(content);
    return panel;
}

void PolishChangesPanel::show(const Show& s) {
    dismiss();
    // Any later show or dismiss raises `generation_` past this token.
    const int64_t token = ++generation_;
    const auto runs = PolishDiff::parts(trimmed(s.said), trimmed(s.polished));

    std::weak_ptr<bool> alive = alive_;
    // Each button first dismisses this panel if the object still exists, then runs the caller's
    // action even if it does not.
    auto wrap = [this, alive](std::function<void()> then) {
        return [this, alive, then = std::move(then)] {
            if (!alive.expired()) dismiss();
            if (then) then();
        };
    };
    auto* card = new PolishChangesView(runs, wrap(s.keep), wrap(s.useMine), s.title, ViewInk::dark());
    const QSizeF size = card->fittingSize();
    panel_ = makePanel(card, size);
    view_ = card;
    // An offscreen show still orders the panel front and starts the watch, but far off every
    // screen.
    if (s.offscreen) {
        panel_->setFrameOrigin(-30000, -30000);
    } else {
        const platform::Point o = origin(size, s.beside, PolishChip::visibleFrameFor(s.beside));
        panel_->setFrameOrigin(o.x, o.y);
    }
    showing_ = true;
    panel_->orderFrontRegardless();

    const int64_t start = platform::Clock::monotonicNanos();
    // The timer must cancel itself, but its id is known only after `addTimer` returns, so the
    // lambda shares a cell that is filled in afterwards.
    auto id = std::make_shared<platform::RunLoop::TimerId>(0);
    *id = platform::RunLoop::main().addTimer(tick, true, [this, alive, token, start, id] {
        if (alive.expired() || generation_ != token || !showing_) {
            platform::RunLoop::main().cancel(*id);
            return;
        }
        const int64_t elapsed = platform::Clock::monotonicNanos() - start;
        if (elapsed < platform::Clock::toNanos(seconds)) return;
        // Past 60 seconds, a pointer resting on the panel keeps it up, and the check repeats every
        // half second until the pointer leaves.
        if (panel_ && inside(platform::Screens::mouseLocation(), panel_->frame())) return;
        platform::RunLoop::main().cancel(*id);
        dismiss();
    });
}

// Works with no panel up: it still raises the generation, which stops any running watch at its
// next tick.
void PolishChangesPanel::dismiss() {
    showing_ = false;
    ++generation_;
    // A button of this panel may be running the dismiss.
    retired_.retire(std::move(panel_));
    // The card belonged to the panel just retired.
    view_ = nullptr;
}

}  // namespace murmelo
