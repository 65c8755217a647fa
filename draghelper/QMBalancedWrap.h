#pragma once
// A container for one wrapping text that keeps the text's number of lines but gives it the narrowest
// width needing no more height than the full width does, so its lines come out of about equal length.
// It keeps nothing between calls and lays out only its first child; further children are ignored.
#include "platform/Window.h"

#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace murmelo {

struct QMProposedSize {
    std::optional<double> width;   // none: the child's ideal width
    std::optional<double> height;  // never passed on while balancing
};

struct QMLayoutSize {
    double width = 0, height = 0;
};

class QMBalancedWrap {
public:
    // A child: its size for a proposal.
    using Child = std::function<QMLayoutSize(const QMProposedSize&)>;
    static constexpr int halvings = 14;
    static constexpr double heightSlack = 0.5;

    // The size the container wants: at most 16 measurements of the first child (one at the full
    // width, 14 halvings, one at the candidate). No child: zero. No, infinite or tiny (1 or less)
    // width: the child's own size for the proposal.
    static QMLayoutSize sizeThatFits(const QMProposedSize& proposal, const std::vector<Child>& children);
    // The first child's frame in the view's top-left coordinates: at the bounds' top-left corner,
    // proposed exactly the bounds' size; none without a child.
    static std::optional<platform::Rect> placeSubviews(const platform::Rect& bounds, const std::vector<Child>& children);

    // A wrapping text measured with the font's metrics: words wrap at the proposed width (a word
    // longer than the width breaks); no width gives the text on its own lines unwrapped.
    static Child wrappingText(QString text, QFont font);
    // The narrowest width, whole points rounded up, that keeps `text`'s height in `font` at `full`
    // width: what a label gets so its lines come out even.
    static int balancedTextWidth(const QString& text, const QFont& font, double full);
};

}  // namespace murmelo
