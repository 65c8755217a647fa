/*
 * Checks the chip's layout, contrast and placement rules, then prints one PASS line or a FAIL line
 * for each problem. Each of the eight shapes is laid out at its preferred width and run through
 * layoutProblems, which checks that the words and every target stay inside the chip, that every
 * target is at least 44 by 44, and that nothing overlaps its left neighbour. Two decoys, a
 * squeezed chip and white on pale gray, must fail, which shows the checks can catch a fault.
 * Contrast is the lowest white-text ratio over the pill grounds, and placement checks origin
 * against an 800 by 600 frame.
 */
#include "polishview/PolishChip.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "display/PillInk.h"

namespace murmelo {

namespace {

struct ShapeCase {
    const char* name;
    const char* words;
    bool undo, changes, tighten;
};

// The eight shapes the chip is built in.
constexpr ShapeCase shapes[] = {
    {"polished", PolishChipView::polished, true, true, false},
    {"corrected", PolishChipView::corrected, true, true, false},
    {"polished + Tighten", PolishChipView::polished, true, true, true},
    {"corrected + Tighten", PolishChipView::corrected, true, true, true},
    {"Tighten it?", PolishChipView::tightenAsk, false, false, true},
    {"Tightening", PolishChipView::tightening, false, false, false},
    {"Kept your words", PolishChipView::keptWords, false, false, false},
    {"tightened", PolishChipView::tightened, true, true, false},
};

// Moves each channel 8 percent of the way toward 1 and keeps the opacity; for example, 0.5 becomes
// 0.54.
BrandColor lightened(const BrandColor& c) {
    auto up = [](double v) { return v + (1 - v) * 0.08; };
    return {up(c.r), up(c.g), up(c.b), c.a};
}

// Every edge is inclusive, so a rectangle that touches the outer edge still counts as held.
bool holds(const QRectF& outer, const QRectF& inner) {
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

// Sets the width, then places the buttons right away for that width; layout never resizes the
// chip, so a width below the preferred one leaves buttons past the right edge.
void layAt(PolishChipView& v, double width) {
    v.setGeometry(0, 0, static_cast<int>(std::lround(width)), static_cast<int>(PolishChipView::height));
    v.layout();
}

}  // namespace

std::vector<std::string> PolishChip::layoutProblems(const PolishChipView& v) {
    std::vector<std::string> out;
    const QRectF bounds(v.rect());
    if (!holds(bounds, v.wordsFrame())) out.emplace_back("the words run out of the chip");
    const auto targets = v.targets();
    for (const auto& [name, r] : targets) {
        if (!holds(bounds, r)) out.push_back(name + " runs out of the chip");
        // 44 is PolishChipView::height, the least side every target must have.
        if (r.width() < 44 || r.height() < 44) out.push_back(name + " is under 44 points");
    }
    // Only the first target is compared with the words, because targets come in left-to-right
    // order and the loop below compares each target with the next one.
    if (!targets.empty() && v.wordsFrame().right() > targets.front().second.left())
        out.push_back("the words run under " + targets.front().first);
    for (size_t i = 0; i + 1 < targets.size(); ++i)
        if (targets[i + 1].second.left() < targets[i].second.right())
            out.push_back(targets[i].first + " runs under " + targets[i + 1].first);
    return out;
}

bool PolishChip::selftest() {
    std::vector<std::string> problems;
    for (const ShapeCase& c : shapes) {
        PolishChipView v(c.words, c.undo, c.changes, c.tighten);
        layAt(v, v.preferredSize().width());
        for (const std::string& p : layoutProblems(v)) problems.push_back(std::string(c.name) + ": " + p);
        // 520 points is the widest a chip in any shape may be.
        if (v.width() > 520)
            problems.push_back(std::string(c.name) + ": the chip is " + std::to_string(int(v.width())) + "pt wide");
    }

    {
        PolishChipView all(PolishChipView::polished, true, true, true);
        std::vector<std::string> names;
        for (const auto& t : all.targets()) names.push_back(t.first);
        // The order must hold with all three action buttons present.
        if (names != std::vector<std::string>{"Undo", "See changes", "Tighten", "the \u2715"})
            problems.emplace_back("the buttons are not Undo, See changes, Tighten, then the \u2715");
    }

    {
        PolishChipView squeezed(PolishChipView::polished, true, true, false);
        layAt(squeezed, 120);
        // Undo, See changes and the close button need at least 132 points on their own, so a clean
        // result at 120 points would mean the check cannot see overflow.
        if (layoutProblems(squeezed).empty())
            problems.emplace_back("decoy: a chip squeezed to 120pt passed the layout check");
    }

    // This starts high so the first ground's ratio always replaces it; a hex colour that does not
    // parse adds no ground.
    double lowest = 1e9;
    std::vector<BrandColor> grounds{PillInk::midnightTop(), PillInk::midnightBottom()};
    for (const char* hex : {PillInk::deepNavy, PillInk::calvaneNavy, PillInk::graphite})
        if (auto c = PillInk::color(hex)) grounds.push_back(*c);
    // Each ground is checked in its lightened form.
    for (const BrandColor& g : grounds) lowest = std::min(lowest, PillInk::contrastWithWhite(lightened(g)));
    char ratio[32];
    // The one-decimal ratio is also reused in the PASS line.
    std::snprintf(ratio, sizeof ratio, "%.1f", lowest);
    if (lowest < 4.5) problems.push_back(std::string("the words read at ") + ratio + ":1");

    // This must come out under 4.5, or the contrast check above could never fail.
    if (PillInk::contrastWithWhite(lightened(BrandColor::white(0.75))) >= 4.5)
        problems.emplace_back("decoy: white on pale gray passed the contrast check");

    {
        PolishChipView v(PolishChipView::polished, true, true, false);
        const QSizeF size = v.preferredSize();
        const platform::Rect frame{0, 0, 800, 600};
        // The three pills sit in the centre, near the right edge and at the left edge of the
        // frame; only the horizontal fit is checked.
        for (const platform::Rect& r : {platform::Rect{360, 20, 80, 30}, platform::Rect{700, 20, 80, 30},
                                        platform::Rect{0, 20, 80, 30}}) {
            const platform::Point o = origin(size, r, frame);
            if (o.x < 0 || o.x + size.width() > 800) {
                problems.emplace_back("the chip leaves the screen");
                // One message covers all three pills.
                break;
            }
        }
    }

    if (problems.empty()) {
        std::cout << "PASS polish-chip: Undo, Tighten, See changes and \u2715 are 44pt and apart in all 8 shapes, words at "
                  << ratio << ":1 or better; a squeezed chip and a pale ground are caught\n";
        return true;
    }
    for (const std::string& p : problems) std::cout << "FAIL polish-chip: " << p << "\n";
    return false;
}

}  // namespace murmelo
