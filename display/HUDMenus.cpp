// Recent dictations and chips: the caption's drawer, the pill's right-click menu with its polish
// level item, and the chips placed beside the display.
#include "display/HUD.h"

#include "core/Stats.h"
#include "core/Transcript.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "display/HUDHistoryView.h"
#include "display/HUDMenuItem.h"
#include "display/HUDPanel.h"
#include "input/MicWarningChip.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessInfo.h"

#include <QMenu>
#include <QTextBoundaryFinder>

namespace murmelo {

namespace {
// Replaces everything on the general pasteboard with text and counts the copy under
// hud.history.copy.
void copyText(const std::string& text) {
    auto pb = platform::Pasteboard::general();
    pb->clearContents();
    pb->setString(text);
    Stats::record("hud.history.copy");
}

// A menu title: the text when it has at most 60 characters, else its first 57 and "…" (characters
// as the person sees them, so an emoji or accent is never split).
std::string menuTitle(const std::string& text) {
    const QString all = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    int count = 0, cut57 = -1;
    // The loop visits the start offset of each grapheme, and toNextBoundary answers -1 after the
    // last one, which ends the loop. At count 57, at is where the 58th grapheme begins, so
    // left(cut57) keeps exactly 57. A 61-grapheme text returns those 57 and the ellipsis on its
    // 61st pass; 60 graphemes or an empty text come back unchanged.
    for (int at = 0; at >= 0 && at < all.size(); at = finder.toNextBoundary()) {
        if (count == 57) cut57 = at;
        ++count;
        if (count > 60) return (all.left(cut57) + QStringLiteral("…")).toStdString();
    }
    return text;
}
}  // namespace

// Exposes the same truncation rule outside this file's unnamed namespace.
std::string hudMenuTitle(const std::string& text) { return menuTitle(text); }

void HUD::toggleHistory() {
    // History opens only from the full caption display, not from the compact pill.
    if (!panel || !caption || compact) return;
    const double h = HUDHistoryView::preferredHeight;
    const Rect F = panel->frame();
    Rect next = F;
    if (!historyOpen) {
        Stats::record("hud.history.opened");
        Rect V = F;
        if (auto s = screenFrame()) V = *s;
        // When the panel's middle has a smaller y than the screen's, the panel keeps its y and
        // grows by h. Otherwise its y also moves down by h, so the opposite edge stays still.
        historyOnTop = midY(F) < midY(V);
        next = {F.x, historyOnTop ? F.y : F.y - h, F.width, F.height + h};
        auto* drawer = new HUDHistoryView(QRectF(0, 0, F.width, h), caption);
        // The drawer's callbacks check this weak pointer first, so a click that arrives after the
        // display is gone does nothing.
        std::weak_ptr<bool> alive = alive_;
        drawer->onCopy = [alive](const std::string& text) {
            if (alive.lock()) copyText(text);
        };
        drawer->onInsert = [this, alive](const std::string& text) {
            if (alive.lock() && onInsert) onInsert(text);
        };
        drawer->show();
        historyView = drawer;
        historyOpen = true;
    } else {
        if (historyView) {
            historyView->hide();
            retire(historyView);
        }
        historyView.clear();
        // Closing uses the historyOnTop chosen at opening, so the edge that stayed still while
        // growing also stays still while shrinking.
        next = {F.x, historyOnTop ? F.y : F.y + h, F.width, F.height - h};
        historyOpen = false;
    }
    // Offscreen, only the size changes, so the panel stays where it was parked.
    if (offscreen) panel->setContentSize({next.width, next.height});
    else panel->setFrame(next);
    layoutCaption();
}

QMenu* HUD::compactMenu() {
    auto* menu = new QMenu;
    // Qt deletes the menu when it closes. Every item and submenu built below is parented to it or
    // to its submenus, so they are deleted with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::weak_ptr<bool> alive = alive_;
    menu->addAction(new HUDMenuItem(draft ? "Open the draft" : "Show my words",
                                    [this, alive] {
                                        if (alive.lock()) toggleCompact();
                                    },
                                    menu));
    QMenu* recent = menu->addMenu("Copy a recent dictation");
    int shown = 0;
    // Takes up to eight recent entries; empty ones are skipped and not counted, so the placeholder
    // appears when none has text.
    for (const TranscriptEntry& e : Transcript::recent(8)) {
        if (e.text.empty()) continue;
        const std::string text = e.text;
        // Each item holds its own copy of the text, so it copies what was shown even if the
        // transcript changes later.
        recent->addAction(new HUDMenuItem(menuTitle(text), [alive, text] {
            if (alive.lock()) copyText(text);
        }, recent));
        ++shown;
    }
    if (shown == 0) {
        QAction* none = recent->addAction("Nothing yet");
        none->setEnabled(false);
    }
    if (QAction* polish = polishHereItem(menu)) menu->addAction(polish);
    // A draft offers typing or cancelling it, and otherwise a live dictation offers cancelling.
    // With neither, no separator or extra item is added.
    if (draft) {
        menu->addSeparator();
        menu->addAction(new HUDMenuItem("Type the draft", [this, alive] {
            if (alive.lock() && onConfirm) onConfirm();
        }, menu));
        menu->addAction(new HUDMenuItem("Cancel the draft", [this, alive] {
            if (alive.lock() && onCancel) onCancel();
        }, menu));
    } else if (live_) {
        menu->addSeparator();
        menu->addAction(new HUDMenuItem("Cancel dictation", [this, alive] {
            if (alive.lock() && onCancel) onCancel();
        }, menu));
    }
    return menu;
}

QAction* HUD::polishHereItem(QMenu* parent) {
    // Answers null, so the menu gets no polish item, when the hook is unset, nothing is noted, the
    // front application has no bundle, or that application is this process.
    if (!HUDNeighbours::placeBegin) return nullptr;
    const auto begun = HUDNeighbours::placeBegin();
    if (!begun || !begun->bundle || (begun->pid && *begun->pid == platform::ProcessInfo::processIdentifier())) return nullptr;
    // The host reading runs in the background; wait for it on the clock so timers keep firing.
    if (HUDNeighbours::placeDone)
        platform::RunLoop::main().runUntil([] { return HUDNeighbours::placeDone(); }, 0.15);
    // Without placeNow, the first noting stands; a place without a key gets no item, since saving
    // a level needs one.
    const auto place = HUDNeighbours::placeNow ? HUDNeighbours::placeNow() : begun;
    if (!place || !place->key) return nullptr;
    auto* sub = new QMenu(QString::fromStdString("Polish here (" + place->name + ")"), parent);
    const std::string key = *place->key;
    std::weak_ptr<bool> alive = alive_;
    for (const auto& [level, title] : HUDNeighbours::levels()) {
        // level is copied by name because structured bindings cannot be captured directly before
        // C++20. key is copied so each item saves for the place seen when the menu was built.
        auto* item = new HUDMenuItem(title, [alive, level = level, key] {
            if (!alive.lock() || !HUDNeighbours::setPlaceLevel) return;
            // Only a successful save is counted and announced through the configChanged
            // notification.
            if (!HUDNeighbours::setPlaceLevel(level, key)) return;
            Stats::record("polish.level.changed");
            platform::NotificationCenter::defaultCenter().post("murmelo.configChanged",
                                                               std::string("murmelo.config.changedOutside"));
        }, sub);
        item->setCheckable(true);
        // The level currently set for this place is shown checked.
        item->setChecked(level == place->level);
        sub->addAction(item);
    }
    return sub->menuAction();
}

void HUD::showPolished(const std::string& words, std::function<void()> undo, std::function<void()> tighten,
                       std::function<void()> changes) {
    const Rect f = pillFrame();
    HUDNeighbours::ChipShow s;
    s.words = words;
    s.beside = QRectF(f.x, f.y, f.width, f.height);
    s.offscreen = offscreen;
    s.undo = std::move(undo);
    s.changes = std::move(changes);
    s.tighten = std::move(tighten);
    // The chip stays 6 seconds beside the pill's current frame, and the offscreen flag is handed
    // over with it.
    s.seconds = 6;
    polishChip.show(s);
}

void HUD::showTightenOffer(std::function<void()> tighten) {
    const Rect f = pillFrame();
    HUDNeighbours::ChipShow s;
    s.words = "Tighten it?";
    s.beside = QRectF(f.x, f.y, f.width, f.height);
    s.offscreen = offscreen;
    s.tighten = std::move(tighten);
    s.seconds = 6;
    polishChip.show(s);
}

// Answers the generation after this show, which is 0 when no generation hook is set.
uint64_t HUD::showChipNote(const std::string& words, std::optional<double> seconds) {
    const Rect f = pillFrame();
    HUDNeighbours::ChipShow s;
    s.words = words;
    s.beside = QRectF(f.x, f.y, f.width, f.height);
    s.offscreen = offscreen;
    s.seconds = seconds;
    polishChip.show(s);
    return polishChip.generation();
}

void HUD::showMicWarning(const std::optional<std::string>& mic) {
    // The polish chip is dismissed without animation before the warning appears beside the pill.
    polishChip.dismiss(false);
    const Rect f = pillFrame();
    micWarning->show(mic, QRectF(f.x, f.y, f.width, f.height), offscreen);
}

}  // namespace murmelo
