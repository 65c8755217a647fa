/*
 * Drives the floating display through a take: it builds a panel holding a caption or the compact
 * pill, feeds it text, levels and the finishing state, and shows, defers or hides it. Each show
 * bumps a generation counter, and delayed hides check it, so a callback from an earlier showing
 * does nothing. Callbacks given to the dragger, resizer and run loop hold a weak copy of a
 * liveness flag the destructor clears. While a draft is open, most calls only update its status
 * and the pill, and hiding is refused.
 */
#include "display/HUD.h"

#include "core/Prefs.h"
#include "delivery/DraftController.h"
#include "delivery/LiveWords.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDAnchor.h"
#include "display/HUDDragger.h"
#include "display/HUDHistoryView.h"
#include "display/HUDIconButton.h"
#include "display/HUDPanel.h"
#include "display/HUDResizeGrip.h"
#include "display/HUDResizer.h"
#include "display/LevelMeter.h"
#include "display/PillMorph.h"
#include "display/UndoClock.h"
#include "display/UndoLineView.h"
#include "input/MicWarningChip.h"
#include "platform/NotificationCenter.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"

#include <QLabel>
#include <QVariant>

#include <cmath>

namespace murmelo {

bool HUD::offscreen = false;

HUD::HUD()
    : micWarning(std::make_unique<MicWarningChip>()),
      resizer(std::make_shared<HUDResizer>()),
      dragger(std::make_shared<HUDDragger>()) {
    std::weak_ptr<bool> alive = alive_;
    // Once the HUD is gone, the lambdas fall back to fixed answers instead of touching this.
    dragger->free = [this, alive] { return alive.lock() ? resized : false; };
    dragger->onBegan = [this, alive] {
        if (alive.lock()) landAnimation();
    };
    dragger->onSnapped = [this, alive](HUDAnchor) {
        if (alive.lock()) snapped();
    };
    // The 280×56 size is used only after the HUD is destroyed.
    resizer->minSize = [this, alive] { return alive.lock() ? minPanelSize() : Size{280, 56}; };
    resizer->onResize = [this, alive](const Rect& r) {
        if (alive.lock()) resize(r);
    };
}

// Clearing the flag first makes any callback still queued return without touching the HUD.
HUD::~HUD() {
    *alive_ = false;
    auto& loop = platform::RunLoop::main();
    for (auto* t : {&pendingHide, &moveTimer, &undoTimer})
        if (*t) loop.cancel(**t);
    if (resizeWatch) platform::NotificationCenter::defaultCenter().removeObserver(*resizeWatch);
    if (compact) compact->stopAnimating();
    // The draft view is deleted here only when no widget owns it; a parented one goes with its
    // parent.
    if (draftView && !draftView->parent()) delete draftView.data();
    delete panel.data();
    for (auto& w : retired_)
        if (w && !w->parent()) delete w.data();
}

// Retired widgets are hidden at once and deleted later; the list drops entries Qt has already
// deleted, and the destructor frees any that are still parentless.
void HUD::retire(QWidget* w) {
    if (!w) return;
    w->hide();
    w->deleteLater();
    std::erase_if(retired_, [](const QPointer<QWidget>& p) { return p.isNull(); });
    retired_.push_back(w);
}

// ---- view frames (y up) ----

void HUD::setFrame(QWidget* w, const Rect& r, double parentHeight) {
    // The y-up frame is stored as a property so frameOf can return it exactly; Qt gets a y-down
    // rectangle. With a parent 100 high, r.y 10 and height 30, the top is 100−10−30 = 60.
    if (!w) return;
    w->setProperty("hudFrame", QRectF(r.x, r.y, r.width, r.height));
    w->setGeometry(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(parentHeight - r.y - r.height)),
                   static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
}

Rect HUD::frameOf(const QWidget* w) {
    if (!w) return {};
    const QVariant v = w->property("hudFrame");
    if (v.isValid()) {
        const QRectF f = v.toRectF();
        return {f.x(), f.y(), f.width(), f.height()};
    }
    // Without a stored frame, the frame is derived from Qt's geometry against the parent's height,
    // or the widget's own height when it has no parent.
    const QWidget* parent = w->parentWidget();
    const double H = parent ? parent->height() : w->height();
    const QRect g = w->geometry();
    return {double(g.x()), H - g.y() - g.height(), double(g.width()), double(g.height())};
}

bool HUD::shows(const QWidget* w) { return w && !w->isHidden(); }

// ---- a take ----

void HUD::setLive(bool on) {
    live_ = on;
    if (compact) compact->setLive(on);
    if (panel) panel->ignoresMouseEvents = false;
    refreshButtons();
}

void HUD::update(const std::string& text) {
    if (draft) {
        // While a draft is open, empty text is ignored and the pill shows the status only once the
        // draft is no longer waiting.
        if (text.empty()) return;
        draft->showStatus(text);
        if (draftView) draftView->update();
        if (compact && !draftWaiting) compact->set(CompactHUDView::Mode::message(text));
        return;
    }
    fullText = text;
    if (label) label->setText(QString::fromStdString(text.empty() ? std::string("Listening…") : fitted(text)));
    // Empty text means nothing is recognised yet, so the pill shows the voice instead of a
    // message.
    if (compact)
        compact->set(text.empty() ? CompactHUDView::Mode::listening() : CompactHUDView::Mode::message(text));
    if (panel) panel->ignoresMouseEvents = false;
}

void HUD::updateHint(const std::string& text) {
    // The pill shows no hints; only the caption does.
    if (!compact) update(text);
}

void HUD::updatePartial(const std::string& text) { updateHint(text); }

void HUD::update(float level) {
    if (meter) meter->setLevel(level);
    if (compact) compact->push(level);
}

void HUD::finishing(const std::string& text) {
    if (draft) {
        draft->showStatus("Listening more closely…");
        if (draftView) draftView->update();
        if (compact) compact->set(CompactHUDView::Mode::finishing());
        return;
    }
    if (compact) {
        compact->set(CompactHUDView::Mode::finishing());
        if (panel) panel->ignoresMouseEvents = false;
        return;
    }
    update(text);
}

void HUD::rest() {
    if (!draft && compact) compact->settle();
}

void HUD::restThenHide() {
    if (draft) return;
    // A show in the meantime raises generation, and the stale hide is skipped.
    const uint64_t noted = generation;
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().postAfter(afterTypingLinger, [this, alive, noted] {
        if (alive.lock() && generation == noted) hide();
    });
}

void HUD::hide() {
    if (draft) return;
    // With the pointer over the panel or the history open, hiding waits for them.
    if (!offscreen && panel && panel->visible() &&
        (historyOpen || contains(panel->frame(), platform::Pointer::location()))) {
        deferHide();
        return;
    }
    finishHide();
}

void HUD::deferHide() {
    // Only one poll runs at a time.
    if (pendingHide) return;
    const uint64_t noted = generation;
    const double began = platform::Clock::monotonic();
    std::weak_ptr<bool> alive = alive_;
    // The timer id is shared with its own callback so the repeating timer can cancel itself.
    auto self = std::make_shared<platform::RunLoop::TimerId>(0);
    *self = platform::RunLoop::main().addTimer(deferPoll, true, [this, alive, noted, began, self] {
        if (!alive.lock()) {
            platform::RunLoop::main().cancel(*self);
            return;
        }
        if (generation != noted) {
            platform::RunLoop::main().cancel(*self);
            if (pendingHide == *self) pendingHide.reset();
            return;
        }
        const bool pointerOut = !panel || !contains(panel->frame(), platform::Pointer::location());
        // Hides once the history is closed and the pointer has left, or after deferLimit whatever
        // the pointer does.
        if ((!historyOpen && pointerOut) || platform::Clock::monotonic() - began > deferLimit) finishHide();
    });
    pendingHide = *self;
}

void HUD::finishHide() {
    if (pendingHide) platform::RunLoop::main().cancel(*pendingHide);
    pendingHide.reset();
    stopUndoClock();
    // An animated close runs when the pill is visible on screen and may morph; closeMove takes
    // over hiding.
    if (compact && panel && panel->visible() && !offscreen && PillMorph::allowed() && !compact->closing()) {
        closeMove();
        return;
    }
    // While the pill is already closing, this returns without ordering the panel out.
    if (compact && compact->closing()) return;
    if (compact) compact->stopAnimating();
    if (panel) panel->orderOut();
}

void HUD::bringToFront() {
    // Never activates the application: the panel is non-activating and is only ordered in.
    if (panel) panel->orderFront();
}

// True only for anchors in row 1 whose column is not 1.
bool HUD::uprightSpot(HUDAnchor a) { return row(a) == 1 && column(a) != 1; }

bool HUD::ribbonNeedsTurn() const {
    // A ribbon is rebuilt when its upright orientation no longer matches the anchor's spot.
    return compact && compact->style == HUDStyle::ribbon && compact->vertical != uprightSpot(Prefs::hudAnchor());
}

void HUD::show() {
    ++generation;
    polishChip.dismiss(false);
    polishChanges.dismiss();
    auto& loop = platform::RunLoop::main();
    if (pendingHide) loop.cancel(*pendingHide);
    pendingHide.reset();
    landAnimation();
    stopUndoClock();
    if (panel) panel->setAlpha(offscreen ? 0 : 1);

    if (draft) {
        if (compact && !draftWaiting) {
            compact->wake();
            compact->setLive(live_);
            compact->startAnimating();
        }
        bringToFront();
        return;
    }

    const HUDBuild want{Prefs::hudStyle(), Prefs::hudSize(), Prefs::hudShowsText() && LiveWords::now(),
                        Prefs::hudShowsMeter()};
    // Rebuilds when there is no panel, the built settings differ from the current preferences, or
    // the ribbon must turn.
    if (!panel || !builtStyle || !(*builtStyle == want) || ribbonNeedsTurn()) rebuild(want);
    if (compact) compact->setWave(Prefs::hudWave());
    if (historyOpen || historyView) {
        if (historyView) {
            historyView->hide();
            retire(historyView);
        }
        historyView.clear();
        historyOpen = false;
    }
    resized = false;
    canceled = false;
    onUndo = nullptr;
    if (compact) compact->setUndoAction(nullptr);
    if (caption && panel) panel->setContentSize(baseSize);
    fullText.clear();
    if (label) label->setText("Listening…");
    if (meter) meter->setLevel(0);
    if (compact) {
        compact->reset();
        compact->setLive(live_);
    }
    if (!panel) return;
    const bool wasVisible = panel->visible();
    layoutCaption();
    refreshButtons();
    const auto main = platform::Screens::main();
    const auto on = platform::Screens::of(panel->frame());
    // Screens are compared by name.
    const bool onMain = main && on && main->name == on->name;
    // A visible panel on the main screen with a move still running keeps its place rather than
    // jumping.
    if (!(wasVisible && moveTimer && onMain)) place();
    panel->ignoresMouseEvents = false;
    // The opening animation plays only when the panel was hidden before.
    if (!wasVisible && compact && !offscreen && PillMorph::allowed()) openMove();
    bringToFront();
    if (compact) compact->startAnimating();
}

Rect HUD::pillFrame() const {
    // When the pill is not on screen, the frame is computed from its preferred size and the anchor
    // within the main screen's visible area, and starts at the origin when there is no main
    // screen.
    if (panel && panel->visible() && !offscreen) return panel->frame();
    Size size{120, 30};
    if (compact) size = compact->preferredSize();
    else if (panel) size = {panel->frame().width, panel->frame().height};
    const auto main = platform::Screens::main();
    if (!main) return {0, 0, size.width, size.height};
    const Point o = origin(Prefs::hudAnchor(), size, main->visibleFrame);
    return {o.x, o.y, size.width, size.height};
}

QWidget* HUD::renderableView() const { return panel ? panel->content() : nullptr; }

CompactHUDView* HUD::compactView() const { return compact.data(); }

}  // namespace murmelo
