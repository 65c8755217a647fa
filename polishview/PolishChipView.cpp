/*
 * Builds the capsule chip: the words sit at the left, then Undo, See changes and Tighten when
 * asked for, then the close button, each button a child widget at least 44 points wide. Sizing and
 * placement use the same arithmetic. preferredSize adds the pad, the measured width of the words,
 * a gap plus the width of each action button present, and the close button's width. layout walks
 * the buttons in the same order; for example, words of 140 with Undo 60 and See changes 100 give
 * 18+140+8+60+8+100+44 = 378 points. Presses reach the public callbacks through routed actions,
 * and draw paints the gradient capsule, its edge and the words.
 */
#include "polishview/PolishChipView.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "display/PillInk.h"
#include "display/ViewInk.h"

namespace murmelo {

namespace {
// Puts the words' top on a whole point; for example, (44 − 17) × 0.5 = 13.5 becomes 14.
double roundAway(double v) { return std::round(v); }  // std::round takes halves away from zero
const char* flag(bool b) { return b ? "true" : "false"; }
}  // namespace

// 92 percent white, read against the dark pill gradient.
QColor PolishChipView::ink() { return ViewInk::white(0.92); }

QFont PolishChipView::wordsFont() {
    QFont f;
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    return f;
}

PolishChipView::PolishChipView(std::string words, bool undo, bool changes, bool tighten)
    : QWidget(nullptr), words_(std::move(words)) {
    // Records the line and which buttons were asked for, for example "Tighten
    // it?|false|false|true".
    shape_ = words_ + "|" + flag(undo) + "|" + flag(changes) + "|" + flag(tighten);
    // Every button is drawn at 26 points inside its target and styled for the dark capsule; action
    // buttons have a title only, and the close button has an icon only.
    auto make = [this](std::optional<std::string> symbol, std::optional<std::string> title, const char* help) {
        auto* b = new HUDIconButton(std::move(symbol), std::move(title), help, drawn, this);
        b->setOnDark(true);
        b->setDrawInsetY(9);
        return b;
    };
    // A button exists only when its flag is set, so a null pointer anywhere below means that
    // button is absent.
    if (undo) undo_ = make(std::nullopt, "Undo", "Put back exactly what you said");
    if (tighten) tighten_ = make(std::nullopt, "Tighten", "Say it in fewer words, keeping every name and number");
    if (changes) changes_ = make(std::nullopt, "See changes", "See which words changed");
    close_ = make("xmark", std::nullopt, "Dismiss");
    for (HUDIconButton* b : {undo_, changes_, tighten_}) {
        if (!b) continue;
        // Each action button is as wide as its title needs, but never under 44 points; every
        // button is 44 high.
        const int w = static_cast<int>(std::max(height, b->fittingWidth()));
        b->setGeometry(0, 0, w, static_cast<int>(height));
    }
    close_->setGeometry(0, 0, static_cast<int>(height), static_cast<int>(height));
    // Each action holds the view weakly: after the view is gone a press does nothing.
    QPointer<PolishChipView> self(this);
    // field points to one of the four callback members and is read at press time, so callbacks set
    // after construction still work; an empty callback is ignored.
    auto route = [self](std::function<void()> PolishChipView::*field) {
        return [self, field] {
            if (self && (self.data()->*field)) (self.data()->*field)();
        };
    };
    if (undo_) undo_->action = route(&PolishChipView::onUndo);
    if (tighten_) tighten_->action = route(&PolishChipView::onTighten);
    if (changes_) changes_->action = route(&PolishChipView::onChanges);
    close_->action = route(&PolishChipView::onDismiss);
    // Stacking order: Undo, See changes, Tighten, then the close button.
    for (HUDIconButton* b : {undo_, changes_, tighten_, close_})
        if (b) b->raise();
    setAccessibleName(QString::fromStdString(words_));
    const QSizeF size = preferredSize();
    // The chip starts at its preferred width, and layout then places the buttons inside it.
    resize(static_cast<int>(std::lround(size.width())), static_cast<int>(height));
    layout();
}

double PolishChipView::wordsWidth() const {
    // Rounded up so the words' frame never clips the last glyph.
    return std::ceil(QFontMetricsF(wordsFont()).horizontalAdvance(QString::fromStdString(words_)));
}

double PolishChipView::wordsHeight() const {
    const QFontMetricsF m(wordsFont());
    return std::ceil(m.ascent() + m.descent());
}

QRectF PolishChipView::wordsFrame() const {
    const double h = wordsHeight();
    // The words start after the left pad and are centred vertically in the 44-point chip.
    return {pad_, roundAway((height - h) * 0.5), wordsWidth(), h};
}

QSizeF PolishChipView::preferredSize() const {
    double w = pad_ + wordsWidth();
    bool any = false;
    for (HUDIconButton* b : {undo_, changes_, tighten_}) {
        if (!b) continue;
        w += gap_ + b->width();
        any = true;
    }
    // With no action button, the words still get one gap before the close button, which matches
    // where layout puts the close button.
    if (!any) w += gap_;
    return {w + close_->width(), height};
}

void PolishChipView::layout() {
    double x = pad_ + wordsWidth() + gap_;
    HUDIconButton* last = nullptr;
    for (HUDIconButton* b : {undo_, changes_, tighten_}) {
        if (!b) continue;
        // right() + 1 because QRect::right is the last pixel inside the rectangle, so this is the
        // first pixel past it.
        if (last) x = last->geometry().right() + 1 + gap_;
        b->move(static_cast<int>(std::lround(x)), 0);
        last = b;
    }
    // The close button sits flush against the last action button with no gap; with no action
    // button, it takes the place the first action button would have had.
    const double closeX = last ? last->geometry().right() + 1 : pad_ + wordsWidth() + gap_;
    close_->move(static_cast<int>(std::lround(closeX)), 0);
}

std::vector<std::pair<std::string, QRectF>> PolishChipView::targets() const {
    std::vector<std::pair<std::string, QRectF>> out;
    if (undo_) out.emplace_back("Undo", QRectF(undo_->geometry()));
    if (changes_) out.emplace_back("See changes", QRectF(changes_->geometry()));
    if (tighten_) out.emplace_back("Tighten", QRectF(tighten_->geometry()));
    // The close button is always last, which matches the left-to-right layout order the self-test
    // relies on.
    out.emplace_back("the \u2715", closeFrame());
    return out;
}

QRectF PolishChipView::closeFrame() const { return QRectF(close_->geometry()); }

// Any resize places the buttons again, and the chip keeps whatever size it was given.
void PolishChipView::resizeEvent(QResizeEvent*) { layout(); }

void PolishChipView::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a point so the 1-point edge stroke stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    // A radius of half the height gives fully round ends.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());  // the top colour at the top
    g.setColorAt(0, ViewInk::toQ(PillInk::top()));
    g.setColorAt(1, ViewInk::toQ(PillInk::bottom()));
    p.fillPath(capsule, g);
    p.setPen(QPen(ViewInk::toQ(PillInk::edge()), 1));
    p.drawPath(capsule);
    p.setFont(wordsFont());
    p.setPen(ink());
    p.drawText(wordsFrame(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(words_));
}

void PolishChipView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p);
}

}  // namespace murmelo
