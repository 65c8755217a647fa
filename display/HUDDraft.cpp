// A draft in the display: opened in the caption or folded into the pill, growing with its words,
// waiting for the person, and moved between the two forms without losing a word.
#include "display/HUD.h"

#include "core/Prefs.h"
#include "delivery/DraftController.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDIconButton.h"
#include "display/HUDPanel.h"
#include "display/HUDSize.h"
#include "platform/Screens.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace murmelo {

// If a draft is already open, its controller is kept and told of a new utterance rather than
// replaced. Only the waiting flag, the pill, the buttons and the layout are refreshed.
void HUD::beginDraft(const std::function<void(DraftController&)>& configure) {
    if (draft) {
        draft->newUtterance();
        if (draftView) draftView->update();
        draftWaiting = false;
        syncDraftPill();
        refreshButtons();
        layoutCaption();
        bringToFront();
        return;
    }
    // A new controller is made at the font size for the preferred display size. `configure` runs
    // before `onChange` is set, so any change it makes is not reported to the display.
    auto d = DraftController::make(fontSize(Prefs::hudSize()));
    if (configure) configure(*d);
    // `onChange` holds only a weak reference to `alive_`. Once that is gone, a late change returns
    // at once instead of touching this HUD.
    std::weak_ptr<bool> alive = alive_;
    d->onChange = [this, alive] {
        if (!alive.lock()) return;
        if (draftView) draftView->update();
        draftGrew();
    };
    draftWaiting = false;
    draftSizedByHand = false;
    draftFrameSize.reset();
    // In the compact style the draft lives in the pill alone, and no editor view is attached here.
    if (isCompact(Prefs::hudStyle()) && compact) {
        draft = d;
        syncDraftPill();
        place();
        bringToFront();
        return;
    }
    // `attachDraft` needs a caption and a panel, so a display without its caption is first rebuilt
    // in caption style at the preferred size.
    if (!caption || !label) {
        rebuild({HUDStyle::caption, Prefs::hudSize(), true, Prefs::hudShowsMeter()});
        if (panel) panel->setContentSize(baseSize);
        place();
        bringToFront();
    }
    attachDraft(d);
}

// A new editor view is made only when there is none, or when the current one edits another
// controller, which is then retired. Submit and cancel reach the HUD's handlers only while
// `alive_` lives.
void HUD::attachDraft(const std::shared_ptr<DraftController>& d) {
    if (!caption || !panel) return;
    std::weak_ptr<bool> alive = alive_;
    if (!draftView || draftView->draft.lock() != d) {
        if (draftView) retire(draftView);
        draftView = new DraftTextView(d, fontSize(Prefs::hudSize()));
        draftView->onSubmit = [this, alive] {
            if (alive.lock() && onSubmitDraft) onSubmitDraft();
        };
        draftView->onCancel = [this, alive] {
            if (alive.lock() && onCancel) onCancel();
        };
    }
    // The view may arrive with no parent after `rehomeDraft`, so it is placed into the caption on
    // every call.
    draftView->setParent(caption);
    // Just below the history button in drawing order.
    if (historyButton) draftView->stackUnder(historyButton);
    draftView->show();
    draft = d;
    if (label) label->hide();

    if (!typeItButton) {
        // The "Type it" button is made only once. Its height is 2 pt more than the cancel
        // button's, or 24 pt without one, and its fitted width is rounded up.
        const double side = cancelButton ? frameOf(cancelButton).height + 2 : 24;
        auto* b = new HUDIconButton(std::nullopt, std::string("Type it"), "Type this where your cursor is (Return)",
                                    side, caption);
        const double w = std::ceil(b->fittingWidth());
        b->resize(static_cast<int>(w), static_cast<int>(side));
        b->setProperty("hudFrame", QRectF(0, 0, w, side));
        b->action = [this, alive] {
            if (alive.lock() && onSubmitDraft) onSubmitDraft();
        };
        b->show();
        typeItButton = b;
    }

    const Size min = minPanelSize();
    // A frame size remembered from before a rehome wins. Otherwise the size is at least 620 wide
    // and 54 taller than the base, then raised to the panel minimum; a 400 x 80 base gives 620 x
    // 134.
    Size size = draftFrameSize ? *draftFrameSize : Size{std::max(baseSize.width, 620.0), baseSize.height + 54};
    size = {std::max(size.width, min.width), std::max(size.height, min.height)};
    if (offscreen) {
        panel->setContentSize(size);
    } else {
        const Rect F = panel->frame();
        Rect V = F;
        if (auto s = screenFrame()) V = *s;
        // Width and height are first cut to the screen, so the clamps below can always fit the
        // frame. The new frame is centred across the old one.
        const double w = std::min(size.width, V.width), h = std::min(size.height, V.height);
        Rect r{midX(F) - w / 2, F.y, w, h};
        if (midY(F) >= midY(V)) r.y = maxY(F) - h;  // upper half: hold the top edge
        r.x = std::min(std::max(r.x, minX(V)), maxX(V) - w);
        r.y = std::min(std::max(r.y, minY(V)), maxY(V) - h);
        panel->setFrame(r);
    }
    refreshButtons();
    layoutCaption();
    // The panel may grow further at once to fit words the draft already holds.
    draftGrew();
}

void HUD::draftGrew() {
    // Nothing grows once the person has sized the panel by hand, or while offscreen.
    if (!draft || !caption || !panel || draftSizedByHand || offscreen) return;
    const Rect F = panel->frame();
    const double content = draftView ? draftView->contentHeight() : 0;
    // For example, a base height of 80, 200 pt of words and no drawer need 12.8 + 200 + 18 = 230.8
    // pt. On a 900 pt screen the cap is 540, so a 134 pt panel grows to 230.8.
    const double need = std::max(0.16 * baseSize.height + content + 12 + 6 + drawerHeight(), F.height);
    Rect V = F;
    if (auto s = screenFrame()) V = *s;
    const double target = std::min(0.6 * V.height, need);
    if (target > F.height + 1) {
        // Grows only; the edge nearer the screen's middle moves.
        const double y = midY(F) < midY(V) ? F.y : maxY(F) - target;
        panel->setFrame({F.x, y, F.width, target});
    }
}

void HUD::syncDraftPill() {
    // Without a pill or a draft this does nothing. A waiting draft shows a still message and keeps
    // its buttons; an open one shows the animated listening face.
    if (!compact || !draft) return;
    compact->setKeepsButtons(draftWaiting);
    compact->setLive(live_);
    if (draftWaiting) {
        compact->set(CompactHUDView::Mode::message("Draft ready. Click to read it."));
        compact->stopAnimating();
    } else {
        compact->set(CompactHUDView::Mode::listening());
        compact->startAnimating();
    }
}

void HUD::draftReady() {
    if (!draft) return;
    // The controller is finished with an empty argument, and the draft is then marked waiting.
    draft->finish({});
    if (draftView) draftView->update();
    draftWaiting = true;
    syncDraftPill();
    refreshButtons();
    layoutCaption();
    bringToFront();
}

// The editor is hidden and retired. With a pill the display goes back to listening and returns
// early. With a caption, the label comes back, "Type it" is hidden, and the panel returns to its
// base size.
void HUD::endDraft() {
    if (draftView) {
        draftView->hide();
        retire(draftView);
    }
    draftView.clear();
    draft.reset();
    draftWaiting = false;
    draftFrameSize.reset();
    if (compact) {
        compact->setKeepsButtons(false);
        compact->set(CompactHUDView::Mode::listening());
        place();
        return;
    }
    if (caption) {
        if (label) label->show();
        if (typeItButton) typeItButton->hide();
        if (panel) panel->setContentSize(baseSize);
        resized = false;
        refreshButtons();
        layoutCaption();
    }
}

void HUD::rehomeDraft(bool toCompact) {
    if (!draft) return;
    // `rebuild` replaces the views, so the draft, its flags and the caption's current size are
    // saved first. They are restored after the rebuild.
    const auto kept = draft;
    const bool waiting = draftWaiting, byHand = draftSizedByHand, wasLive = live_;
    if (caption && panel) draftFrameSize = Size{panel->frame().width, panel->frame().height};
    const auto keptFrame = draftFrameSize;
    // The pill keeps its current style if one exists, or uses the compact style from the settings.
    const HUDStyle pillStyle = compact ? compact->style : Prefs::hudCompactStyle();
    QPointer<DraftTextView> view = draftView;
    if (view) {
        view->hide();
        // The editor is unparented so it survives when its old parent is torn down. The `QPointer`
        // becomes null if it is deleted anyway.
        view->setParent(nullptr);
    }
    if (toCompact) rebuild({pillStyle, Prefs::hudSize(), Prefs::hudShowsText(), Prefs::hudShowsMeter()});
    else rebuild({HUDStyle::caption, Prefs::hudSize(), true, Prefs::hudShowsMeter()});
    draftView = view;  // the editor outlives the panel it left
    if (compact) {
        compact->setWave(Prefs::hudWave());
        compact->setLive(wasLive);
    }
    live_ = wasLive;
    draftWaiting = waiting;
    draftSizedByHand = byHand;
    draftFrameSize = keptFrame;
    // Toward the pill, the editor stays hidden and unparented. Toward the caption, `attachDraft`
    // reuses it, since it still edits the same controller.
    if (toCompact) {
        draft = kept;
        syncDraftPill();
        place();
    } else {
        if (panel) panel->setContentSize(baseSize);
        place();
        attachDraft(kept);
    }
    // The rebuilt panel is made to take mouse events.
    if (panel) panel->ignoresMouseEvents = false;
    bringToFront();
    // A waiting draft's pill stands still (syncDraftPill stopped it); an open one moves with the voice.
    if (compact && !draftWaiting) compact->startAnimating();
}

}  // namespace murmelo
