/*
 * Paints a QAbstractButton itself in one of three looks with the label centred: a filled rounded
 * rectangle or capsule with an optional border, an underlined link, or a dashed outline. The
 * constructor applies the look's letter spacing to its font once. Both sizeHint() and paintEvent()
 * measure and draw with that adjusted font, so the size estimate matches the drawn text.
 */
#include "permscreens/QMChecklistButton.h"

#include "permscreens/QMChecklistInk.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace murmelo {

QMChecklistButton::QMChecklistButton(const QString& label, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(label);
    look_.font.setLetterSpacing(QFont::AbsoluteSpacing, look_.letterSpacing);
    setFont(look_.font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize QMChecklistButton::sizeHint() const {
    const QFontMetricsF m(look_.font);
    // Example: text 40 wide with padX 12 gives 64, which equals the default minimum width.
    const double w = std::max(look_.minWidth, m.horizontalAdvance(text()) + 2 * look_.padX);
    return QSize(int(std::ceil(w)), int(std::ceil(m.height() + 2 * look_.padY)));
}

void QMChecklistButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    if (look_.kind == Kind::dashed) {
        QMChecklistInk::strokeDashed(p, box, 14, 1.2, 5, 4, look_.text);
    } else if (look_.kind == Kind::filled) {
        const double radius = look_.radius < 0 ? box.height() / 2 : look_.radius;
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        p.fillPath(shape, look_.fill);
        if (look_.border) {
            p.setPen(QPen(*look_.border, 1));
            p.setBrush(Qt::NoBrush);
            // The border is inset half a pixel and its radius reduced by 0.5, never below zero, so
            // the 1-wide pen lies inside the filled shape.
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
        }
    }
    QFont f = look_.font;
    f.setUnderline(look_.kind == Kind::link);
    p.setFont(f);
    p.setPen(look_.text);
    p.drawText(box, Qt::AlignCenter, text());
}

}  // namespace murmelo
