/*
 * Binary-searches the narrowest width at which the single wrapping child keeps the height it has
 * at the full proposed width, so its lines even out. `sizeThatFits` runs the search through the
 * child callable. `placeSubviews` re-proposes the bounds to the child. `balancedTextWidth` turns a
 * text into a child with `wrappingText` and rounds the searched width up.
 */
#include "draghelper/QMBalancedWrap.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmelo {

QMLayoutSize QMBalancedWrap::sizeThatFits(const QMProposedSize& proposal, const std::vector<Child>& children) {
    if (children.empty()) return {};
    const Child& child = children.front();
    if (!proposal.width || !std::isfinite(*proposal.width) || *proposal.width <= 1) return child(proposal);
    const double full = *proposal.width;
    auto at = [&](double width) { return child(QMProposedSize{width, std::nullopt}); };
    const QMLayoutSize fullSize = at(full);
    // The half-point slack absorbs rounding, so a width that keeps the same number of lines still
    // passes.
    const double limit = fullSize.height + heightSlack;
    double lo = 0, hi = fullSize.width;
    // `hi` only moves to widths measured to fit. After 14 halvings the interval is
    // `fullSize.width` / 16384 wide.
    for (int i = 0; i < halvings; ++i) {
        const double mid = (lo + hi) / 2;
        if (at(mid).height <= limit) hi = mid;
        else lo = mid;
    }
    // One point above `hi` covers the sub-point residue of the search, capped at the full width:
    // full 300 and hi 187.3 give 188.3. If even that needs more height, the full-width size is
    // returned.
    const double candidate = std::min(hi + 1, full);
    const QMLayoutSize there = at(candidate);
    if (there.height <= limit) return {candidate, there.height};
    return fullSize;
}

std::optional<platform::Rect> QMBalancedWrap::placeSubviews(const platform::Rect& bounds, const std::vector<Child>& children) {
    if (children.empty()) return std::nullopt;
    const QMLayoutSize size = children.front()(QMProposedSize{bounds.width, bounds.height});
    return platform::Rect{bounds.x, bounds.y, size.width, size.height};
}

QMBalancedWrap::Child QMBalancedWrap::wrappingText(QString text, QFont font) {
    return [text = std::move(text), font = std::move(font)](const QMProposedSize& proposal) {
        const QFontMetricsF metrics(font);
        const double width = proposal.width && std::isfinite(*proposal.width) ? std::max(0.0, *proposal.width)
                                                                                : std::numeric_limits<int>::max() / 4.0;
        const QRectF box = metrics.boundingRect(QRectF(0, 0, width, std::numeric_limits<int>::max() / 4.0),
                                                Qt::TextWordWrap, text);
        // Rounded up so that whole-point sizes never clip the measured text.
        return QMLayoutSize{std::ceil(box.width()), std::ceil(box.height())};
    };
}

int QMBalancedWrap::balancedTextWidth(const QString& text, const QFont& font, double full) {
    return int(std::ceil(sizeThatFits(QMProposedSize{full, std::nullopt}, {wrappingText(text, font)}).width));
}

}  // namespace murmelo
