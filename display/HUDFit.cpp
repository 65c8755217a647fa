// The caption's words fitted to show their end, its size limits, the resize guard, pulling the panel
// to a size and filling the screen.
#include "display/HUD.h"

#include "core/Prefs.h"
#include "core/Stats.h"
#include "delivery/DraftController.h"
#include "display/CaptionLabel.h"
#include "display/CaptionView.h"
#include "delivery/DraftTextView.h"
#include "display/HUDAnchor.h"
#include "display/HUDHistoryView.h"
#include "display/HUDPanel.h"
#include "platform/Screens.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace murmelo {


double HUD::textHeight(const QFont& font, double width, const std::string& text) {
    // Measures through the same routine the label uses, so sizes match what the label draws.
    return CaptionLabel::measure(font, width, QString::fromStdString(text));
}

std::string HUD::fitted(const std::string& text) const {
    // Text that fits within the label's height plus 1 pt is returned whole. Otherwise the result
    // is an ellipsis followed by the shortest-cut tail that fits.
    if (!label) return text;
    const QFont font = label->font();
    const Rect lf = frameOf(label);
    const double width = lf.width > 0 ? lf.width : label->width();
    const double limit = (lf.height > 0 ? lf.height : label->height()) + 1;
    auto height = [&](const QString& t) { return CaptionLabel::measure(font, width, t); };
    const QString all = QString::fromStdString(text);
    if (height(all) <= limit) return text;

    // Characters as the person sees them (grapheme clusters), so a cut never splits one.
    std::vector<int> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    // `toNextBoundary` returns -1 at the end, which stops the loop. `starts` holds the index where
    // each cluster begins.
    for (int at = 0; at >= 0 && at < all.size(); at = finder.toNextBoundary()) starts.push_back(at);
    const int n = static_cast<int>(starts.size());
    auto tail = [&](int c) { return c >= n ? QString() : all.mid(starts[c]); };
    // A binary search finds the first cluster whose tail, after an ellipsis, fits the height;
    // dropping more clusters never makes text taller. If no tail fits, `lo` reaches n and the
    // result is the ellipsis alone.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (height(QStringLiteral("…") + tail(mid)) > limit) lo = mid + 1;
        else hi = mid;
    }
    int cut = lo;
    // Begin at a word when one starts within the next 24 characters.
    for (int i = cut; i < std::min(n, cut + 24); ++i) {
        const int end = i + 1 < n ? starts[i + 1] : all.size();
        if (all.mid(starts[i], end - starts[i]) == QStringLiteral(" ")) {
            cut = i + 1;
            break;
        }
    }
    return (QStringLiteral("…") + tail(cut)).toStdString();
}

Size HUD::minPanelSize() const {
    if (!label) return baseSize;
    // During a draft the minimum width is `draftMinWidth`; otherwise it is the base width capped
    // at 280. The minimum height is the base plus the drawer.
    const double w = draft ? draftMinWidth : std::min(baseSize.width, 280.0);
    return {w, baseSize.height + drawerHeight()};
}

double HUD::fitHeight() const {
    double h = minPanelSize().height;
    if (draft) {
        const double content = draftView ? draftView->contentHeight() : 0;
        // This uses the same word-driven height as `draftGrew`, with no screen cap, and a floor 54
        // pt above the base.
        h = std::max({h, baseSize.height + 54, content + 12 + 0.16 * baseSize.height + 6 + drawerHeight()});
    }
    return h;
}

// The tallest allowed panel grows with its width: 620 wide with no drawer allows 620 tall, unless
// the fit height is more.
double HUD::maxPanelHeight(double w) const { return std::max(fitHeight(), w + drawerHeight()); }

// Steps run in this order: raise to the minimum, cap at the maximum (never below the minimum),
// keep the top edge (maxY, y up) if asked, then shrink to the screen and shift inside it.
Rect HUD::clamped(const Rect& rect, Size min, std::optional<double> maxHeight, bool keepTop, std::optional<Rect> V) {
    Rect r = rect;
    r.width = std::max(rect.width, min.width);
    r.height = std::max(rect.height, min.height);
    if (maxHeight) r.height = std::min(r.height, std::max(*maxHeight, min.height));
    if (keepTop && r.height != rect.height) r.y = maxY(rect) - r.height;
    if (V) {
        r.width = std::min(r.width, V->width);
        r.height = std::min(r.height, V->height);
        r.x = std::min(std::max(r.x, minX(*V)), maxX(*V) - r.width);
        r.y = std::min(std::max(r.y, minY(*V)), maxY(*V) - r.height);
    }
    return r;
}

void HUD::resizeGuard() {
    if (!panel || !caption) return;
    const Size min = minPanelSize();
    panel->minSize = min;
    const std::optional<Rect> V = offscreen ? std::nullopt : screenFrame();
    const Rect F = panel->frame();
    // A panel pulled below the minimum width is not just widened. It snaps back to its default
    // size, centred on the old frame with the top edge kept. The 0.5 pt slack absorbs rounding.
    if (F.width < min.width - 0.5) {
        Stats::record("hud.resize.refused");
        const Size want = draft ? Size{std::max(baseSize.width, 620.0), fitHeight()}
                                : Size{baseSize.width, baseSize.height + drawerHeight()};
        const Rect r{midX(F) - want.width / 2, maxY(F) - want.height, want.width, want.height};
        panel->setFrame(clamped(r, min, std::nullopt, true, V));
        return;
    }
    const double maxH = maxPanelHeight(F.width);
    if (F.height < min.height - 0.5 || F.height > maxH + 0.5) {
        Stats::record("hud.resize.refused");
        panel->setFrame(clamped(F, min, maxH, true, V));
        return;
    }
    // The panel counts as resized when either side is more than 1 pt from the default size.
    resized = std::fabs(F.height - (baseSize.height + drawerHeight())) > 1 || std::fabs(F.width - baseSize.width) > 1;
    layoutCaption();
}

void HUD::resize(const Rect& to) {
    if (!panel || !caption) return;
    // Any resize during a draft stops `draftGrew` from growing the panel.
    if (draft) draftSizedByHand = true;
    const std::optional<Rect> V = offscreen ? std::nullopt : screenFrame();
    const Size min = minPanelSize();
    // An unchanged top edge means the bottom is being pulled, so clamping moves only the bottom.
    const bool keepTop = std::fabs(maxY(to) - maxY(panel->frame())) <= 0.5;
    const Rect r = clamped(to, min, maxPanelHeight(std::max(to.width, min.width)), keepTop, V);
    const bool was = resized;
    resized = std::fabs(r.height - (baseSize.height + drawerHeight())) > 1 || std::fabs(r.width - baseSize.width) > 1;
    if (!was && resized) Stats::record("hud.resized");
    if (offscreen) panel->setContentSize({r.width, r.height});
    else panel->setFrame(r);
    layoutCaption();
}

void HUD::toggleFill() {
    if (!panel || !caption) return;
    Rect V = panel->frame();
    if (auto s = screenFrame()) V = *s;
    // A resized panel returns to its default size, or to the draft default with growth re-enabled,
    // and sits at its anchor on the main screen.
    if (resized) {
        resized = false;
        Size want{baseSize.width, baseSize.height + drawerHeight()};
        if (draft) {
            draftSizedByHand = false;
            want = {std::max(baseSize.width, 620.0), fitHeight()};
        }
        panel->setContentSize(want);
        if (!offscreen)
            if (auto main = platform::Screens::main()) {
                const Point o = origin(Prefs::hudAnchor(), want, main->visibleFrame);
                panel->setFrame({o.x, o.y, want.width, want.height});
            }
        resized = false;
        layoutCaption();
        return;
    }
    // Otherwise the panel fills the screen with a 40 pt inset on each side. This goes through
    // `resize`, so a draft counts as sized by hand.
    resize({V.x + 40, V.y + 40, V.width - 80, V.height - 80});
}

}  // namespace murmelo
