/*
 * Builds and paints the suggestion card by hand: the constructor picks an offer layout or a
 * one-line layout from the content kind, and each build step places child widgets at fixed
 * geometry while accumulating the card's height into size_. paintEvent then draws what is not a
 * child widget (rounded ground, border, mark, title, note, counter, or the clipped line text)
 * using the rectangles and strings the build step stored. Button and Grip are small child widgets
 * that report clicks and drags only through the std::function actions passed in. Geometry is
 * recomputed in paintEvent with the same formulas as the build step, so the two must change
 * together.
 */
#include "typing/TypeAssistCardView.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "delivery/TypeAssistPrefs.h"
#include "display/ViewInk.h"
#include "platform/Pointer.h"
#include "platform/Symbols.h"

namespace murmelo {

namespace {

// Sizes are rounded to whole pixels, so 13.4 gives 13 and 13.5 gives 14.
QFont systemFont(double size, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(static_cast<int>(std::lround(size)));
    f.setWeight(weight);
    return f;
}

QColor q(const BrandColor& c) { return ViewInk::toQ(c); }

// Rounded up so a label rect built from this width never clips the last glyph.
double textWidth(const QFont& f, const std::string& s) {
    return std::ceil(QFontMetricsF(f).horizontalAdvance(QString::fromStdString(s)));
}
// Rounded up ascent plus descent, with no leading; buildLine and paintEvent both use it, so line
// spacing matches between measuring and drawing.
double lineHeight(const QFont& f) {
    const QFontMetricsF m(f);
    return std::ceil(m.ascent() + m.descent());
}

// An empty string counts as blank, because all_of over no characters is true.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

constexpr double markWidth = 14;
constexpr double iconSide = 22;
constexpr double footerHeight = 30;

// The resize grip: a crosshair while the pointer is over it; a drag of at least one point (global
// coordinates) sends a resize on every change, and one more at its end.
class Grip : public QWidget {
public:
    // resize_ receives (begin, end): (true, false) on the first move of a drag, (false, false) on
    // each later move, and (false, true) on release.
    Grip(bool dark, std::function<void(bool, bool)> resize, QWidget* parent)
        : QWidget(parent), dark_(dark), resize_(std::move(resize)) {
        setToolTip("Drag to resize");
        setAccessibleName("Resize");
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
    }
    // Balances the push in enterEvent if the grip is destroyed while the pointer is still over it,
    // so the cursor stack is not left with a crosshair.
    ~Grip() override {
        if (hovering_) platform::Cursor::pop();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(0.7);
        platform::Symbols::draw(p, "arrow.up.left.and.arrow.down.right", QRectF(rect()), 9, q(Brand::inkMuted(dark_)),
                                true);
    }
    void enterEvent(QEnterEvent*) override {
        // The guard keeps each push paired with exactly one pop even if enter arrives twice.
        if (hovering_) return;
        hovering_ = true;
        platform::Cursor::push(platform::Cursor::Shape::crosshair);
    }
    void leaveEvent(QEvent*) override {
        if (!hovering_) return;
        hovering_ = false;
        platform::Cursor::pop();
    }
    void mousePressEvent(QMouseEvent* e) override {
        start_ = e->globalPosition();
        moved_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // start_ is set only by a press, so moves with tracking on but no button held are ignored.
        if (!start_) return;
        const QPointF d = e->globalPosition() - *start_;
        // Until the pointer has moved one point from the press, nothing is sent; after that, every
        // move sends, even back inside that circle.
        if (!moved_ && std::hypot(d.x(), d.y()) < 1) return;
        moved_ = true;
        const bool begin = !dragging_;
        dragging_ = true;
        resize_(begin, false);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        start_.reset();
        // A click without movement never set dragging_, so it sends no end.
        if (!dragging_) return;
        dragging_ = false;
        resize_(false, true);
    }

private:
    bool dark_;
    std::function<void(bool, bool)> resize_;
    std::optional<QPointF> start_;
    bool moved_ = false, dragging_ = false, hovering_ = false;
};

}  // namespace

// ---- colours ----

BrandColor TypeAssistCardView::Card::ground(bool dark) {
    return dark ? BrandColor{28 / 255.0, 32 / 255.0, 39 / 255.0, 1} : BrandColor::white(1);
}
BrandColor TypeAssistCardView::Card::edge(bool dark) {
    return dark ? BrandColor{1, 1, 1, 0.14} : BrandColor{0, 0, 0, 0.16};
}
BrandColor TypeAssistCardView::Card::button(bool dark) {
    return dark ? BrandColor{236 / 255.0, 239 / 255.0, 243 / 255.0, 1} : BrandColor{22 / 255.0, 25 / 255.0, 29 / 255.0, 1};
}
BrandColor TypeAssistCardView::Card::onButton(bool dark) {
    return dark ? BrandColor{22 / 255.0, 25 / 255.0, 29 / 255.0, 1} : BrandColor::white(1);
}
BrandColor TypeAssistCardView::Card::quiet(bool dark) {
    return dark ? BrandColor{179 / 255.0, 187 / 255.0, 197 / 255.0, 1} : BrandColor{74 / 255.0, 82 / 255.0, 92 / 255.0, 1};
}

// ---- buttons ----

TypeAssistCardView::Button::Button(Kind k, std::string sym, std::string lab, std::string hlp, bool enabled, bool drk,
                                   std::function<void()> act, QWidget* parent)
    : QWidget(parent), kind(k), symbol(std::move(sym)), label(std::move(lab)), help(std::move(hlp)), on(enabled),
      dark(drk), action(std::move(act)) {
    // The card never takes keyboard focus, so showing it does not pull focus from the field being
    // typed in.
    setFocusPolicy(Qt::NoFocus);
    setEnabled(on);
    // An icon button has no label, so its help text is its accessible name; word buttons with
    // empty help use their label.
    const std::string name = help.empty() ? label : help;
    setAccessibleName(QString::fromStdString(name));
    if (kind == Kind::icon) setToolTip(QString::fromStdString(help));
}

void TypeAssistCardView::Button::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    switch (kind) {
    case Kind::icon:
        // Disabled icons are dimmed rather than hidden, so the stepper keeps its layout at either
        // end.
        p.setOpacity(on ? 1.0 : disabledOpacity);
        platform::Symbols::draw(p, symbol, r, 10, q(Brand::inkMuted(dark)), true);
        break;
    case Kind::primary: {
        QPainterPath path;
        path.addRoundedRect(r, 9, 9);
        p.fillPath(path, q(Card::button(dark)));
        // The label is drawn at inset and the shortcut 8 points after it, matching the width
        // buildOffer gave this button.
        const QFont word = systemFont(13, QFont::DemiBold), keys = systemFont(11, QFont::Medium);
        const double ww = textWidth(word, label);
        p.setPen(q(Card::onButton(dark)));
        p.setFont(word);
        p.drawText(QRectF(inset, 0, ww, r.height()), Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(label));
        p.setOpacity(0.85);
        p.setFont(keys);
        // One extra point of width keeps the shortcut from being elided by rounding.
        p.drawText(QRectF(inset + ww + 8, 0, textWidth(keys, shortcut) + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(shortcut));
        break;
    }
    case Kind::copy:
        p.setPen(q(Card::quiet(dark)));
        p.setFont(systemFont(13, QFont::Medium));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(label));
        break;
    case Kind::line: {
        QPainterPath path;
        // Inset by half a pixel so the 1-pixel pen is centred inside the bounds and not cut off.
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        const BrandColor e = Card::edge(dark);
        // The edge colour with its alpha scaled by 2.2, so for example 0.16 becomes 0.352.
        p.setPen(QPen(q(e.withAlpha(e.a * 2.2)), 1));
        p.drawPath(path);
        p.setPen(q(Brand::ink(dark)));
        p.setFont(systemFont(12, QFont::DemiBold));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(label));
        break;
    }
    }
}

void TypeAssistCardView::Button::mousePressEvent(QMouseEvent*) { pressed = true; }

void TypeAssistCardView::Button::mouseReleaseEvent(QMouseEvent* e) {
    const bool was = pressed;
    pressed = false;
    // An action runs only when the press began on this button, it is enabled, and the release is
    // still inside it; dragging off cancels the click.
    if (was && on && rect().contains(e->position().toPoint()) && action) action();
}

// ---- the view ----

std::string TypeAssistCardView::title(const TypeAssistCard::Offer& offer) {
    // With seat "S", app "A" and when "W" this gives "Improved by S · A, W"; an empty app or when
    // drops its separator too.
    std::string t = "Improved by " + offer.seat;
    if (!offer.app.empty()) t += " · " + offer.app;
    if (!offer.when.empty()) t += ", " + offer.when;
    return t;
}

void TypeAssistCardView::marked(QTextDocument& doc, const std::vector<TypeAssistBrain::Piece>& pieces, bool dark) {
    // Clearing first lets the same document be refilled; the cursor then inserts into its single
    // empty block.
    doc.clear();
    doc.setDocumentMargin(0);
    doc.setDefaultFont(systemFont(14, QFont::Normal));
    QTextCursor c(&doc);
    QTextBlockFormat block;
    block.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);  // 3 points between lines
    c.setBlockFormat(block);
    for (const TypeAssistBrain::Piece& piece : pieces) {
        QTextCharFormat f;
        f.setFont(systemFont(14, QFont::Normal));
        f.setForeground(q(Brand::ink(dark)));
        // Only words are emphasised: a changed piece of white space stays plain.
        if (piece.changed && !blank(piece.text)) f.setFontWeight(QFont::Bold);
        // Each newline starts a new block with the same spacing, so "a\n\nb" makes three blocks
        // with an empty one in the middle; a piece without a newline continues the current block.
        const QStringList lines = QString::fromStdString(piece.text).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) c.insertBlock(block);
            // Empty segments insert nothing, but the block from the split newline still exists.
            if (!lines[i].isEmpty()) c.insertText(lines[i], f);
        }
    }
}

TypeAssistCardView::TypeAssistCardView(TypeAssistCard::Content content)
    : TypeAssistCardView(std::move(content), Layout(), Actions(), false) {}

TypeAssistCardView::TypeAssistCardView(TypeAssistCard::Content content, Layout layout, Actions actions, bool dark)
    : QWidget(nullptr), content_(std::move(content)), layout_(layout), actions_(std::move(actions)), dark_(dark) {
    setAccessibleName("Murmelo");
    // Outside the rounded shape the card is clear, on screen and in a render.
    setAttribute(Qt::WA_TranslucentBackground);
    // The fixed, replaced and polished kinds get a button; fixed and replaced say "Put back",
    // polished says "Undo", and all of them call actions_.putBack; a note has no button.
    switch (content_.kind) {
    case TypeAssistCard::Content::Kind::offer: buildOffer(content_.offer); break;
    case TypeAssistCard::Content::Kind::fixed: buildLine(content_.text, "Put back"); break;
    case TypeAssistCard::Content::Kind::note: buildLine(content_.text, ""); break;
    case TypeAssistCard::Content::Kind::replaced: buildLine("Replaced with the improved version.", "Put back"); break;
    case TypeAssistCard::Content::Kind::polished: buildLine("Murmelo polished your text.", "Undo"); break;
    }
    // The widget is sized to the computed fitting size, rounded up so nothing is cut off.
    resize(static_cast<int>(std::ceil(size_.width())), static_cast<int>(std::ceil(size_.height())));
}

TypeAssistCardView::Button* TypeAssistCardView::button(const std::string& name) const {
    for (Button* b : buttons_)
        if (b->help == name || (b->help.empty() && b->label == name)) return b;
    return nullptr;
}

void TypeAssistCardView::buildOffer(const TypeAssistCard::Offer& offer) {
    // With the default width 400, inner is 400 - 28 = 372.
    const double w = layout_.width, inner = w - 2 * inset;
    const auto add = [this](Button* b, double x, double y, double bw, double bh) {
        b->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                       static_cast<int>(std::ceil(bw)), static_cast<int>(std::ceil(bh)));
        buttons_.push_back(b);
    };
    double y = inset;

    // Header: the mark, the title, then the fit and close buttons at the trailing edge.
    const double closeX = w - inset - iconSide, fitX = closeX - 6 - iconSide;
    add(new Button(Button::Kind::icon, "xmark", "", "Not now", true, dark_, actions_.dismiss, this), closeX, y, iconSide,
        iconSide);
    add(new Button(Button::Kind::icon,
                   layout_.fitting ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right", "",
                   layout_.fitting ? "Compact size" : "Fit the whole suggestion", true, dark_, actions_.toggleFit, this),
        fitX, y, iconSide, iconSide);
    y += iconSide + 10;

    // The text: exactly the fixed height, or at its natural height up to the greatest.
    text_ = new QTextEdit(this);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFrameStyle(QFrame::NoFrame);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    text_->setPalette(pal);
    text_->viewport()->setAutoFillBackground(false);
    marked(*text_->document(), offer.pieces, dark_);
    {
        // The natural height is measured on a copy so setting its text width leaves the view's
        // document untouched.
        std::unique_ptr<QTextDocument> probe(text_->document()->clone());
        probe->setTextWidth(inner);
        natural_ = std::ceil(probe->size().height());
    }
    // A fixed height below zero becomes 0; otherwise the text is clamped, so a natural height of
    // 250 with textMax 190 shows 190 with a scroll bar.
    const double area = layout_.textFixed ? std::max(0.0, *layout_.textFixed) : std::min(natural_, layout_.textMax);
    textRect_ = QRectF(inset, y, inner, area);
    text_->setGeometry(static_cast<int>(inset), static_cast<int>(std::lround(y)), static_cast<int>(inner),
                       static_cast<int>(std::ceil(area)));
    y += area + 10;

    // The note when the offer can no longer be used.
    if (!offer.canUse) {
        note_ = offer.used ? "You used this one. Copy it to use it again."
                           : "Your message has changed since this suggestion, so Copy it and paste where you want it.";
        // Measures the wrapped note at the inner width so the footer starts below it; paintEvent
        // draws it at textRect bottom plus 10.
        const QRectF b = QFontMetricsF(systemFont(11, QFont::Normal))
                             .boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, QString::fromStdString(*note_));
        y += std::ceil(b.height()) + 10;
    }

    // Footer: the primary button, the copy button, the stepper and the grip.
    const std::string word = offer.canUse ? "Use it" : (layout_.copied ? "Copied" : "Copy");
    const std::string keys = TypeAssistPrefs::useKeyLabel();
    // Padding of inset on both sides plus the word, an 8-point gap and the shortcut, as
    // Button::paintEvent lays them out.
    const double primaryW =
        inset + textWidth(systemFont(13, QFont::DemiBold), word) + 8 + textWidth(systemFont(11, QFont::Medium), keys) + inset;
    auto* primary = new Button(Button::Kind::primary, "", word, "", true, dark_, actions_.use, this);
    primary->shortcut = keys;
    primary->setAccessibleName(QString::fromStdString(word + " " + keys));
    add(primary, inset, y, primaryW, footerHeight);
    double x = inset + primaryW + 10;
    if (offer.canUse) {
        const std::string copyWord = layout_.copied ? "Copied" : "Copy";
        const double cw = 8 + textWidth(systemFont(13, QFont::Medium), copyWord) + 8;
        add(new Button(Button::Kind::copy, "", copyWord, "", true, dark_, actions_.copy, this), x, y, cw, footerHeight);
    }
    const double gripX = w - inset - 18;
    grip_ = new Grip(dark_, actions_.resize, this);
    // The 22-point grip is centred in the 30-point footer, 4 points below its top.
    grip_->setGeometry(static_cast<int>(std::lround(gripX)), static_cast<int>(std::lround(y + (footerHeight - 22) / 2)), 18,
                       22);
    // Index 0 is the newest entry: the left chevron steps +1 to older ones and is disabled at the
    // last, the right steps -1 and is disabled at 0.
    if (offer.count >= 2) {
        counter_ = std::to_string(offer.index + 1) + " of " + std::to_string(offer.count);
        const double cw = textWidth(systemFont(11, QFont::Medium), *counter_);
        // At width 400, gripX is 368, rightX 336 and counterX 326 minus the counter's width;
        // paintEvent repeats this formula to draw the counter.
        const double rightX = gripX - 10 - iconSide, counterX = rightX - 10 - cw, leftX = counterX - 10 - iconSide;
        const auto step = actions_.step;
        add(new Button(Button::Kind::icon, "chevron.left", "", "Earlier suggestion", offer.index < offer.count - 1, dark_,
                       [step] { step(+1); }, this),
            leftX, y + (footerHeight - iconSide) / 2, iconSide, iconSide);
        add(new Button(Button::Kind::icon, "chevron.right", "", "Newer suggestion", offer.index > 0, dark_,
                       [step] { step(-1); }, this),
            rightX, y + (footerHeight - iconSide) / 2, iconSide, iconSide);
    }
    // The height is the sum of header, text area, optional note and footer plus the bottom inset.
    y += footerHeight + inset;
    size_ = QSizeF(w, y);
    // Reports the height the text would take without a fixed height, capped at textMax, even when
    // textFixed is set.
    actions_.textHeight(std::min(natural_, layout_.textMax));
}

void TypeAssistCardView::buildLine(const std::string& text, const std::string& buttonLabel) {
    const double w = layout_.width;
    lineText_ = text;
    double buttonW = 0;
    if (!buttonLabel.empty()) buttonW = 10 + textWidth(systemFont(12, QFont::DemiBold), buttonLabel) + 10;
    // The row is mark, 8-point gap, text, 8-point gap and button; at width 400 with no button the
    // text gets 400 - 28 - 14 - 16 = 342.
    const double textW = w - 2 * inset - markWidth - 8 - 8 - (buttonW > 0 ? buttonW : 0);
    // At most two lines at their natural height.
    QTextLayout tl(QString::fromStdString(text), systemFont(13, QFont::Normal));
    tl.beginLayout();
    int lines = 0;
    // Only the first two lines are laid out, so longer text is measured as two lines and elided
    // when painted.
    while (lines < 2) {
        QTextLine line = tl.createLine();
        if (!line.isValid()) break;
        // Kept at least 1 so a very narrow card cannot give a zero or negative line width.
        line.setLineWidth(std::max(1.0, textW));
        ++lines;
    }
    tl.endLayout();
    // At least one line height, so an empty text still reserves a row.
    const double textH = std::max(1, lines) * lineHeight(systemFont(13, QFont::Normal));
    // The row is at least 14 points tall, or 26 when there is a button, and the text or button is
    // centred in it.
    const double rowH = std::max({textH, buttonW > 0 ? 26.0 : 0.0, 14.0});
    if (buttonW > 0) {
        auto* b = new Button(Button::Kind::line, "", buttonLabel, "", true, dark_, actions_.putBack, this);
        b->setGeometry(static_cast<int>(std::lround(w - inset - buttonW)), static_cast<int>(std::lround(10 + (rowH - 26) / 2)),
                       static_cast<int>(std::ceil(buttonW)), 26);
        buttons_.push_back(b);
    }
    textRect_ = QRectF(inset + markWidth + 8, 10 + (rowH - textH) / 2, textW, textH);
    // Ten points of padding above and below the row.
    size_ = QSizeF(w, 10 + rowH + 10);
}

void TypeAssistCardView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size_.width(), size_.height());
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, q(Card::ground(dark_)));
    QPainterPath border;
    // Inset by half the 0.5 pen width so the whole stroke lies inside the filled shape.
    border.addRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
    p.setPen(QPen(q(Card::edge(dark_)), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
    // Set after the border so the title, note and text below are cut to the rounded corners.
    p.setClipPath(shape);

    const QColor muted = q(Brand::inkMuted(dark_));
    if (content_.kind == TypeAssistCard::Content::Kind::offer) {
        const QRectF markBox(inset, inset, markWidth, iconSide);
        platform::Symbols::draw(p, "waveform", markBox, 12, q(Brand::accent(dark_)), true);
        const QFont tf = systemFont(11, QFont::DemiBold);
        const double titleX = inset + markWidth + 6;
        // The title gets the space from after the mark up to just before the fit button, and is
        // elided at its end.
        const double titleW = std::max(0.0, layout_.width - inset - iconSide - 6 - iconSide - 4 - 6 - titleX);
        p.setFont(tf);
        p.setPen(muted);
        const QString t = QFontMetricsF(tf).elidedText(QString::fromStdString(title(content_.offer)), Qt::ElideRight, titleW);
        p.drawText(QRectF(titleX, inset, titleW, iconSide), Qt::AlignVCenter | Qt::AlignLeft, t);
        // Matches the 10-point gap buildOffer placed between the text area and the note.
        const double below = textRect_.bottom() + 10;
        if (note_) {
            p.setFont(systemFont(11, QFont::Normal));
            p.drawText(QRectF(inset, below, layout_.width - 2 * inset, 1e4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                       QString::fromStdString(*note_));
        }
        if (counter_) {
            // Counted up from the bottom, since the footer is the last band of the card.
            const double footerY = size_.height() - inset - footerHeight;
            const QFont cf = systemFont(11, QFont::Medium);
            const double cw = textWidth(cf, *counter_);
            const double gripX = layout_.width - inset - 18, counterX = gripX - 10 - iconSide - 10 - cw;
            p.setFont(cf);
            p.drawText(QRectF(counterX, footerY, cw + 1, footerHeight), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(*counter_));
        }
        // The offer's text area and buttons are child widgets that paint themselves.
        return;
    }
    platform::Symbols::draw(p, "waveform", QRectF(inset, textRect_.center().y() - 7, markWidth, 14), 12,
                            q(Brand::accent(dark_)), true);
    p.setPen(q(Brand::ink(dark_)));
    const QFont f = systemFont(13, QFont::Normal);
    p.setFont(f);
    // Two lines at most; the second ends with an ellipsis when the text goes on.
    QTextLayout tl(QString::fromStdString(lineText_), f);
    tl.beginLayout();
    std::vector<QTextLine> lines;
    while (lines.size() < 2) {
        QTextLine line = tl.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, textRect_.width()));
        // Each line is placed one lineHeight below the previous, matching the height buildLine
        // reserved.
        line.setPosition(QPointF(0, static_cast<double>(lines.size()) * lineHeight(f)));
        lines.push_back(line);
    }
    tl.endLayout();
    const QString all = QString::fromStdString(lineText_);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        const bool last = i + 1 == lines.size();
        const int end = line.textStart() + line.textLength();
        // When the second line does not reach the end, everything from its start is elided to one
        // line width, so the cut-off text ends in an ellipsis.
        if (last && end < all.size()) {
            const QString rest = QFontMetricsF(f).elidedText(all.mid(line.textStart()), Qt::ElideRight, textRect_.width());
            p.drawText(QRectF(textRect_.x(), textRect_.y() + line.y(), textRect_.width(), lineHeight(f)),
                       Qt::AlignLeft | Qt::AlignVCenter, rest);
        } else {
            line.draw(&p, textRect_.topLeft());
        }
    }
}

}  // namespace murmelo
