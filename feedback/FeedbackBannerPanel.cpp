/*
 * Owns the single banner panel and decides where it sits each time it is shown. show builds the
 * panel on first use. It then tries placeOverOwner, which centres the panel near the top of an
 * external owner's front window at floating level. Otherwise placeOnAnchorOrScreen either attaches
 * it as a child of a usable application window at that window's level, or parks it at the top
 * right of the main screen at status level. anchor_ remembers the parent so a later placement or
 * hide can detach the panel first, and it is used only after checking that the window still
 * exists.
 */
#include "feedback/FeedbackBannerPanel.h"

#include "feedback/FeedbackBannerView.h"
#include "feedback/FeedbackComposerWindow.h"
#include "feedback/FeedbackExternalHost.h"
#include "platform/QtApp.h"
#include "platform/Screens.h"
#include "platform/WidgetWindows.h"
#include "platform/WindowList.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace murmelo {

FeedbackBannerNSPanel::FeedbackBannerNSPanel(platform::Rect contentRect, uint64_t styleMask)
    : platform::AppWindow(contentRect, styleMask, true, "FeedbackBannerNSPanel") {}

// Never deleted, so the panel and its widgets stay valid until the process ends.
FeedbackBannerPanel& FeedbackBannerPanel::shared() {
    static auto* panel = new FeedbackBannerPanel();  // lives for the process
    return *panel;
}

// Subtracts 24 from the window width, clamps that banner width to 280…460, then adds the two
// 34-point shadow sides: a 400-wide window gives 376 + 68 = 444, a 1000-wide one 460 + 68 = 528,
// and a 200-wide one 280 + 68 = 348.
double FeedbackBannerPanel::panelWidth(double windowWidth) {
    const double banner = windowWidth - 24;
    if (banner >= 280) return std::min(banner, 460.0) + 2 * shadowSide;
    return 280 + 2 * shadowSide;
}

platform::AppWindow* FeedbackBannerPanel::anchorWindow() {
    // Rejects the banner's own panel and the composer so the banner never anchors to either, as
    // well as windows that are too small or at level 4 and above.
    const auto usable = [](const platform::AppWindow* w) {
        if (!w || !w->isVisible() || dynamic_cast<const FeedbackBannerNSPanel*>(w) || FeedbackComposerWindow::owns(w))
            return false;
        const platform::Rect f = w->frame();
        return f.width >= minimumAnchorWidth && f.height >= minimumAnchorHeight && w->level() < 4;
    };
    // The key window doubles as the main one here: the window records keep no main window apart.
    if (auto* key = platform::AppWindows::keyWindow(); usable(key)) return key;
    // Falls back to the first usable window in the order AppWindows::all returns.
    for (auto* w : platform::AppWindows::all())
        if (usable(w)) return w;
    return nullptr;
}

platform::AppWindow* FeedbackBannerPanel::anchor() const {
    // A stored anchor whose window has gone is reported as none, so callers never detach from a
    // dead window.
    return anchor_ && platform::AppWindows::exists(anchor_) ? anchor_ : nullptr;
}

void FeedbackBannerPanel::makePanel() {
    // A Qt application must exist before the content widgets below are created.
    platform::QtApp::ensure(false);
    panel_ = std::make_unique<FeedbackBannerNSPanel>(platform::Rect{0, 0, defaultPanelWidth, panelHeight},
                                                     platform::WindowStyle::nonactivatingPanel);
    auto& p = *panel_;
    p.opaque = false;
    p.hasShadow = false;
    p.setReleasedWhenClosed(false);
    p.hidesOnDeactivate = false;
    p.becomesKeyOnlyIfNeeded = true;
    p.utilityAnimation = true;
    p.collectionBehavior = 328;  // transient, ignores the window cycle, full-screen auxiliary
    p.fullScreenAuxiliary = true;
    p.setTitle(title);
    // The banner, inset by the room its shadow needs, at the top of a clear content view that follows
    // the panel's size.
    content_ = std::make_unique<QWidget>();
    content_->setAttribute(Qt::WA_TranslucentBackground);
    // Sized to the default panel here; show resizes it to the panel's real frame after each
    // placement.
    content_->resize(static_cast<int>(defaultPanelWidth), static_cast<int>(panelHeight));
    auto* column = new QVBoxLayout(content_.get());
    column->setContentsMargins(int(shadowSide), int(shadowTop), int(shadowSide), 0);
    column->setSpacing(0);
    view_ = new FeedbackBannerView(content_.get());
    column->addWidget(view_, 0, Qt::AlignTop);
    column->addStretch(1);
    platform::WidgetWindows::attach(content_.get(), panel_.get());
}

void FeedbackBannerPanel::show() {
    if (!panel_) makePanel();
    // The owner placement wins whenever an external owner and its window frame are known; only
    // otherwise are an in-app anchor or the screen used.
    if (!placeOverOwner()) placeOnAnchorOrScreen();
    if (content_) {
        const platform::Rect f = panel_->frame();
        content_->resize(static_cast<int>(f.width), static_cast<int>(f.height));
    }
}

bool FeedbackBannerPanel::placeOverOwner() {
    if (!FeedbackExternalHost::ownerPID) return false;
    const auto frame = FeedbackExternalHost::ownerWindowFrame();
    if (!frame) return false;
    const double width = panelWidth(frame->width);
    const double top = frame->y + frame->height;
    // The frame's y is its bottom edge, so top is the owner window's top edge; the panel's top
    // then sits 22 below it and the capsule 34 below. Example: y 100 and height 600 give top 700
    // and panel y 700 − 34 + 12 − 108 = 570.
    panel_->setFrame({frame->x + frame->width / 2 - width / 2, top - 34 + shadowTop - panelHeight, width, panelHeight});
    // Any earlier in-app parent lets go first, so the panel no longer moves with it.
    if (auto* old = anchor()) old->removeChildWindow(*panel_);
    anchor_ = nullptr;
    panel_->setLevel(floatingLevel);
    panel_->orderFront();  // also while the application is not active
    return true;
}

void FeedbackBannerPanel::placeOnAnchorOrScreen() {
    platform::AppWindow* next = anchorWindow();
    double top = 0, width = defaultPanelWidth, x = 0;
    if (next) {
        const platform::Rect f = next->frame();
        const platform::Rect layout = next->contentLayoutRect();
        // The capsule's top lands on this line, because the frame set below puts the panel's top
        // shadowTop above it.
        top = f.y + (layout.y + layout.height) - 6;  // just below the title bar and toolbar
        width = panelWidth(f.width);
        x = f.x + f.width / 2 - width / 2;
    } else {
        const auto screen = platform::Screens::main();
        const platform::Rect visible = screen ? screen->visibleFrame : platform::Rect{0, 0, 1440, 900};
        top = visible.y + visible.height - 8;
        // Width stays 528 here and the panel's right edge ends 22 past the visible right, so the
        // capsule inside its 34-point side inset ends 12 inside it. With the 1440×900 fallback, x
        // is 1440 − 528 − 12 + 34 = 934.
        x = visible.x + visible.width - defaultPanelWidth - 12 + shadowSide;
    }
    panel_->setFrame({x, top + shadowTop - panelHeight, width, panelHeight});
    // Detaches only from a different former parent; re-adding to the same window is skipped below
    // as well.
    if (auto* old = anchor(); old && old != next) old->removeChildWindow(*panel_);
    if (!next) {
        panel_->setLevel(statusLevel);
        anchor_ = nullptr;
    } else {
        // Matches the anchor's level so the panel is stacked together with it.
        panel_->setLevel(next->level());
        if (panel_->parentWindow() != next) next->addChildWindow(*panel_);
        anchor_ = next;
    }
    panel_->orderFront();
}

void FeedbackBannerPanel::hide() {
    if (!panel_) return;
    // Detaches before ordering out and forgets the anchor, so the next show starts with no parent.
    if (auto* old = anchor()) old->removeChildWindow(*panel_);
    anchor_ = nullptr;
    panel_->orderOut();
}

}  // namespace murmelo
