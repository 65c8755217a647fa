/*
 * A hand-drawn segmented control with one segment per polish level, spread evenly across
 * controlWidth. It never changes its own level. A click, a press and release on the same segment,
 * or a Left or Right arrow key only passes a level to the set callback, and the owner shows the
 * result by building a new control. Hovering over a segment shows that level's detail text as a
 * tooltip. cutTitles lets layout checks find titles that do not fit their segment.
 */
#include "polishsettings/PolishSegments.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "core/Brand.h"
#include "polishsettings/CardText.h"

namespace murmelo {

namespace {

// Built once, in allCases order. Segment i always stands for levels()[i].
const std::vector<PolishLevel>& levels() {
    static const std::vector<PolishLevel> all = allCases<PolishLevel>();
    return all;
}

// The height is measured with the selected DemiBold font so that either weight fits.
QFont segmentFont(bool selected) { return CardText::font(PolishSegments::fontSize, selected ? QFont::DemiBold : QFont::Normal); }

}  // namespace

PolishSegments::PolishSegments(std::string label, PolishLevel level, std::function<void(PolishLevel)> set, bool dark,
                               QWidget* parent)
    : QWidget(parent), label_(std::move(label)), level_(level), set_(std::move(set)), dark_(dark) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(label_));
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
}

size_t PolishSegments::count() const { return levels().size(); }
std::string PolishSegments::title(size_t i) const { return std::string(shortTitle(levels().at(i))); }
std::string PolishSegments::tooltip(size_t i) const { return std::string(detailText(levels().at(i))); }

// The font height is rounded up and given 8 points of room, but is never less than
// minSegmentHeight.
double PolishSegments::height_() const {
    const QFontMetricsF m(segmentFont(true));
    return std::max(minSegmentHeight, std::ceil(m.height()) + 8);
}

QSize PolishSegments::sizeHint() const {
    return {static_cast<int>(controlWidth), static_cast<int>(std::ceil(height_() + 2 * padding))};
}

// Segments are spaced by spacing, with padding at both ends. For the last segment, padding +
// (n-1)(w+spacing) + w works out to controlWidth - padding, so the row ends exactly at the inner
// edge.
QRectF PolishSegments::segmentRect(size_t i) const {
    const double n = static_cast<double>(count());
    const double w = (controlWidth - 2 * padding - spacing * (n - 1)) / n;
    return {padding + static_cast<double>(i) * (w + spacing), padding, w, height_()};
}

// Returns nullopt for points in the padding or in the gaps between segments.
std::optional<size_t> PolishSegments::segmentAt(QPointF p) const {
    for (size_t i = 0; i < count(); ++i)
        if (segmentRect(i).contains(p)) return i;
    return std::nullopt;
}

void PolishSegments::click(size_t index) {
    // An out-of-range index is ignored. Any valid index, including the selected one, calls the
    // callback.
    if (index >= count()) return;
    if (set_) set_(levels()[index]);
}

void PolishSegments::step(int delta) {
    const auto& all = levels();
    const auto it = std::find(all.begin(), all.end(), level_);
    if (it == all.end()) return;
    const int n = static_cast<int>(all.size());
    const int at = static_cast<int>(it - all.begin());
    // Adding n before the second modulo keeps the result non-negative, since C++ % can return a
    // negative value. For example, at = 0, delta = -1, n = 3 gives (-1 + 3) % 3 = 2.
    const int next = ((at + delta) % n + n) % n;
    if (set_) set_(all[static_cast<size_t>(next)]);
}

std::vector<PolishSegments::Segment> PolishSegments::accessibilitySegments() const {
    std::vector<Segment> out;
    for (size_t i = 0; i < count(); ++i) out.push_back({title(i), levels()[i] == level_});
    return out;
}

std::vector<std::string> PolishSegments::cutTitles() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < count(); ++i) {
        const QFontMetricsF m(segmentFont(levels()[i] == level_));
        const QRectF r = segmentRect(i);
        // Measures each title in the font it is actually drawn with and leaves 4 points of margin
        // across the width.
        if (m.horizontalAdvance(QString::fromStdString(title(i))) > r.width() - 4 || m.height() > r.height())
            out.push_back(title(i));
    }
    return out;
}

void PolishSegments::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath back;
    // The background fills the widget's full height, while the segments use height_() inset by
    // padding.
    back.addRoundedRect(QRectF(0, 0, controlWidth, height()), 9, 9);
    p.fillPath(back, CardText::ink(Brand::line(dark_).withAlpha(0.25)));
    for (size_t i = 0; i < count(); ++i) {
        const bool selected = levels()[i] == level_;
        const QRectF r = segmentRect(i);
        if (selected) {
            QPainterPath fill;
            fill.addRoundedRect(r, 7, 7);
            p.fillPath(fill, CardText::ink(Brand::accent(dark_)));
        }
        p.setFont(segmentFont(selected));
        p.setPen(CardText::ink(selected ? Brand::onAccent(dark_) : Brand::ink(dark_)));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(title(i)));
    }
    if (focused_) {
        // The focus ring: the accent drawn just inside the control's edge.
        p.setPen(QPen(CardText::ink(Brand::accent(dark_).withAlpha(0.6)), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

// Records the pressed segment, or nullopt if the press lands outside every segment.
void PolishSegments::mousePressEvent(QMouseEvent* e) { pressed_ = segmentAt(e->position()); }

void PolishSegments::mouseReleaseEvent(QMouseEvent* e) {
    const auto was = pressed_;
    pressed_.reset();
    // A click counts only when the release lands on the segment that was pressed, so dragging off
    // cancels it.
    if (was && segmentAt(e->position()) == was) click(*was);
}

void PolishSegments::keyPressEvent(QKeyEvent* e) {
    // Only Left and Right are handled, and only while focused. Other keys go to QWidget.
    if (focused_ && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        step(e->key() == Qt::Key_Left ? -1 : +1);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void PolishSegments::focusInEvent(QFocusEvent* e) {
    focused_ = true;
    // Repaints so the focus ring appears at once. focusOutEvent does the same to remove it.
    update();
    QWidget::focusInEvent(e);
}

void PolishSegments::focusOutEvent(QFocusEvent* e) {
    focused_ = false;
    update();
    QWidget::focusOutEvent(e);
}

bool PolishSegments::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Inside a segment, shows that level's detail text. In the gaps and padding it hides any
        // tooltip and ignores the event, but still returns true so QWidget shows no tooltip of its
        // own.
        if (const auto i = segmentAt(help->pos())) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(tooltip(*i)), this);
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

}  // namespace murmelo
