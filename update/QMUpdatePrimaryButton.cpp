/*
 * Draws a `QMUpdatePrimaryButtonStyle::Look` with Qt as a rounded capsule whose corner radius is
 * half its height, with the label centred inside. The widget takes its size from the label's font
 * metrics plus padding. Each paint asks the style for the look in the current pressed state and
 * reads the system's dark appearance. Clicks count only inside the capsule. `render` runs the same
 * painting into an offscreen image at a chosen pixel scale, so the widget and the image come out
 * alike.
 */
#include "update/QMUpdatePrimaryButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "platform/System.h"

namespace murmelo {

namespace {
// A colour with no sRGB form becomes fully transparent, so nothing is painted for it; `opacity`
// multiplies the alpha, so 0.8 on an opaque fill gives alpha 0.8.
QColor qcolor(const platform::Color& c, bool dark, double opacity = 1) {
    const auto rgb = c.srgb(dark);
    if (!rgb) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b), float(rgb->a * opacity));
}

// Starts from the application's default font, then sets the point size and demi-bold weight.
QFont labelFont(double size) {
    QFont f = QFont();
    f.setPointSizeF(size);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Width is the label's advance plus padding on both sides, rounded up: an advance of 80.3 with
// paddingX 18 gives ceil(116.3) = 117.
QSizeF capsuleSize(const QMUpdatePrimaryButtonStyle::Look& look) {
    const QFontMetricsF m(labelFont(look.fontSize));
    return {std::ceil(m.horizontalAdvance(QString::fromStdString(look.label)) + 2 * look.paddingX),
            std::ceil(m.height() + 2 * look.paddingY)};
}

void paintButton(QPainter& p, const QRectF& box, const QMUpdatePrimaryButtonStyle::Look& look, bool dark) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height turns both short ends into full semicircles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(capsule, qcolor(look.capsule, dark, look.capsuleOpacity));
    p.setFont(labelFont(look.fontSize));
    p.setPen(qcolor(look.text, dark));
    p.drawText(box, Qt::AlignCenter, QString::fromStdString(look.label));
}
}  // namespace

QMUpdatePrimaryButton::QMUpdatePrimaryButton(QMUpdatePrimaryButtonStyle style, const std::string& label,
                                             QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)), label_(label) {
    setText(QString::fromStdString(label));
    setAccessibleName(QString::fromStdString(label));
    setAttribute(Qt::WA_TranslucentBackground);
    // Starts at the capsule's natural size, so a button shown without a layout is not clipped.
    resize(sizeHint());
}

QSize QMUpdatePrimaryButton::sizeHint() const { return capsuleSize(look()).toSize(); }

void QMUpdatePrimaryButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Dark appearance is read on every paint, so a switch of appearance shows on the next repaint.
    paintButton(p, QRectF(rect()), look(), platform::System::darkAppearance());
}

// Uses the same capsule shape as painting, so a click in a corner outside the rounded ends does
// not press the button.
bool QMUpdatePrimaryButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    const QRectF box(rect());
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    return capsule.contains(QPointF(pos));
}

QImage QMUpdatePrimaryButton::render(const QMUpdatePrimaryButtonStyle& style, const std::string& label, bool pressed,
                                     bool dark, double scale) {
    const auto look = style.look(label, pressed);
    const QSizeF size = capsuleSize(look);
    // Pixel size is the point size times `scale`, rounded up: a 117×30 capsule at scale 2 gives a
    // 234×60 image.
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the device pixel ratio set, painting below works in points and still fills every device
    // pixel.
    image.setDevicePixelRatio(scale);
    // A new QImage's pixels are not initialised, so it is cleared before painting to keep the
    // ground clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintButton(p, QRectF(QPointF(0, 0), size), look, dark);
    p.end();
    return image;
}

}  // namespace murmelo
