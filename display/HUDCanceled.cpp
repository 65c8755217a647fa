// The canceled notice: the display says nothing was typed and offers Undo on a 6 s countdown that
// stands still while the pointer holds it; ✕ or the end of the countdown puts it away.
#include "display/HUD.h"

#include "core/Stats.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "display/HUDPanel.h"
#include "display/LevelMeter.h"
#include "display/PillMorph.h"
#include "display/UndoClock.h"
#include "display/UndoLineView.h"
#include "platform/Pointer.h"

#include <QLabel>

#include <algorithm>

namespace murmelo {

void HUD::showCanceled(std::function<void()> undo) {
    if (!compact && !undoButton) {
        hide();  // a caption without words has nowhere to offer Undo
        return;
    }
    landAnimation();
    canceled = true;
    onUndo = std::move(undo);
    std::weak_ptr<bool> alive = alive_;
    if (compact) {
        compact->setUndoAction([this, alive] {
            if (alive.lock()) undoPressed();
        });
        compact->set(CompactHUDView::Mode::message("Dictation canceled"));
    } else {
        fullText.clear();
        if (label) label->setText("Canceled. Nothing was typed.");
        if (meter) meter->setLevel(0);
    }
    refreshButtons();
    layoutCaption();
    if (panel) panel->ignoresMouseEvents = false;
    startUndoClock();
}

void HUD::ensureUndoLine() {
    // Only a caption gets the line, and only once. It spans the panel's width and is 2.5 points
    // tall, along the bottom edge since y grows upward.
    if (compact || !caption || undoLine || !panel) return;
    auto* line = new UndoLineView(caption);
    undoLine = line;
    setFrame(line, {0, 0, panel->frame().width, 2.5}, panel->frame().height);
    line->show();
    line->raise();
}

void HUD::startUndoClock() {
    // Stopping first keeps a single timer and clock, even when one notice replaces another.
    stopUndoClock();
    undoClock = std::make_unique<UndoClock>(undoSeconds);
    if (compact) compact->setUndoFraction(0);
    ensureUndoLine();
    // Offscreen renders get the clock and line at their start but no timer, so they stay still.
    if (offscreen) return;
    undoLast_ = platform::Clock::monotonic();
    const uint64_t noted = generation;
    std::weak_ptr<bool> alive = alive_;
    auto self = std::make_shared<platform::RunLoop::TimerId>(0);
    *self = platform::RunLoop::main().addTimer(undoTick, true, [this, alive, noted, self] {
        if (!alive.lock() || !canceled || generation != noted || !undoClock || !panel || undoTimer != *self) {
            platform::RunLoop::main().cancel(*self);
            return;
        }
        undoTickNow(noted);
    });
    undoTimer = *self;
}

void HUD::undoTickNow(uint64_t) {
    const bool held =
        undoClock->reading(platform::Pointer::location(), panel->frame()) || historyOpen;
    const double now = platform::Clock::monotonic();
    // Each step counts at most 0.25 s, so a 2-second stall of the run loop costs only a quarter
    // second of the 6.
    undoClock->advance(std::min(now - undoLast_, 0.25), held);
    undoLast_ = now;
    ensureUndoLine();  // a rebuild took the caption's line away
    if (compact) {
        compact->setUndoFraction(undoClock->fraction());
        compact->setUndoHeld(undoClock->held);
    }
    if (undoLine) {
        undoLine->setFraction(undoClock->fraction());
        undoLine->setHeld(undoClock->held);
    }
    // When time runs out, the undo is dropped and the display hides at once.
    if (undoClock->done()) {
        stopUndoClock();
        onUndo = nullptr;
        canceled = false;
        finishHide();
    }
}

void HUD::stopUndoClock() {
    if (undoTimer) platform::RunLoop::main().cancel(*undoTimer);
    undoTimer.reset();
    undoClock.reset();
    if (undoLine) {
        undoLine->hide();
        retire(undoLine);
    }
    undoLine.clear();
}

void HUD::undoPressed() {
    if (!canceled || !onUndo) return;
    // The action is taken out and all canceled state is cleared before it runs, so a second press
    // is ignored and a new cancel from inside it starts fresh.
    auto run = std::move(onUndo);
    onUndo = nullptr;
    canceled = false;
    stopUndoClock();
    if (compact) {
        compact->setUndoFraction(std::nullopt);
        compact->set(CompactHUDView::Mode::finishing());
        compact->setUndoAction(nullptr);
    }
    refreshButtons();
    layoutCaption();
    // The pill switches to its finishing state, while the caption says the words are being typed.
    if (!compact && label) label->setText("Typing it after all…");
    run();
}

void HUD::dismissCanceled() {
    if (!canceled) return;
    Stats::record("hud.cancel.dismissed");
    canceled = false;
    onUndo = nullptr;
    stopUndoClock();
    finishHide();
    if (compact && (offscreen || !PillMorph::allowed())) compact->setUndoAction(nullptr);
    refreshButtons();
    layoutCaption();
}

}  // namespace murmelo
