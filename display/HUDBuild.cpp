// Building the display's panel for a style: the caption panel with its views, or the pill's panel;
// rebuilding with the state kept; switching between the two forms.
#include "display/HUD.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/DraftController.h"
#include "display/CaptionLabel.h"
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
#include "display/HUDSize.h"
#include "display/HUDSymbolView.h"
#include "display/LevelMeter.h"
#include "display/UndoLineView.h"
#include "display/ViewInk.h"
#include "platform/NotificationCenter.h"

#include <QLabel>
#include <QMenu>

#include <cmath>

namespace murmelo {

namespace {
double roundAway(double v) { return std::round(v); }  // std::round rounds halves away from zero
}  // namespace

// Sets level 25 through both the setter and the platform window's own field. It also makes the
// panel join every space, stay stationary and show beside full-screen windows, and lets it take
// mouse events.
void HUD::applyWindowSettings(HUDPanel& p) {
    auto& w = *p.record();
    w.setLevel(25);  // the status level
    static_cast<platform::Window&>(w).level = 25;
    w.joinsAllSpaces = true;
    w.stationary = true;
    w.fullScreenAuxiliary = true;
    p.ignoresMouseEvents = false;
}

// Order matters here. Animations land and the undo line goes first. The resize observer is removed
// before the panel is retired, so no guard runs for the old window. Every view pointer is then
// cleared, and only after that is the new form built. The canceled state and the undo clock are
// left as they are; the next tick puts a fresh undo line on the new caption.
void HUD::rebuild(const HUDBuild& b) {
    landAnimation();
    if (undoLine) {
        undoLine->hide();
        retire(undoLine);
    }
    undoLine.clear();
    if (compact) compact->stopAnimating();

    if (resizeWatch) platform::NotificationCenter::defaultCenter().removeObserver(*resizeWatch);
    resizeWatch.reset();
    if (panel) {
        // The old panel may be running the very click that asked for this build: it goes later.
        panel->orderOut();
        retire(panel);
    }
    panel.clear();
    label.clear();
    meter.clear();
    icon.clear();
    compact.clear();
    caption.clear();
    historyButton.clear();
    collapseButton.clear();
    cancelButton.clear();
    undoButton.clear();
    dismissButton.clear();
    grips.clear();
    historyView.clear();
    historyOpen = false;
    resized = false;
    // The draft is dropped here, which is why toggleCompact() moves an open draft instead of
    // rebuilding.
    draft.reset();
    draftView.clear();
    typeItButton.clear();
    draftWaiting = false;

    if (b.style != HUDStyle::caption) buildCompact(b.style, b.size);
    else build(b.size, b.showsText, b.showsMeter);
    if (panel) {
        // The dragger and resizer outlive builds, so each new panel's window record is handed to
        // them.
        dragger->window = panel->record();
        resizer->window = panel->record();
    }
    builtStyle = b;
}

void HUD::buildCompact(HUDStyle style, HUDSize size) {
    // A ribbon at an upright spot stands vertical and is always built small, whatever size was
    // asked for.
    const bool vertical = style == HUDStyle::ribbon && uprightSpot(Prefs::hudAnchor());
    auto* pill = new CompactHUDView(style, vertical ? HUDSize::small : size, vertical, Prefs::hudWave());
    std::weak_ptr<bool> alive = alive_;
    // Each callback holds the alive flag weakly, so a pill that outlives the controller does
    // nothing when used.
    pill->onCancel = [this, alive] {
        if (alive.lock() && onCancel) onCancel();
    };
    pill->onConfirm = [this, alive] {
        if (alive.lock() && onConfirm) onConfirm();
    };
    pill->onResize = [this, alive] {
        if (alive.lock()) compactResized();
    };
    pill->dragger = dragger;
    pill->onExpand = [this, alive] {
        if (alive.lock()) toggleCompact();
    };
    pill->onDismiss = [this, alive] {
        if (alive.lock()) dismissCanceled();
    };
    pill->contextMenu = [this, alive]() -> QMenu* { return alive.lock() ? compactMenu() : nullptr; };
    // The panel takes the pill's preferred size, and the pill lays itself out once it is the
    // panel's content.
    const Size s = pill->preferredSize();
    auto* p = new HUDPanel({0, 0, s.width, s.height}, false);
    applyWindowSettings(*p);
    p->hasShadow = true;
    p->setContent(pill);
    pill->layoutPill();
    panel = p;
    compact = pill;
}

void HUD::build(HUDSize size, bool showsText, bool showsMeter) {
    const Size full = murmelo::panel(size);
    // A caption without text is 96 points wide; the height is always the size's own.
    baseSize = {showsText ? full.width : 96, full.height};
    auto* p = new HUDPanel({0, 0, baseSize.width, baseSize.height}, true);
    applyWindowSettings(*p);
    // The minimum width is capped at 280, so a 520-point caption can shrink to 280 and a 96-point
    // one only to 96.
    p->minSize = {std::min(baseSize.width, 280.0), baseSize.height};
    std::weak_ptr<bool> alive = alive_;
    platform::AppWindow* record = p->record().get();
    // The resize guard runs after every change of the panel's size, whoever made it.
    resizeWatch = platform::NotificationCenter::defaultCenter().addObserver(
        platform::AppWindow::didResizeNotification, [this, alive, record](const platform::Notification& n) {
            // Notifications from other windows are ignored. After a rebuild, the old record also
            // fails the second check if its notification still arrives.
            if (!alive.lock() || n.objectAs<platform::AppWindow*>() != record) return;
            if (panel && panel->record().get() == record) resizeGuard();
        });

    auto* view = new CaptionView;
    view->dragger = dragger;
    view->resizer = resizer;
    view->setProperty("maskRadius", 16);
    p->setContent(view);
    panel = p;
    caption = view;

    const double s = baseSize.height;
    // The button side is a third of the row height, at most 24. A 78-point row gives round(26.52)
    // = 27, capped to 24; a 62-point row gives 21.
    const double b = std::min(roundAway(0.34 * s), 24.0);
    icon = new HUDSymbolView("waveform", "Listening", view);
    icon->tint = ViewInk::accent(ViewInk::dark());
    if (showsMeter) meter = new LevelMeter(view);
    // Buttons and resize grips exist only with text, so a text-less caption has no Undo, and
    // showCanceled() hides it instead.
    if (showsText) {
        auto* l = new CaptionLabel("Listening…", view);
        QFont f;
        f.setPixelSize(static_cast<int>(std::lround(fontSize(size))));
        l->setFont(f);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ViewInk::label(ViewInk::dark()));
        l->setPalette(pal);
        label = l;
        auto button = [&](std::optional<std::string> symbol, std::optional<std::string> title, const char* help,
                          double side, std::function<void()> act) {
            auto* bt = new HUDIconButton(std::move(symbol), std::move(title), help, side, view);
            bt->action = std::move(act);
            return bt;
        };
        historyButton = button(std::string("clock.arrow.circlepath"), std::nullopt, "Recent dictations", b,
                               [this, alive] { if (alive.lock()) toggleHistory(); });
        collapseButton = button(std::string("arrow.down.right.and.arrow.up.left"), std::nullopt, "Make it smaller", b,
                                [this, alive] { if (alive.lock()) toggleCompact(); });
        cancelButton = button(std::string("xmark"), std::nullopt, "Cancel: type nothing", b,
                              [this, alive] { if (alive.lock() && onCancel) onCancel(); });
        undoButton = button(std::nullopt, std::string("Undo"), "Type the canceled dictation after all", b + 2,
                            [this, alive] { if (alive.lock()) undoPressed(); });
        // Undo is a word, not a symbol, so it is sized to fit its title and stands 2 points taller
        // than the other buttons.
        undoButton->resize(static_cast<int>(std::ceil(undoButton->fittingWidth())), undoButton->height());
        undoButton->setProperty("hudFrame", QRectF(0, 0, undoButton->fittingWidth(), b + 2));
        dismissButton = button(std::string("xmark"), std::nullopt, "Dismiss", b,
                               [this, alive] { if (alive.lock()) dismissCanceled(); });
        // Corners come before edges. The first, bottom-right, is the one that draws a visible grip
        // and carries the help text.
        const HUDEdges order[] = {HUDEdges::bottom() | HUDEdges::right(), HUDEdges::bottom() | HUDEdges::left(),
                                  HUDEdges::top() | HUDEdges::left(),     HUDEdges::top() | HUDEdges::right(),
                                  HUDEdges::left(),                       HUDEdges::right(),
                                  HUDEdges::top(),                        HUDEdges::bottom()};
        for (const HUDEdges& e : order) {
            auto* g = new HUDResizeGrip(e, resizer, view);
            g->onToggleFill = [this, alive] {
                if (alive.lock()) toggleFill();
            };
            grips.push_back(g);
        }
        grips.front()->drawsGrip = true;
        grips.front()->setToolTip("Drag any corner or edge to resize. Double-click a corner to fill the screen.");
        view->setToolTip("Drag to move. It snaps to the nearest spot.");
    }
    // Shown as views of the caption; refreshButtons() then hides what the state does not want.
    for (QObject* child : view->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->show();
    refreshButtons();
    layoutCaption();
}

void HUD::rebuildKeepingState(const HUDBuild& b) {
    // Words, live state, cancel state and the undo action are taken before the rebuild and put
    // back onto the new views afterwards.
    const std::string words = fullText;
    const bool wasLive = live_;
    const bool wasCanceled = canceled;
    auto undo = onUndo;
    rebuild(b);
    // The caption returns to its base size, so a hand resize does not carry over.
    if (caption && panel) panel->setContentSize(baseSize);
    if (compact) compact->setLive(wasLive);
    fullText = words;
    // A pending cancel carries over only with its undo action. The new pill gets its own Undo
    // hook, and the caption gets its canceled text.
    if (wasCanceled && undo) {
        canceled = true;
        onUndo = undo;
        std::weak_ptr<bool> alive = alive_;
        if (compact) {
            compact->setUndoAction([this, alive] {
                if (alive.lock()) undoPressed();
            });
            compact->set(CompactHUDView::Mode::message("Dictation canceled"));
        }
        if (label) label->setText("Canceled. Nothing was typed.");
    } else {
        if (label) label->setText(QString::fromStdString(fullText.empty() ? std::string("Listening…") : fitted(fullText)));
        // A pill that is not listening shows the last words as a message.
        if (compact && !live_ && !fullText.empty()) compact->set(CompactHUDView::Mode::message(fullText));
    }
    layoutCaption();
    refreshButtons();
    place();
    if (panel) panel->ignoresMouseEvents = false;
    bringToFront();
    if (compact) compact->startAnimating();
}

void HUD::toggleCompact() {
    HUDStyle next;
    const char* event;
    // Expanding records the pill's current style, so the next collapse returns to it.
    if (compact) {
        Prefs::setHudCompactStyle(compact->style);
        next = HUDStyle::caption;
        event = "hud.expand";
    } else {
        next = Prefs::hudCompactStyle();
        event = "hud.collapse";
    }
    Prefs::setHudStyle(next);
    Stats::record(event);
    // With a draft open, the draft moves between forms instead, since a rebuild would drop it. The
    // argument is true while the caption shows, so the draft goes to the pill.
    if (draft) {
        rehomeDraft(caption != nullptr);
        return;
    }
    rebuildKeepingState({Prefs::hudStyle(), Prefs::hudSize(), Prefs::hudShowsText(), Prefs::hudShowsMeter()});
}

}  // namespace murmelo
