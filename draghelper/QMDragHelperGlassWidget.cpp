/*
 * Paints a QMDragHelperGlass with QPainter and forwards mouse input to a file drag source view
 * covering the whole widget. The geometry helpers place the strip below the clear top band, the
 * icon at its left, and the badge off the icon's top right, raised by the bob lift. paint reads
 * every colour and text from the glass and its model, so hover changes and model notifications
 * only need update(). render draws the same picture into an image at a chosen scale and bob time.
 */
#include "draghelper/QMDragHelperGlassWidget.h"

#include "draghelper/QMFileDragSource.h"
#include "platform/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace murmelo {

namespace {
// A colour that does not resolve for the appearance becomes fully transparent.
QColor qc(const platform::Color& c, bool dark) {
    const auto rgb = c.srgb(dark);
    if (!rgb) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b), float(rgb->a));
}
QFont sized(double size, QFont::Weight weight) {
    QFont f;
    f.setPointSizeF(size);
    f.setWeight(weight);
    return f;
}
}  // namespace

QRectF QMDragHelperGlassWidget::strip() {
    // The strip starts 8 points down and is 380 by 84 - 8 = 76.
    return {0, QMDragHelperGlass::topBand, double(width), height - QMDragHelperGlass::topBand};
}
QRectF QMDragHelperGlassWidget::icon() {
    const QRectF s = strip();
    // With the strip 76 tall, inner is 52, so the 44-point icon sits at x = 14 and y = 8 + 12 +
    // (52 - 44) / 2 = 24.
    const double inner = s.height() - 24;
    return {14, s.y() + 12 + (inner - QMDragHelperGlass::iconSize) / 2, QMDragHelperGlass::iconSize,
            QMDragHelperGlass::iconSize};
}
QRectF QMDragHelperGlassWidget::badgeBox(double sinceBob) const {
    const QRectF i = icon();
    const double side = QMDragHelperGlass::badgeSize;
    // The icon's right edge is 58, so x = 58 - 22 + 7 = 43. The icon's top is 24, so y = 24 - 11 =
    // 13, minus the lift of at most 4.
    return {i.right() - side + QMDragHelperGlass::badgeOffsetX,
            i.top() - QMDragHelperGlass::badgeOffsetY - glass_.badge(sinceBob).lift, side, side};
}

QMDragHelperGlassWidget::QMDragHelperGlassWidget(QMDragHelperGlass glass, QWidget* parent)
    : QWidget(parent), glass_(std::move(glass)) {
    setFixedSize(width, height);
    // Translucent, so the top band and the area outside the rounded corners stay clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // Tracking delivers moves with no button held, but mouseMoveEvent forwards only moves with the
    // left button down.
    setMouseTracking(true);
    // The drag source covers the full 380 by 84, so a press anywhere starts a drag.
    dragSource_ = QMFileDragSource{glass_.model->itemURL()}.makeView({0, 0, double(width), double(height)});
    // The token is kept for the destructor, because the callback captures this.
    observer_ = glass_.model->observe([this] { update(); });
    setToolTip(QMDragHelperGlass::tooltip);
    // In this code the spoken label is set only here, from the granted state at construction.
    setAccessibleName(QString::fromStdString(glass_.spokenLabel()));
}

// The model is shared and can outlive the widget, so the callback must go before the widget does.
QMDragHelperGlassWidget::~QMDragHelperGlassWidget() { glass_.model->stopObserving(observer_); }

void QMDragHelperGlassWidget::paint(QPainter& p, double sinceBob) const {
    const bool dark = glass_.dark();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const double r = glass_.cornerRadiusNow();
    // The half-point inset keeps the border stroke inside the widget's bounds.
    shape.addRoundedRect(strip().adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    // Layers come back to front, each painted over the previous one with its own alpha.
    for (const auto& layer : glass_.background()) p.fillPath(shape, qc(layer.fill, dark));
    const auto border = glass_.border();
    p.setPen(QPen(qc(border.ink, dark), border.width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QRectF i = icon();
    const auto& png = glass_.model->icon().png;
    // The PNG is decoded on every paint. Empty or unreadable data falls back to a 10-point rounded
    // square in the edge colour.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()));
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(i, image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(qc(glass_.edge(), dark));
        p.drawRoundedRect(i, 10, 10);
    }

    const auto badge = glass_.badge(sinceBob);
    const QRectF b = badgeBox(sinceBob);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(badge.fill, dark));
    p.drawEllipse(b);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qc(badge.ring.ink, dark), badge.ring.width));
    // The inset is half the ring width, so the whole stroke stays inside the badge circle.
    p.drawEllipse(b.adjusted(badge.ring.width / 2, badge.ring.width / 2, -badge.ring.width / 2, -badge.ring.width / 2));
    platform::Symbols::draw(p, badge.symbol, b, badge.pointSize, qc(badge.glyph, dark), true);

    const double textX = i.right() + 12;
    // The grip takes 13 points plus a 4-point gap. After the grant only the gap remains.
    const double gripWidth = glass_.showsGrip() ? 13 + 4 : 4;
    // textX is 58 + 12 = 70, so the width is 380 - 14 - 17 - 70 = 279 points, or 292 without the
    // grip.
    const double textWidth = width - 14 - gripWidth - textX;
    p.setFont(sized(14, QFont::DemiBold));
    p.setPen(qc(glass_.ink(), dark));
    const QString name = p.fontMetrics().elidedText(QString::fromStdString(glass_.model->appName()), Qt::ElideMiddle,
                                                    int(textWidth));
    const QRectF s = strip();
    p.drawText(QRectF(textX, s.y() + 14, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    p.setFont(sized(12, QFont::Normal));
    p.setPen(qc(glass_.inkMuted(), dark));
    // The instruction wraps within the strip height less 40, which is 36 points.
    p.drawText(QRectF(textX, s.y() + 36, textWidth, s.height() - 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QString::fromStdString(glass_.model->glassLine()));
    if (glass_.showsGrip())
        platform::Symbols::draw(p, "line.3.horizontal", QRectF(width - 14 - 13, s.center().y() - 6.5, 13, 13), 13,
                                qc(glass_.inkMuted(), dark), true);
}

void QMDragHelperGlassWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Live paints pass time 0, so the badge lift is 0 on screen; only render takes another bob
    // time.
    paint(p, 0);
}

QImage QMDragHelperGlassWidget::render(double scale, double sinceBob) const {
    // At scale 2 the image is 760 by 168 pixels. The pixel ratio lets paint keep using point
    // coordinates.
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage starts with undefined contents, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, sinceBob);
    p.end();
    return image;
}

platform::MouseEvent QMDragHelperGlassWidget::toEvent(platform::AppEventType type, QPointF at) const {
    platform::MouseEvent e;
    e.type = type;
    // y is flipped to a bottom-left origin: a press at y = 10 becomes 74.
    e.locationInWindow = {at.x(), height - at.y()};
    return e;
}

void QMDragHelperGlassWidget::mousePressEvent(QMouseEvent* e) {
    // Middle and other buttons are sent as left-button presses.
    const auto type = e->button() == Qt::RightButton ? platform::AppEventType::rightMouseDown
                                                     : platform::AppEventType::leftMouseDown;
    dragSource_->receive(toEvent(type, e->position()));
}

void QMDragHelperGlassWidget::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) dragSource_->receive(toEvent(platform::AppEventType::leftMouseDragged, e->position()));
}

void QMDragHelperGlassWidget::mouseReleaseEvent(QMouseEvent* e) {
    // Every release is reported as a left-button up, whichever button it was.
    dragSource_->receive(toEvent(platform::AppEventType::leftMouseUp, e->position()));
}

void QMDragHelperGlassWidget::enterEvent(QEnterEvent*) {
    // Hovering drives the accent tint and the wider border, so a repaint is requested.
    glass_.hovering = true;
    update();
}

void QMDragHelperGlassWidget::leaveEvent(QEvent*) {
    glass_.hovering = false;
    update();
}

}  // namespace murmelo
