/*
 * Places and times the polish chip, a small nonactivating panel beside a rectangle. `show` keeps
 * the current panel and view when the new view has the same shape; otherwise it retires the old
 * panel and builds a new one. On every show it rewires the callbacks, positions the panel, fades
 * it in and, when `seconds` is given, starts a watch timer. `generation_` ties each timer and fade
 * completion to the show or dismiss that began it, `alive_` lets callbacks notice a destroyed
 * chip, and `watch_` holds the current timer's id.
 */
#include "polishview/PolishChip.h"

#include <algorithm>
#include <cmath>

#include "platform/AppWindow.h"
#include "platform/Clock.h"
#include "platform/Screens.h"

namespace murmelo {

namespace {

// Overlap with open edges; a rectangle with zero or negative width or height never intersects.
bool intersects(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height &&
           a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0;
}

bool inside(const platform::Point& p, const platform::Rect& r) {
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The host class is told to take the first click each time these settings are built.
PanelSettings chipSettings() {
    PanelSettings s;
    s.className = "NSPanel";
    s.styleMask = platform::WindowStyle::nonactivatingPanel;
    s.autoresizingMask = 18;
    // The chip's buttons take the first click, although the panel is not key and the app not active.
    s.hostClass = "HUDIconButton";
    platform::ViewClasses::setAnswer(s.hostClass, true);
    return s;
}

}  // namespace

PolishChip::PolishChip() = default;

PolishChip::~PolishChip() {
    *alive_ = false;
    // Cancels any pending watch so no tick runs on a destroyed chip.
    if (watch_) platform::RunLoop::main().cancel(watch_);
}

// The first screen whose frame overlaps `beside`, then the main screen, then an all-zero
// rectangle.
platform::Rect PolishChip::visibleFrameFor(const platform::Rect& beside) {
    for (const platform::Screen& s : platform::Screens::all())
        if (intersects(s.frame, beside)) return s.visibleFrame;
    if (auto m = platform::Screens::main()) return m->visibleFrame;
    return {};
}

// Goes 8 points right of `r`, flips to 8 points left if it would pass 4 points from the right
// edge, then clamps horizontally; it is centred vertically and never clamped there. Example:
// r={900,100,50,20}, size 120×30, v={0,0,1000,800}: x=958, 1078>996, so x=772; y=100+10−15=95.
platform::Point PolishChip::origin(QSizeF size, const platform::Rect& r, const platform::Rect& v) {
    const double w = size.width(), h = size.height();
    double x = r.x + r.width + 8;
    if (x + w > v.x + v.width - 4) x = r.x - 8 - w;
    x = std::min(x, v.x + v.width - 4 - w);
    x = std::max(x, v.x + 4);
    const double y = r.y + r.height * 0.5 - h * 0.5;
    return {std::round(x), std::round(y)};
}

void PolishChip::show(const Show& s) {
    const uint64_t token = ++generation_;
    auto* fresh = new PolishChipView(s.words, bool(s.undo), bool(s.changes), bool(s.tighten));
    if (!view_ || view_->shape() != fresh->shape()) {
        // A button of the old panel may be running this very show.
        retired_.retire(std::move(panel_));
        const QSizeF size = fresh->preferredSize();
        panel_ = std::make_unique<PolishPanel>(size.width(), PolishChipView::height, chipSettings());
        panel_->setContent(fresh);
        view_ = fresh;
    } else {
        // When the shape matches, the panel and view stay, and the view just made is discarded.
        delete fresh;
    }

    std::weak_ptr<bool> alive = alive_;
    // Undo, Changes and Tighten close the chip at once; only the dismiss action fades it out.
    auto closing = [this, alive](std::function<void()> then, bool animated) -> std::function<void()> {
        return [this, alive, then = std::move(then), animated] {
            if (!alive.expired()) dismiss(animated);
            if (then) then();
        };
    };
    view_->onUndo = closing(s.undo, false);
    view_->onChanges = closing(s.changes, false);
    view_->onTighten = closing(s.tighten, false);
    view_->onDismiss = closing(s.dismissed, true);

    const QSizeF size = view_->preferredSize();
    // Resizes even a reused panel to the current view's size.
    panel_->setContentSize(size.width(), PolishChipView::height);
    if (s.offscreen) {
        panel_->setFrameOrigin(-30000, -30000);
    } else {
        const platform::Point o = origin(size, s.beside, visibleFrameFor(s.beside));
        panel_->setFrameOrigin(o.x, o.y);
    }

    showing_ = true;
    panel_->setAlpha(0);
    panel_->orderFrontRegardless();
    // An offscreen chip stays fully transparent.
    panel_->animateAlpha(s.offscreen ? 0 : 1, fadeIn);

    if (watch_) platform::RunLoop::main().cancel(watch_), watch_ = 0;
    // Without `seconds`, the chip stays until something dismisses it.
    if (!s.seconds) return;
    const double limit = *s.seconds;
    const int64_t start = platform::Clock::monotonicNanos();
    auto id = std::make_shared<platform::RunLoop::TimerId>(0);
    *id = platform::RunLoop::main().addTimer(tick, true, [this, alive, token, limit, start, id] {
        if (alive.expired() || generation_ != token) {
            platform::RunLoop::main().cancel(*id);
            return;
        }
        const double elapsed = double(platform::Clock::monotonicNanos() - start) / 1e9;
        if (elapsed < limit) return;
        // Past the limit, a pointer resting on the chip keeps it up until the elapsed time passes
        // `hold`.
        const bool resting = panel_ && inside(platform::Screens::mouseLocation(), panel_->frame());
        if (resting && elapsed <= hold) return;
        platform::RunLoop::main().cancel(*id);
        // Clears `watch_` only if it still names this timer.
        if (watch_ == *id) watch_ = 0;
        dismiss(true);
    });
    watch_ = *id;
}

void PolishChip::dismiss(bool animated) {
    // Does nothing when already hidden, so a second dismiss cannot end a fade early.
    if (!showing_) return;
    showing_ = false;
    if (watch_) platform::RunLoop::main().cancel(watch_), watch_ = 0;
    // The new generation stops the running watch and any fade-out begun earlier.
    const uint64_t token = ++generation_;
    if (!panel_) return;
    if (!animated) {
        panel_->orderOut();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    PolishPanel* faded = panel_.get();
    panel_->animateAlpha(0, fadeOut, [this, alive, token, faded] {
        // A show during the fade raises the generation, so the reused panel is not hidden under
        // it.
        if (alive.expired() || generation_ != token || panel_.get() != faded) return;
        faded->orderOut();
    });
}

}  // namespace murmelo
