/*
 * Builds and draws the what-changed card. The constructor takes the summary line, fills a text
 * document with one styled run per diff part, and shows it either as a plain child view or, when
 * taller than 260 points, inside a scroll area; it then adds the two buttons and sizes and lays
 * out the card. `fittingSize` and `place` use the same vertical stack: inset, header, gap, text
 * capped at 260, gap, 44-point buttons, inset. `paintEvent` draws only the rounded ground, the
 * heading, the count line and the legend; the paragraph and the buttons paint themselves as child
 * widgets.
 */
#include "polishview/PolishChangesView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include "polishview/PolishInk.h"

namespace murmelo {

namespace {

// Whole sizes stay as pixel sizes; for a fractional size, the point size set next replaces the
// pixel size. Example: 13 gives 13 pixels; 11.5 gives 8.625 points.
QFont systemFont(double size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(static_cast<int>(std::lround(size)));
    if (size != std::round(size)) f.setPointSizeF(size * 0.75);  // 11.5 points: no whole pixel size
    f.setWeight(weight);
    return f;
}

// Ascent plus descent, rounded up, with no leading.
double lineHeight(const QFont& f) {
    const QFontMetricsF m(f);
    return std::ceil(m.ascent() + m.descent());
}

QColor q(const BrandColor& c) { return ViewInk::toQ(c); }

// 430 − 2×16 = 398 points.
constexpr double innerWidth = PolishChangesView::width - 2 * PolishChangesView::inset;

// The paragraph drawn as it is, at its full height.
class ParagraphView : public QWidget {
public:
    // Paints the shared document from its top-left corner without owning it; the size the card
    // gives it decides how much shows.
    ParagraphView(QTextDocument* doc, QWidget* parent) : QWidget(parent), doc_(doc) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        doc_->drawContents(&p);
    }

private:
    QTextDocument* doc_;
};

}  // namespace

// ---- CardButton ----

QFont CardButton::font() { return systemFont(13, QFont::DemiBold); }

// Width is the title's advance rounded up plus 32, but never under 44; height is always 44.
// Example: an advance of 30.2 gives 31 + 32 = 63 points wide.
CardButton::CardButton(std::string title, bool filled, bool dark, std::function<void()> act, QWidget* parent)
    : QWidget(parent), action(std::move(act)), title_(std::move(title)), filled_(filled), dark_(dark) {
    const double w = std::ceil(QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(title_))) + 32;
    resize(static_cast<int>(std::max(PolishChangesView::target, w)), static_cast<int>(PolishChangesView::target));
    setAccessibleName(QString::fromStdString(title_));
    // Takes no keyboard focus; only clicks act.
    setFocusPolicy(Qt::NoFocus);
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the 1-point stroke on pixel centres inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    // A filled button gets the accent fill and on-accent text; an outlined one gets a muted
    // 1-point border and ordinary ink.
    if (filled_) {
        p.fillPath(path, q(Brand::accent(dark_)));
    } else {
        p.setPen(QPen(q(Brand::inkMuted(dark_)), 1));
        p.drawPath(path);
    }
    p.setFont(font());
    p.setPen(q(filled_ ? Brand::onAccent(dark_) : Brand::ink(dark_)));
    p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(title_));
}

void CardButton::mousePressEvent(QMouseEvent*) { pressed_ = true; }

// The action fires only when the press began on this button and the release lands inside it;
// `pressed_` is cleared first, and no member is touched after the action, which may dismiss the
// panel holding this button.
void CardButton::mouseReleaseEvent(QMouseEvent* e) {
    const bool was = pressed_;
    pressed_ = false;
    if (was && rect().contains(e->position().toPoint()) && action) action();
}

// ---- PolishChangesView ----

void PolishChangesView::fill(QTextDocument& doc, const std::vector<PolishDiff::Part>& parts, bool dark) {
    // Clears the document, removes its margin and wraps at 398 points, so the stored height
    // matches the card's inner width.
    doc.clear();
    doc.setDocumentMargin(0);
    doc.setDefaultFont(systemFont(14, QFont::Normal));
    doc.setTextWidth(innerWidth);
    QTextCursor c(&doc);
    QTextBlockFormat block;
    block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);  // 4 points between lines
    c.setBlockFormat(block);
    const QTextCharFormat plain;
    std::string before;
    bool first = true;
    for (const PolishDiff::Part& part : parts) {
        // A space goes before every part except the first, a part following one that ends in a
        // line feed, and a part that starts with one. Example: "Hello" (same), "um" (removed),
        // "world" (added) gives "Hello um world".
        const bool joins = first || (!before.empty() && before.back() == '\n') ||
                           (!part.text.empty() && part.text.front() == '\n');
        // The space uses the default format, so it takes none of the neighbouring run's
        // strike-through or underline.
        if (!joins) c.insertText(" ", plain);
        first = false;
        QTextCharFormat f;
        // The font is set on every run so that each kind's strike-through, underline and weight
        // apply on top of a 14-point base.
        f.setFont(systemFont(14, QFont::Normal));
        switch (part.kind) {
        case PolishDiff::Kind::same:
            f.setForeground(q(Brand::ink(dark)));
            break;
        case PolishDiff::Kind::removed:
            f.setForeground(q(PolishInk::removed(dark)));
            f.setFontStrikeOut(true);
            break;
        case PolishDiff::Kind::added:
            f.setForeground(q(Brand::accent(dark)));
            f.setFontUnderline(true);
            f.setUnderlineColor(q(Brand::accent(dark)));
            f.setFontWeight(QFont::DemiBold);
            break;
        }
        // Line feeds start new lines of the same paragraph style.
        const QString text = QString::fromStdString(part.text);
        const QStringList lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Empty pieces insert no text, so "a\n\nb" gives three blocks: "a", an empty line and
            // "b".
            if (i > 0) c.insertBlock(block);
            if (!lines[i].isEmpty()) c.insertText(lines[i], f);
        }
        // `before` holds the previous part's text for the next part's separator test.
        before = part.text;
    }
}

PolishChangesView::PolishChangesView(std::vector<PolishDiff::Part> parts, std::function<void()> keep,
                                     std::function<void()> useMine, std::string title, bool dark)
    : QWidget(nullptr), parts_(std::move(parts)), title_(std::move(title)), dark_(dark),
      words_(std::make_unique<QTextDocument>()) {
    // With no summary, the header leaves out the count line.
    count_ = PolishDiff::summary(parts_);
    fill(*words_, parts_, dark_);
    const double h = paragraphHeight();
    // A paragraph up to 260 points tall shows in full; a taller one goes in a 398×260 scroll area
    // with a vertical bar shown as needed.
    if (h <= textMax) {
        paragraph_ = new ParagraphView(words_.get(), this);
        paragraph_->resize(static_cast<int>(innerWidth), static_cast<int>(std::ceil(h)));
    } else {
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A transparent viewport lets the card's ground show behind the text.
        scroll_->viewport()->setAutoFillBackground(false);
        // Made without a parent; `setWidget` hands it to the scroll area, which then owns it.
        paragraph_ = new ParagraphView(words_.get(), nullptr);
        paragraph_->resize(static_cast<int>(innerWidth), static_cast<int>(std::ceil(h)));
        scroll_->setWidget(paragraph_);
        scroll_->resize(static_cast<int>(innerWidth), static_cast<int>(textMax));
    }
    useMine_ = new CardButton("Use what I said", false, dark_, std::move(useMine), this);
    keep_ = new CardButton("Keep", true, dark_, std::move(keep), this);
    // The translucent background leaves the area outside the rounded corners see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    const QSizeF size = fittingSize();
    resize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::ceil(size.height())));
    place();
}

// The laid-out height of the document at its 398-point text width.
double PolishChangesView::paragraphHeight() const { return words_->documentLayout()->documentSize().height(); }

double PolishChangesView::headerHeight() const {
    double left = lineHeight(systemFont(13, QFont::DemiBold));
    if (count_) left += 2 + lineHeight(systemFont(11.5, QFont::Normal));
    return std::max(left, lineHeight(systemFont(11.5, QFont::Normal)));
}

// With a 34-point header and a 100-point paragraph: 16 + 34 + 12 + 100 + 12 + 44 + 16 = 234.
QSizeF PolishChangesView::fittingSize() const {
    const double text = std::min(std::ceil(paragraphHeight()), textMax);
    return {width, inset + headerHeight() + rowGap + text + rowGap + target + inset};
}

// Must follow the same stack as `fittingSize`; positions are truncated to whole points.
void PolishChangesView::place() {
    const double top = inset + headerHeight() + rowGap;
    QWidget* words = scroll_ ? static_cast<QWidget*>(scroll_) : paragraph_;
    words->move(static_cast<int>(inset), static_cast<int>(top));
    const double buttons = top + std::min(std::ceil(paragraphHeight()), textMax) + rowGap;
    const double right = width - inset;
    keep_->move(static_cast<int>(right - keep_->width()), static_cast<int>(buttons));
    useMine_->move(static_cast<int>(right - keep_->width() - 10 - useMine_->width()), static_cast<int>(buttons));
}

void PolishChangesView::resizeEvent(QResizeEvent*) { place(); }

void PolishChangesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, q(Brand::ground(dark_)));
    p.setPen(QPen(q(Brand::line(dark_)), 1));
    p.drawPath(path);

    const QFont titleFont = systemFont(13, QFont::DemiBold), small = systemFont(11.5, QFont::Normal);
    const double header = headerHeight();
    // Centres the left column vertically within the header.
    double y = inset + (header - (lineHeight(titleFont) + (count_ ? 2 + lineHeight(small) : 0))) / 2;
    p.setFont(titleFont);
    p.setPen(q(Brand::ink(dark_)));
    p.drawText(QRectF(inset, y, 260, lineHeight(titleFont)), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(title_));
    if (count_) {
        y += lineHeight(titleFont) + 2;
        p.setFont(small);
        p.setPen(q(Brand::inkMuted(dark_)));
        p.drawText(QRectF(inset, y, 260, lineHeight(small)), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(*count_));
    }
    // The legend at the trailing end: "Removed" struck through, "Added" underlined.
    const QFontMetricsF m(small);
    // The legend is right-aligned: "Added" ends at the right inset, and "Removed" ends 8 points
    // before it, both centred in the header.
    const double addedW = std::ceil(m.horizontalAdvance("Added")), removedW = std::ceil(m.horizontalAdvance("Removed"));
    const double ly = inset + (header - lineHeight(small)) / 2;
    const double addedX = width - inset - addedW, removedX = addedX - 8 - removedW;
    QFont struck = small;
    struck.setStrikeOut(true);
    p.setFont(struck);
    p.setPen(q(PolishInk::removed(dark_)));
    p.drawText(QRectF(removedX, ly, removedW, lineHeight(small)), Qt::AlignLeft | Qt::AlignVCenter, "Removed");
    QFont under = small;
    under.setUnderline(true);
    p.setFont(under);
    p.setPen(q(Brand::accent(dark_)));
    p.drawText(QRectF(addedX, ly, addedW, lineHeight(small)), Qt::AlignLeft | Qt::AlignVCenter, "Added");
}

}  // namespace murmelo
