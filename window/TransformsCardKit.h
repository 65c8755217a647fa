/*
 * Shared drawing pieces for the Transforms pane's sources, built over CardText's fonts and
 * colours. Surface and CappedText keep their look in fields and paint it themselves in paintEvent,
 * and CappedText redoes its QTextLayout wrapping on each size query and paint. AdaptiveGrid is a
 * QLayout that owns its items and fits as many columns as the width allows, placing items row by
 * row. The free helpers make dividers and symbol lines, and clear empties a layout, deferring the
 * deletion of its widgets to the event loop.
 */
#pragma once
// The drawing pieces the Transforms pane's sources share: its faces, the rounded surface, text kept
// to a number of lines, the adaptive card grid and the small line makers. Private to the pane.
#include "core/Brand.h"
#include "polishsettings/CardText.h"
#include "window/Clickable.h"

#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace murmelo::transformskit {

inline QFont sys(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight); }

// The shipped faces nearest the system's designs: DejaVu Serif for the serif design, DejaVu Sans
// (the system face here) for the rounded one, DejaVu Sans Mono for the monospaced one.
inline QFont serif(double points, QFont::Weight weight = QFont::Normal) { return CardText::font(points, weight, true); }
// Same face as sys; only the weight parameter has no default.
inline QFont rounded(double points, QFont::Weight weight) { return sys(points, weight); }
inline QFont mono(double points) {
    QFont f = sys(points);
    f.setFamily("DejaVu Sans Mono");
    // The Monospace hint lets Qt pick some fixed-pitch face if the named family is not found.
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Scales the colour's own alpha rather than replacing it, so alpha 0.5 with opacity 0.6 gives 0.3.
inline QColor tint(const BrandColor& c, double opacity) {
    QColor q = CardText::ink(c);
    q.setAlphaF(float(q.alphaF() * opacity));
    return q;
}

// A rounded rectangle with continuous corners: an optional fill, an optional (dashed) outline.
class Surface : public QWidget {
public:
    explicit Surface(QWidget* parent = nullptr) : QWidget(parent) {}
    // Until look is called, the fill and border are transparent and the line is 0, so nothing is
    // drawn; update schedules the repaint.
    void look(QColor fill, QColor border, double line, double radius, bool dashed = false) {
        fill_ = fill, border_ = border, line_ = line, radius_ = radius, dashed_ = dashed;
        update();
    }
    const QColor& fillColor() const { return fill_; }
    const QColor& borderColor() const { return border_; }
    double lineWidth() const { return line_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path, so the path is inset by half the line width to keep the
        // stroke inside the widget. A 2-wide line on 100 by 40 gives the rect (1, 1, 98, 38).
        const QRectF r = QRectF(rect()).adjusted(line_ / 2, line_ / 2, -line_ / 2, -line_ / 2);
        QPainterPath path;
        path.addRoundedRect(r, radius_, radius_);
        if (fill_.alpha() > 0) p.fillPath(path, fill_);
        if (line_ > 0 && border_.alpha() > 0) {
            // With a line of 2, the pattern becomes {2, 1.5}, which is still 4 and 3 points.
            QPen pen(border_, line_);
            // Qt counts dash lengths in line widths: 4 drawn and 3 left out, in points.
            if (dashed_) pen.setDashPattern({4 / line_, 3 / line_});
            p.strokePath(path, pen);
        }
    }

private:
    QColor fill_ = Qt::transparent, border_ = Qt::transparent;
    double line_ = 0, radius_ = 0;
    bool dashed_ = false;
};

using ClickSurface = ClickableOf<Surface>;

// Wrapping text kept to `maxLines`: a longer text ends its last line with an ellipsis.
class CappedText : public QWidget {
public:
    CappedText(const std::string& text, const QFont& f, const QColor& color, int maxLines, QWidget* parent = nullptr)
        : QWidget(parent), text_(QString::fromStdString(text)), color_(color), maxLines_(maxLines) {
        // The "fullText" property keeps the text with its '\n' breaks, while text_, and so
        // fullText(), holds it with QChar::LineSeparator for QTextLayout.
        setProperty("fullText", text_);
        text_.replace('\n', QChar::LineSeparator);
        setFont(f);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // Five wrapped lines with a cap of 3 and a line spacing of 16 give 48.
        return std::min(lineCount(w), maxLines_) * QFontMetrics(font()).lineSpacing();
    }
    // Without a width to go by, the hint assumes 200.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    int lineCount(int w) const { return static_cast<int>(lines(w).size()); }
    // Measured at the current width, so the result changes as the widget is resized.
    bool isCut() const { return lineCount(width()) > maxLines_; }
    QString fullText() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(color_);
        p.setFont(font());
        const QFontMetrics fm(font());
        const auto all = lines(width());
        // When there are more lines than the cap, the last allowed line is replaced by all the
        // text that remains, turned into a single line and elided to the width.
        for (int i = 0; i < std::min<int>(int(all.size()), maxLines_); ++i) {
            QString shown = text_.mid(all[i].first, all[i].second);
            if (i == maxLines_ - 1 && int(all.size()) > maxLines_)
                shown = fm.elidedText(text_.mid(all[i].first).replace(QChar::LineSeparator, ' '), Qt::ElideRight, width());
            // Each baseline is the line spacing times the index plus the ascent; trimmed drops the
            // space a wrap leaves at the end of a line.
            p.drawText(QPointF(0, i * fm.lineSpacing() + fm.ascent()), shown.trimmed());
        }
    }

private:
    // (start, length) of each wrapped line at width `w`.
    std::vector<std::pair<int, int>> lines(int w) const {
        // Each call builds a new layout, so heightForWidth, isCut and paintEvent each repeat the
        // wrapping.
        QTextLayout layout(text_, font());
        QTextOption o;
        // Lines break at word boundaries, and inside a word only when the word does not fit on a
        // line.
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(o);
        std::vector<std::pair<int, int>> out;
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            // A width of 0 or less, as before the widget is laid out, is raised to 1, so the
            // layout still gets a positive line width.
            l.setLineWidth(std::max(1, w));
            out.emplace_back(l.textStart(), l.textLength());
        }
        layout.endLayout();
        return out;
    }

    QString text_;
    QColor color_;
    int maxLines_;
};

// 1 << 20 is 1,048,576; passed as maxLines, it cuts text only beyond that many lines.
constexpr int unlimited = 1 << 20;

// Adaptive columns 200 to 260 wide, 12 apart both ways; each item at the top leading corner of its cell.
class AdaptiveGrid : public QLayout {
public:
    static constexpr int minColumn = 200, maxColumn = 260, gap = 12;
    explicit AdaptiveGrid(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // The grid owns its items: the destructor takes each one out and deletes it.
    ~AdaptiveGrid() override {
        while (!items_.empty()) delete takeAt(0);
    }
    // Items keep the order they were added in, and place fills rows from left to right in that
    // order.
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[size_t(i)] : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* it = items_[size_t(i)];
        items_.erase(items_.begin() + i);
        return it;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Measures by running place without moving anything.
    int heightForWidth(int w) const override { return place(QRect(0, 0, w, 0), false); }
    QSize sizeHint() const override { return {minColumn, heightForWidth(minColumn)}; }
    QSize minimumSize() const override { return {minColumn, 0}; }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        place(r, true);
    }
    // A width of 640 gives 652 / 212 = 3 columns, each (640 - 24) / 3 = 205 wide. A width of 300
    // gives 1 column, capped at 260, so 40 stays empty on the right.
    static int columns(int w) { return std::max(1, (w + gap) / (minColumn + gap)); }
    static int columnWidth(int w) {
        const int n = columns(w);
        return std::min(maxColumn, std::max(1, (w - gap * (n - 1)) / n));
    }

private:
    // A new row starts whenever the index is a multiple of the column count. The row then moves
    // down by the tallest height in the previous row plus the gap. Each item's height is the
    // larger of its minimum height and its height at the column width, or of its minimum and its
    // size hint when it has no height for width. The result is the total height, or 0 when the
    // grid is empty.
    int place(const QRect& r, bool apply) const {
        const int n = columns(r.width()), cw = columnWidth(r.width());
        int y = r.y(), rowHeight = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem* it = items_[size_t(i)];
            if (i % n == 0 && i > 0) y += rowHeight + gap, rowHeight = 0;
            const int h = std::max(it->minimumSize().height(),
                                   it->hasHeightForWidth() ? it->heightForWidth(cw) : it->sizeHint().height());
            // Every item gets exactly the column width, whatever its own size hint is.
            if (apply) it->setGeometry(QRect(r.x() + (i % n) * (cw + gap), y, cw, h));
            rowHeight = std::max(rowHeight, h);
        }
        return count() ? y - r.y() + rowHeight : 0;
    }
    std::vector<QLayoutItem*> items_;
};

// The frame is 1 pixel high, and auto-fill paints its Window colour, which is the line colour at
// 60% of its alpha.
inline QFrame* divider(const BrandColor& line, QWidget* parent) {
    auto* d = new QFrame(parent);
    d->setFixedHeight(1);
    d->setAutoFillBackground(true);
    QPalette pal = d->palette();
    pal.setColor(QPalette::Window, tint(line, 0.6));
    d->setPalette(pal);
    return d;
}

// A symbol before a text of the same size, the text wrapping when asked.
inline QWidget* symbolLine(const std::string& symbol, const std::string& text, double points, const BrandColor& color,
                           bool wraps, const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* sym = new CardText::SymbolView(symbol, points + 4, points, color, false, w);
    sym->setObjectName("symbol");
    // Aligned to the top, so the symbol stays level with the first line when the text wraps.
    row->addWidget(sym, 0, Qt::AlignTop);
    auto* label = CardText::line(text, sys(points), color, wraps, w);
    label->setObjectName("text");
    // When the text wraps, it takes the remaining width; when it does not, a trailing stretch
    // keeps the symbol and text together at the left.
    row->addWidget(label, wraps ? 1 : 0);
    if (!wraps) row->addStretch(1);
    return w;
}

// Items are always taken from the front until none are left. Each widget is hidden, unparented and
// deleted later from the event loop. A nested layout is emptied first, and since that item is the
// layout itself, deleting the item deletes the layout.
inline void clear(QLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            clear(l);
        }
        delete item;
    }
}

}  // namespace murmelo::transformskit
