// The caption panel's layout (y up): the row with the symbol, meter, words and buttons, the draft's
// column, the grips and the drawer; and which buttons show in which state.
#include "display/HUD.h"

#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDHistoryView.h"
#include "display/HUDIconButton.h"
#include "display/HUDPanel.h"
#include "display/HUDResizeGrip.h"
#include "display/HUDSymbolView.h"
#include "display/LevelMeter.h"
#include "display/UndoLineView.h"

#include <QLabel>

#include <cmath>

namespace murmelo {

// The drawer takes its preferred 270 only while open; closed, it takes none of the panel's height.
double HUD::drawerHeight() const { return historyOpen ? HUDHistoryView::preferredHeight : 0; }

// Does nothing without a panel or caption, or in compact mode. Every frame here is y-up and is
// flipped against the panel height H by setFrame.
void HUD::layoutCaption() {
    if (!panel || !caption || compact) return;
    const Rect F = panel->frame();
    const double W = F.width, H = F.height;
    const double s = rowHeight();
    const double hH = drawerHeight();
    const double bottom = historyOpen && !historyOnTop ? hH : 0;
    // The row sits at the top of the part the drawer does not take. For example, with H 400 and an
    // open drawer at the bottom, bottom is 270 and rowY is 270 + 130 - s.
    const double rowY = bottom + (H - hH) - s;
    const double u = std::round(0.33 * s);
    // With no label, the symbol is centred across the panel width.
    const double x0 = label ? 18 : std::round((W - u) / 2);

    setFrame(icon, {x0, meter ? rowY + 0.33 * s : rowY + (s - u) / 2, u, u}, H);
    if (meter) setFrame(meter, {x0, rowY + 0.155 * s, u, 6}, H);

    double R = 18;
    if (historyButton && collapseButton && cancelButton) {
        // Falls back to the widget's own width while the button has no frame yet.
        const double bw = frameOf(cancelButton).width > 0 ? frameOf(cancelButton).width : cancelButton->width();
        const double by = rowY + (s - bw) / 2;
        // Placed right to left: cancel 12 from the right edge, then collapse and history each 2
        // further left. R is the right margin the words must keep clear of.
        const double cancelX = W - 12 - bw;
        const double collapseX = cancelX - 2 - bw;
        const double historyX = collapseX - 2 - bw;
        setFrame(cancelButton, {cancelX, by, bw, bw}, H);
        setFrame(collapseButton, {collapseX, by, bw, bw}, H);
        setFrame(historyButton, {historyX, by, bw, bw}, H);
        if (typeItButton && shows(typeItButton)) {
            const Rect t = frameOf(typeItButton);
            // Type it sits 8 left of collapse when collapse shows, otherwise 8 left of cancel, and
            // it widens R to clear it.
            const double rightOf = shows(collapseButton) ? collapseX : cancelX;
            const double tx = rightOf - 8 - t.width;
            setFrame(typeItButton, {tx, rowY + (s - t.height) / 2, t.width, t.height}, H);
            R = W - tx + 10;
        } else {
            R = W - historyX + 10;
        }
        if (undoButton) {
            const Rect d = dismissButton ? frameOf(dismissButton) : Rect{};
            const double dw = dismissButton ? (d.width > 0 ? d.width : dismissButton->width()) : 0;
            // ✕ takes the right-hand slot and Undo sits 6 to its left. Only while canceled does R
            // widen to clear Undo.
            const double dx = W - 12 - dw;
            if (dismissButton) setFrame(dismissButton, {dx, by, dw, dw}, H);
            const Rect ub = frameOf(undoButton);
            const double ux = dx - 6 - ub.width;
            setFrame(undoButton, {ux, rowY + (s - ub.height) / 2, ub.width, ub.height}, H);
            if (canceled) R = W - ux + 10;
        }
    }

    // The text column starts 12 right of the symbol and ends R short of the right edge.
    const double xT = u + x0 + 12;
    const double column = W - xT - R;
    if (draft && draftView && draftView->parent() == caption.data())
        setFrame(draftView, {xT, bottom + 12, column, std::max((H - hH) - 0.16 * s - 12, 20.0)}, H);

    if (label) {
        if (resized) {
            setFrame(label, {xT, bottom + 18, column, (H - hH) - 0.18 * s - 18}, H);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        } else {
            setFrame(label, {xT, rowY + 0.18 * s, column, 0.64 * s}, H);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        }
        // Refits the live words to the new frame. The canceled notice's text is left as it is.
        if (!canceled && !fullText.empty()) label->setText(QString::fromStdString(fitted(fullText)));
    }

    if (grips.size() == 8) {
        // The eight grips: four 16-pt corners, then the left and right edges, then the top edge (H
        // - 6, y up) and the bottom edge, each 6 thick.
        const Rect places[] = {{W - 16, 0, 16, 16}, {0, 0, 16, 16},          {0, H - 16, 16, 16}, {W - 16, H - 16, 16, 16},
                               {0, 16, 6, H - 32},  {W - 6, 16, 6, H - 32},   {16, H - 6, W - 32, 6}, {16, 0, W - 32, 6}};
        for (size_t i = 0; i < 8; ++i) setFrame(grips[i], places[i], H);
    }
    if (historyView) {
        // The drawer sits at the top or bottom of the panel, and its divider is drawn on the side
        // facing the row.
        setFrame(historyView, {0, historyOnTop ? H - hH : 0, W, hH}, H);
        historyView->setDividerOnTop(!historyOnTop);
    }
    if (undoLine) setFrame(undoLine, {0, 0, W, 2.5}, H);
    // Later views draw above earlier ones: the grips, then the draft's controls, drawer and line.
    for (auto& g : grips)
        if (g) g->raise();
    if (typeItButton) typeItButton->raise();
    if (historyView) historyView->raise();
    if (undoLine) undoLine->raise();
    caption->update();
}

void HUD::refreshButtons() {
    auto showIf = [](QWidget* w, bool visible) {
        if (w) w->setVisible(visible);
    };
    // Buttons are hidden or shown, never removed; the caption's own widget state is the record.
    showIf(undoButton, canceled);
    showIf(dismissButton, canceled);
    showIf(historyButton, !canceled && !draft);
    showIf(collapseButton, !canceled);
    // Cancel shows during live input or while a draft is open, never on the canceled notice.
    showIf(cancelButton, !canceled && (live_ || draft));
    showIf(typeItButton, !canceled && draft);
}

}  // namespace murmelo
