// Placement and motion of the display's panel: its spot, the frame animations and the pill's morphs.
#include "display/HUD.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "display/CompactHUDView.h"
#include "display/HUDAnchor.h"
#include "display/HUDDragger.h"
#include "display/HUDPanel.h"
#include "display/PillMorph.h"
#include "platform/Screens.h"

namespace murmelo {

// Finishes the running move at once by cancelling its timer and running its end closure. moveEnd
// is emptied before the call, so an end closure that starts a new move keeps that move's own
// moveEnd.
void HUD::landAnimation() {
    if (moveTimer) platform::RunLoop::main().cancel(*moveTimer);
    moveTimer.reset();
    auto end = std::move(moveEnd);
    moveEnd = nullptr;
    if (end) end();
}

// Stops the running move where it is and discards its end closure, so the frame stays at the last
// step drawn.
void HUD::dropAnimation() {
    if (moveTimer) platform::RunLoop::main().cancel(*moveTimer);
    moveTimer.reset();
    moveEnd = nullptr;
}

// Every frame change re-lays the pill in compact mode, so the pill follows each animated frame.
void HUD::setPanelFrame(const Rect& r) {
    if (!panel) return;
    panel->setFrame(r);
    if (compact) compact->layoutPill();
}

// Returns the visible frame of the screen holding the panel, else of the main screen, else
// nothing.
std::optional<Rect> HUD::screenFrame() const {
    if (panel)
        if (auto s = platform::Screens::of(panel->frame())) return s->visibleFrame;
    if (auto m = platform::Screens::main()) return m->visibleFrame;
    return std::nullopt;
}

void HUD::setButtonsOpacity() {
    // Buttons are hidden while the pill is drawn in and shown otherwise.
    if (compact) compact->setButtonsAlpha(compact->drawnIn() ? 0 : 1);
}

void HUD::place() {
    if (!panel) return;
    // A close in progress is completed so its end closure restores the panel; any other move is
    // dropped.
    if (compact && compact->closing()) landAnimation();
    else dropAnimation();
    // Checked again because an end closure has just run.
    if (!panel) return;
    if (compact) {
        compact->setWordsAlpha(1);
        compact->setUndoAlpha(1);
        setButtonsOpacity();
        const Size s = compact->preferredSize();
        const Rect f = panel->frame();
        // The content size is set only when the preferred size differs, which avoids a relayout on
        // every call.
        if (s.width != f.width || s.height != f.height) {
            panel->setContentSize(s);
            compact->layoutPill();
        }
    }
    const Rect f = panel->frame();
    if (offscreen) {
        panel->setAlpha(0);
        // Offscreen, the panel is made transparent and parked far outside the screens, keeping its
        // size.
        setPanelFrame({-30000, -30000, f.width, f.height});
    } else if (auto main = platform::Screens::main()) {
        panel->setAlpha(1);
        // The origin comes from the anchor preference, placed within the main screen's visible
        // frame.
        const Point o = origin(Prefs::hudAnchor(), {f.width, f.height}, main->visibleFrame);
        setPanelFrame({o.x, o.y, f.width, f.height});
    }
    panel->update();
    panel->invalidateShadow();
}

void HUD::move(double duration, std::function<void(double)> step, std::function<void()> end) {
    const double start = platform::Clock::monotonic();
    moveEnd = std::move(end);
    std::weak_ptr<bool> alive = alive_;
    // The timer's id is shared with its own closure, so the closure can cancel itself; the id is
    // filled in once addTimer returns.
    auto self = std::make_shared<platform::RunLoop::TimerId>(0);
    *self = platform::RunLoop::main().addTimer(frameTick, true, [this, alive, self, start, duration, step] {
        // A tick whose timer is no longer moveTimer cancels itself without stepping. This happens
        // when a newer move has started or the move was dropped or landed.
        if (!alive.lock() || moveTimer != *self) {
            platform::RunLoop::main().cancel(*self);
            return;
        }
        // Each frame is computed from the time since the start, so a late tick lands on the right frame.
        const double t = platform::Clock::monotonic() - start;
        // At or past the duration, step is not called again; the end closure sets the final frame.
        if (t >= duration) {
            platform::RunLoop::main().cancel(*self);
            moveTimer.reset();
            auto e = std::move(moveEnd);
            moveEnd = nullptr;
            if (e) e();
            return;
        }
        step(t);
    });
    moveTimer = *self;
}

void HUD::openMove() {
    if (!panel) return;
    const Rect target = panel->frame();
    dropAnimation();
    QPointer<HUDPanel> p = panel;
    auto step = [this, p, target](double t) {
        if (!p) return;
        const auto [frame, alpha] = PillMorph::open(target, t);
        setPanelFrame(frame);
        p->setAlpha(alpha);
    };
    // Calling step(0) now puts the panel at the first frame of the morph before the first tick.
    step(0);
    move(PillMorph::openDuration, step, [this, p, target] {
        if (!p) return;
        setPanelFrame(target);
        p->setAlpha(1);
        p->invalidateShadow();
    });
}

void HUD::closeMove() {
    if (!panel || !compact) return;
    const Rect F = panel->frame();
    // Anchors in row 2 close toward the bottom.
    const bool towardBottom = row(Prefs::hudAnchor()) == 2;
    compact->setClosing(true);
    // Mouse events and the shadow are off while closing and are restored in the end closure.
    panel->ignoresMouseEvents = true;
    panel->hasShadow = false;
    dropAnimation();
    QPointer<HUDPanel> p = panel;
    QPointer<CompactHUDView> c = compact;
    auto step = [this, p, F, towardBottom](double t) {
        if (!p) return;
        const auto [frame, alpha] = PillMorph::close(F, t, towardBottom);
        setPanelFrame(frame);
        p->setAlpha(alpha);
    };
    step(0);
    // The end closure uses only the guarded pointers and the static HUD::offscreen. It hides the
    // panel, restores frame F, mouse, shadow and alpha, and clears the undo state and the closing
    // flag.
    move(PillMorph::closeDuration, step, [p, c, F] {
        if (c) c->stopAnimating();
        if (p) {
            p->orderOut();
            p->ignoresMouseEvents = false;
            p->setFrame(F);
            if (c) c->layoutPill();
            p->hasShadow = true;
            p->invalidateShadow();
            p->setAlpha(HUD::offscreen ? 0 : 1);
        }
        if (c) {
            c->setUndoAction(nullptr);
            c->setUndoFraction(std::nullopt);
            c->setClosing(false);
        }
    });
}

void HUD::snapped() {
    Stats::record("hud.moved");
    // Only a move that needs the ribbon turned triggers a rebuild: a draft is rehomed, and
    // anything else is rebuilt from the current preferences.
    if (!ribbonNeedsTurn()) return;
    if (draft) rehomeDraft(true);
    else
        rebuildKeepingState(
            {Prefs::hudStyle(), Prefs::hudSize(), Prefs::hudShowsText(), Prefs::hudShowsMeter()});
}

void HUD::compactResized() {
    // Unless the panel is visible, onscreen and in compact mode with morphing allowed, the pill is
    // simply placed.
    if (!panel || !compact || offscreen || !PillMorph::allowed() || !panel->visible()) {
        place();
        return;
    }
    auto screen = platform::Screens::of(panel->frame());
    if (!screen) screen = platform::Screens::main();
    // A closing pill is placed instead, which lands the close first.
    if (!screen || compact->closing()) {
        place();
        return;
    }
    const Size S = compact->preferredSize();
    const Point o = origin(Prefs::hudAnchor(), S, screen->visibleFrame);
    const Rect T{o.x, o.y, S.width, S.height};
    const Rect C = panel->frame();
    // During a drag, the pill resizes around its current horizontal middle and keeps its y, with
    // no animation.
    if (dragger->dragging()) {
        setButtonsOpacity();
        setPanelFrame({midX(C) - S.width / 2, C.y, S.width, S.height});
        panel->invalidateShadow();
        return;
    }
    // If the pill is already at the target, only the buttons' opacity is updated.
    if (sameRect(T, C)) {
        setButtonsOpacity();
        return;
    }
    compact->setWordsAlpha(1);
    compact->setUndoAlpha(1);
    const bool drawnIn = compact->drawnIn();
    // Buttons fade during the morph only when the pill is drawn in and they are still visible.
    // When it is not drawn in, they are shown at once.
    const bool buttonsFade = drawnIn && compact->buttonsAlpha() > 0;
    if (!drawnIn) compact->setButtonsAlpha(1);
    const bool message = compact->mode().isMessage();
    const PillMorph morph(C, T, message ? PillMorph::Feel::bloom : PillMorph::Feel::glide);
    panel->setAlpha(1);
    // Message morphs use bloom and last at least 0.36 s: a bloom duration of 0.3 becomes 0.36,
    // while one of 0.5 stays.
    const double duration = message ? std::max(PillMorph::duration(morph.feel), 0.36) : PillMorph::duration(morph.feel);
    dropAnimation();
    QPointer<HUDPanel> p = panel;
    QPointer<CompactHUDView> c = compact;
    auto step = [this, p, c, morph, buttonsFade, message](double t) {
        if (!p || !c) return;
        if (buttonsFade) c->setButtonsAlpha(PillMorph::buttonsAlpha(t));
        // Only message morphs animate the words and undo alphas and re-lay the pill each frame.
        if (message) {
            c->setWordsAlpha(PillMorph::wordsAlpha(t));
            c->setUndoAlpha(PillMorph::undoAlpha(t));
            c->layoutPill();
        }
        setPanelFrame(morph.frame(t));
        p->invalidateShadow();
    };
    step(0);
    // The end closure snaps to target T and resets all three alphas, with the buttons again
    // following drawnIn.
    move(duration, step, [this, p, c, T] {
        if (!p || !c) return;
        c->setWordsAlpha(1);
        c->setUndoAlpha(1);
        c->setButtonsAlpha(c->drawnIn() ? 0 : 1);
        setPanelFrame(T);
        c->layoutPill();
        p->invalidateShadow();
    });
}

}  // namespace murmelo
