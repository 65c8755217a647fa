/*
 * Lays out and paints a `QMUpdateToastView` row as a fixed-size translucent widget, and turns
 * presses and pointer crossings into the view's callbacks. The constructor measures each item once
 * and stores its rectangle in `rects_`. Painting and press handling rebuild `items()` from the
 * unchanged `view_`, so index i matches `rects_[i]`. `paint` serves both the on-screen
 * `paintEvent` and the offscreen `render`.
 */
#include "update/QMUpdateToastWidget.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "platform/Symbols.h"
#include "platform/System.h"
#include "platform/URLOpener.h"

namespace murmelo {

namespace {
using Kind = QMUpdateToastView::Kind;

QColor qcolor(const platform::Color& c, bool dark) {
    const auto rgb = c.srgb(dark);
    // A colour with no sRGB value for this appearance draws as fully transparent.
    if (!rgb) return QColor(0, 0, 0, 0);
    return QColor::fromRgbF(float(rgb->r), float(rgb->g), float(rgb->b), float(rgb->a));
}

QFont fontFor(const QMUpdateToastView::Item& item) {
    QFont f;
    f.setPointSizeF(item.size);
    // Semibold takes precedence when both weight flags are set.
    f.setWeight(item.semibold ? QFont::DemiBold : item.medium ? QFont::Medium : QFont::Normal);
    return f;
}

QSizeF itemSize(const QMUpdateToastView::Item& item) {
    if (item.kind == Kind::icon) return {item.size, item.size};
    const QFontMetricsF m(fontFor(item));
    // The close symbol gets a square box whose side is the font's line height, rounded up.
    if (item.kind == Kind::close) return {std::ceil(m.height()), std::ceil(m.height())};
    return {std::ceil(m.horizontalAdvance(QString::fromStdString(item.text))), std::ceil(m.height())};
}
}  // namespace

QMUpdateToastWidget::QMUpdateToastWidget(QMUpdateToastView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    const auto items = view_.items();
    std::vector<QSizeF> sizes;
    // Width starts at the left padding and accumulates each item's `spaceBefore` and width. Height
    // is the tallest item.
    double width = QMUpdateToastView::paddingX, height = 0;
    for (const auto& item : items) {
        sizes.push_back(itemSize(item));
        height = std::max(height, sizes.back().height());
    }
    for (size_t i = 0; i < items.size(); ++i) {
        width += items[i].spaceBefore;
        // Each item is centred vertically in the row. With a 22-point icon and a 15-point text
        // line, the text's top is 10 + (22 - 15) / 2 = 13.5.
        const double top = QMUpdateToastView::paddingY + (height - sizes[i].height()) / 2;
        rects_.emplace_back(width, top, sizes[i].width(), sizes[i].height());
        width += sizes[i].width();
    }
    width += QMUpdateToastView::paddingX;
    // The size is rounded up. For that row the height is 22 + 2 × 10 = 42.
    size_ = QSize(int(std::ceil(width)), int(std::ceil(height + 2 * QMUpdateToastView::paddingY)));
    // The fixed size keeps the widget from being resized, so the rectangles computed above stay
    // valid.
    setFixedSize(size_);
    setAccessibleName(QString::fromStdString(view_.text()));
}

void QMUpdateToastWidget::paint(QPainter& p, bool dark) const {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size_)), QMUpdateToastView::cornerRadius,
                          QMUpdateToastView::cornerRadius);
    // Clipping to the rounded path keeps the ground and every item inside the corners.
    p.setClipPath(ground);
    p.fillPath(ground, qcolor(QMUpdateToastView::material(dark), dark));
    const auto items = view_.items();
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const QRectF& r = rects_[i];
        switch (item.kind) {
            case Kind::icon: {
                // An icon item exists only when `view_.icon` is set, so the dereference follows
                // from `items()`. Data that does not decode is simply not drawn.
                QImage icon = QImage::fromData(reinterpret_cast<const uchar*>(view_.icon->data()),
                                               int(view_.icon->size()));
                if (!icon.isNull()) {
                    p.setRenderHint(QPainter::SmoothPixmapTransform);
                    p.drawImage(r, icon);
                }
                break;
            }
            case Kind::close:
                platform::Symbols::draw(p, item.text, r, item.size, qcolor(item.ink, dark), item.semibold);
                break;
            // Text, dot and link are all drawn as left-aligned text centred vertically in their
            // rectangle.
            default:
                p.setFont(fontFor(item));
                p.setPen(qcolor(item.ink, dark));
                p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.text));
        }
    }
}

void QMUpdateToastWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, platform::System::darkAppearance());
}

QImage QMUpdateToastWidget::render(bool dark, double scale) const {
    // The image is sized in device pixels and its pixel ratio is set to `scale`, so painting still
    // works in points. A 200 × 42 toast at scale 2 gives a 400 × 84 image.
    QImage image(QSize(int(std::ceil(size_.width() * scale)), int(std::ceil(size_.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, dark);
    p.end();
    return image;
}

void QMUpdateToastWidget::mousePressEvent(QMouseEvent* e) {
    const auto items = view_.items();
    for (size_t i = 0; i < items.size(); ++i) {
        // The first rectangle containing the press handles it and the loop returns. A press on the
        // icon or text does nothing, and a press outside every item falls through.
        if (!rects_[i].contains(e->position())) continue;
        if (items[i].kind == Kind::link && view_.notesURL) platform::URLOpener::open(*view_.notesURL);
        if (items[i].kind == Kind::close) {
            // A copy: closing may free this widget.
            auto close = view_.onClose;
            if (close) close();
        }
        return;
    }
}

void QMUpdateToastWidget::enterEvent(QEnterEvent*) {
    // Entering and leaving report to `onHover`, which the panel uses to stop and restart its
    // dismissal.
    if (view_.onHover) view_.onHover(true);
}

void QMUpdateToastWidget::leaveEvent(QEvent*) {
    if (view_.onHover) view_.onHover(false);
}

}  // namespace murmelo
