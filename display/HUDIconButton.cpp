/*
 * Implements the display's custom button. Each setter for the hover, pressed, dark-ground, inset
 * and opacity state stores its value and repaints. Painting fills shape() with cornerRadius() and
 * then draws either a centred title or a symbol. A titled button always has a fill, while a symbol
 * button has one only on hover or press. The Qt mouse events forward to pointerEntered,
 * pointerExited, mouseDown and mouseUp, so those can also be driven directly. action runs when a
 * release lands inside after a press, or on an accessibility press.
 */
#include "display/HUDIconButton.h"

#include "display/PillInk.h"
#include "display/ViewInk.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

HUDIconButton::HUDIconButton(std::optional<std::string> symbol, std::optional<std::string> title, std::string help,
                             double side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)), help_(std::move(help)), titleSide_(side) {
    // The starting geometry is a square of the side rounded to whole pixels; callers place it
    // afterwards.
    const int s = static_cast<int>(std::lround(side));
    setGeometry(0, 0, s, s);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setToolTip(QString::fromStdString(help_));
    setAccessibleName(QString::fromStdString(accessibilityLabel()));
}

void HUDIconButton::setOnDark(bool d) {
    onDark_ = d;  // re-tints the symbol at once
    update();
}

void HUDIconButton::setDrawInsetY(double inset) {
    drawInsetY_ = inset;
    update();
}

void HUDIconButton::setOpacity(double a) {
    opacity_ = a;
    // Below 0.05 opacity the button stops taking mouse events. hitTest uses the same threshold, so
    // a faded button lets clicks through both ways.
    setAttribute(Qt::WA_TransparentForMouseEvents, a < 0.05);
    update();
}

// For example, a 24-pt side gives a 12-pt symbol, and a 25-pt side gives 13.
double HUDIconButton::symbolPointSize() const { return std::round(titleSide_ * 0.5); }

QColor HUDIconButton::symbolTint() const {
    return onDark_ ? ViewInk::white(0.78) : ViewInk::secondaryLabel(ViewInk::dark());
}

QFont HUDIconButton::titleFont() const {
    QFont f;
    f.setPixelSize(static_cast<int>(std::round(titleSide_ * 0.5)));
    f.setWeight(QFont::DemiBold);
    return f;
}

// The title's advance plus 0.9 of the side as padding, rounded up; with a 24 side that padding is
// 21.6. An untitled button keeps its current width.
double HUDIconButton::fittingWidth() const {
    if (!title_) return width();
    const QFontMetricsF m(titleFont());
    return std::ceil(m.horizontalAdvance(QString::fromStdString(*title_)) + titleSide_ * 0.9);
}

QWidget* HUDIconButton::hitTest(QPointF inParent) const {
    if (isHidden() || opacity_ < 0.05 || !parentWidget()) return nullptr;
    const QPointF local = inParent - QPointF(pos());
    return QRectF(rect()).contains(local) ? const_cast<HUDIconButton*>(this) : nullptr;
}

void HUDIconButton::pointerEntered() {
    hover_ = true;
    update();
}

void HUDIconButton::pointerExited() {
    hover_ = false;
    pressed_ = false;
    update();
}

void HUDIconButton::mouseDown() {
    pressed_ = true;
    update();
}

// The action fires only when the press began here and the release lands inside the rect. Leaving
// the button clears the pressed state, so dragging off and releasing does nothing.
void HUDIconButton::mouseUp(QPointF at) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && QRectF(rect()).contains(at) && action) action();
}

QRectF HUDIconButton::shape() const {
    // Insets half a point on every side, plus drawInsetY at top and bottom. For example, a
    // 24-square button with no inset draws 23 high, so its radius is min(11.5, 7) = 7.
    return QRectF(rect()).adjusted(0.5, drawInsetY_ + 0.5, -0.5, -(drawInsetY_ + 0.5));
}

double HUDIconButton::cornerRadius() const { return std::min(shape().height() / 2, 7.0); }

std::string HUDIconButton::accessibilityLabel() const { return title_ ? *title_ : help_; }

bool HUDIconButton::accessibilityPress() {
    if (action) action();
    return true;
}

void HUDIconButton::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(opacity_);
    const bool dark = ViewInk::dark();
    const QRectF s = shape();
    QPainterPath path;
    path.addRoundedRect(s, cornerRadius(), cornerRadius());
    if (title_) {
        // Fill opacity: a press dims it, a hover makes it full, and the resting value depends on
        // the ground.
        const double a = pressed_ ? (onDark_ ? 0.85 : 0.8) : hover_ ? 1.0 : (onDark_ ? 0.92 : 0.9);
        QColor fill = onDark_ ? Qt::white : ViewInk::accent(dark);
        fill.setAlphaF(float(a));
        p.fillPath(path, fill);
        const QFont f = titleFont();
        const QFontMetricsF m(f);
        const double th = m.height();
        p.setFont(f);
        p.setPen(onDark_ ? ViewInk::toQ(PillInk::bottom()) : QColor(Qt::white));
        p.drawText(QRectF(0, (height() - th) / 2, width(), th), Qt::AlignCenter, QString::fromStdString(*title_));
    } else {
        if (hover_ || pressed_) {
            QColor fill = onDark_ ? QColor(Qt::white) : ViewInk::label(dark);
            fill.setAlphaF(float(pressed_ ? 0.22 : 0.12));
            p.fillPath(path, fill);
        }
        // The symbol is drawn into the full rect, not the inset shape, so drawInsetY moves only
        // the fill.
        if (symbol_) platform::Symbols::draw(p, *symbol_, QRectF(rect()), symbolPointSize(), symbolTint(), true);
    }
    p.restore();
}

void HUDIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void HUDIconButton::enterEvent(QEnterEvent*) { pointerEntered(); }
void HUDIconButton::leaveEvent(QEvent*) { pointerExited(); }
void HUDIconButton::mousePressEvent(QMouseEvent* e) {
    mouseDown();
    e->accept();
}
void HUDIconButton::mouseReleaseEvent(QMouseEvent* e) {
    mouseUp(e->position());
    e->accept();
}

}  // namespace murmelo
