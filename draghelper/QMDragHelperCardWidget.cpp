/*
 * A Qt widget that paints a `QMDragHelperCard` at a fixed size and routes mouse input. Clicks on
 * the back disc call `onBack`. Presses, drags and releases become y-up platform mouse events
 * handed to a file drag source laid over the tile. `paint` draws everything and is shared by
 * `paintEvent`, which passes bob time 0, and by `render`, which draws into an image at a given
 * scale. The widget observes the model to repaint, and sets the card's hover flag from mouse
 * moves.
 */
#include "draghelper/QMDragHelperCardWidget.h"

#include "draghelper/QMFileDragSource.h"
#include "platform/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>

namespace murmelo {

namespace {
// A colour with no sRGB value for this appearance becomes fully transparent.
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
constexpr double pad = 16, backWidth = 32, gap = 12;
// The content column starts to the right of the back button, the tile sits on the bottom padding,
// and the headline row ends 10 points above the tile.
constexpr double columnX = pad + backWidth + gap;
constexpr double columnWidth = QMDragHelperCardWidget::width - columnX - pad;
constexpr double tileY = QMDragHelperCardWidget::height - pad - QMDragHelperCard::tileHeight;
constexpr double rowHeight = 42;  // at least 36; the headline takes what the card leaves
constexpr double rowY = tileY - 10 - rowHeight;
}  // namespace

QRectF QMDragHelperCardWidget::backDisc() {
    // The back disc starts 8 points below the tile's top, so its 32-point height is centred on the
    // 48-point tile.
    return {pad, height - pad - QMDragHelperCard::tileHeight + 8, backWidth, backWidth};
}
QRectF QMDragHelperCardWidget::arrowBox() {
    // The 32-point arrow box is centred in the row: (42 − 32) / 2 = 5 points down.
    return {columnX + QMDragHelperCard::tileInset, rowY + (rowHeight - 32) / 2, QMDragHelperCard::arrowColumn, 32};
}
QRectF QMDragHelperCardWidget::headlineBox() {
    // The headline starts 12 points right of the arrow box and runs to the column's right edge.
    const double x = arrowBox().right() + 12;
    return {x, rowY, columnX + columnWidth - x, rowHeight};
}
QRectF QMDragHelperCardWidget::tile() { return {columnX, tileY, columnWidth, QMDragHelperCard::tileHeight}; }

QMDragHelperCardWidget::QMDragHelperCardWidget(QMDragHelperCard card, QWidget* parent)
    : QWidget(parent), card_(std::move(card)) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    const QRectF t = tile();
    // The drag source gets the tile's frame in y-up coordinates, with y = widget height − tile
    // bottom, matching `toEvent`.
    dragSource_ = QMFileDragSource{card_.model->itemURL()}.makeView({t.x(), height - t.bottom(), t.width(), t.height()});
    // The token kept here is handed back in the destructor to stop observing.
    observer_ = card_.model->observe([this] { update(); });
    setToolTip(QMDragHelperCard::tooltip);
    setAccessibleName(QString::fromStdString(card_.tileSpokenLabel()));
    setAccessibleDescription(QString::fromStdString(card_.tileSpokenHint()));
}

QMDragHelperCardWidget::~QMDragHelperCardWidget() { card_.model->stopObserving(observer_); }

void QMDragHelperCardWidget::paint(QPainter& p, double sinceBob) const {
    const bool dark = card_.dark;
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath ground;
    // The half-pixel inset keeps the 1-pixel hairline stroke inside the widget.
    const QRectF all(0.5, 0.5, width - 1, height - 1);
    ground.addRoundedRect(all, QMDragHelperCard::cornerRadius, QMDragHelperCard::cornerRadius);
    p.fillPath(ground, qc(card_.ground(), dark));
    p.setPen(QPen(qc(card_.hairline(), dark), 1));
    p.drawPath(ground);

    // Back button.
    p.setPen(Qt::NoPen);
    p.setBrush(qc(card_.backDisc(), dark));
    p.drawEllipse(backDisc());
    platform::Symbols::draw(p, "chevron.left", backDisc(), 13, qc(card_.mutedInk(), dark), true);

    // Arrow, or the green check.
    const auto arrow = card_.arrow(sinceBob);
    // Qt's y axis points down, so a positive lift moves the box up.
    const QRectF box = arrowBox().translated(0, -arrow.lift);
    if (arrow.symbol == "checkmark.circle.fill") {
        const double side = arrow.pointSize;
        // The granted state is a disc of `pointSize` with a checkmark in the ground colour, inset
        // 5 points on each side.
        const QRectF disc(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(qc(arrow.ink, dark));
        p.drawEllipse(disc);
        platform::Symbols::draw(p, "checkmark", disc.adjusted(5, 5, -5, -5), qc(card_.ground(), dark), 2.5);
    } else {
        platform::Symbols::draw(p, arrow.symbol, box, arrow.pointSize, qc(arrow.ink, dark), true);
    }

    // Headline with the emphasised names: two lines at most, shrinking to 85 % before it is cut.
    QString html;
    const QString muted = qc(card_.mutedInk(), dark).name(QColor::HexArgb);
    const QString strong = qc(card_.strongInk(), dark).name(QColor::HexArgb);
    for (const auto& run : card_.attributedHeadline()) {
        // Escaped so that names containing `<` or `&` cannot break the markup.
        const QString text = QString::fromStdString(run.text).toHtmlEscaped();
        html += run.strong ? QString("<span style=\"color:%1;font-weight:600\">%2</span>").arg(strong, text)
                           : QString("<span style=\"color:%1\">%2</span>").arg(muted, text);
    }
    const QRectF hb = headlineBox();
    // The 14-point pass is skipped only when it is taller than the box. The 11.9-point pass always
    // draws, limited to the box's rect.
    for (double size : {14.0, 14.0 * 0.85}) {
        QTextDocument doc;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(sized(size, QFont::Normal));
        doc.setHtml(html);
        doc.setTextWidth(hb.width());
        if (doc.size().height() > hb.height() && size == 14.0) continue;
        p.save();
        // Centred vertically when shorter than the box; a taller document starts at the top.
        p.translate(hb.x(), hb.y() + std::max(0.0, (hb.height() - doc.size().height()) / 2));
        doc.drawContents(&p, QRectF(0, 0, hb.width(), hb.height()));
        p.restore();
        break;
    }

    // Tile.
    const QRectF t = tile();
    QPainterPath tilePath;
    // The 0.75 inset keeps half of the 1.5-point hover border inside the tile rect.
    tilePath.addRoundedRect(t.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    p.save();
    // `paint` uses the settled scale (the default `sinceHover`), so a hover change shows up in one
    // step on the next repaint.
    const double scale = card_.tileScale();
    // Translating to the centre, scaling, and translating back makes the scale grow around the
    // tile's centre rather than its corner.
    p.translate(t.center());
    p.scale(scale, scale);
    p.translate(-t.center());
    p.fillPath(tilePath, qc(card_.tileFill(), dark));
    const auto border = card_.tileBorder();
    p.setPen(QPen(qc(border.ink, dark), border.width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tilePath);
    const QRectF icon(t.x() + QMDragHelperCard::tileInset, t.y() + (t.height() - QMDragHelperCard::iconSize) / 2,
                      QMDragHelperCard::iconSize, QMDragHelperCard::iconSize);
    const auto& png = card_.model->icon().png;
    // The icon is decoded from the model's PNG bytes on each paint. A failed decode draws a
    // rounded placeholder in the hairline colour instead.
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()));
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(icon, image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(qc(card_.hairline(), dark));
        p.drawRoundedRect(icon, 8, 8);
    }
    const double nameX = icon.right() + 12;
    // The 14-point grip plus an 8-point gap is reserved only while the grip shows.
    const double gripWidth = card_.showsGrip() ? 14 + 8 : 8;
    const QRectF nameBox(nameX, t.y(), t.right() - QMDragHelperCard::tileInset - gripWidth - nameX, t.height());
    p.setFont(sized(16, QFont::Medium));
    p.setPen(qc(card_.strongInk(), dark));
    // Middle elision keeps the start and end of a long app name within the name box's width,
    // truncated to whole points.
    const QString name = p.fontMetrics().elidedText(QString::fromStdString(card_.model->appName()), Qt::ElideMiddle,
                                                    int(nameBox.width()));
    p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft, name);
    if (card_.showsGrip())
        platform::Symbols::draw(p, "line.3.horizontal",
                                QRectF(t.right() - QMDragHelperCard::tileInset - 14, t.center().y() - 7, 14, 14), 14,
                                qc(card_.mutedInk(), dark), true);
    p.restore();
}

void QMDragHelperCardWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, 0);
}

QImage QMDragHelperCardWidget::render(double scale, double sinceBob) const {
    // The pixel size is the logical size × scale. The device pixel ratio lets `paint` keep using
    // logical coordinates, so scale 2 gives an image twice as wide and high.
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p, sinceBob);
    p.end();
    return image;
}

platform::MouseEvent QMDragHelperCardWidget::toEvent(platform::AppEventType type, QPointF at) const {
    platform::MouseEvent e;
    e.type = type;
    // Flips y into the y-up window coordinates that the drag source's frame uses.
    e.locationInWindow = {at.x(), height - at.y()};
    return e;
}

void QMDragHelperCardWidget::mousePressEvent(QMouseEvent* e) {
    // The back disc takes precedence, and its clicks never reach the drag source.
    if (backDisc().contains(e->position())) {
        if (card_.onBack) card_.onBack();
        return;
    }
    if (!tile().contains(e->position())) return;
    // Any button other than the right one is reported as a left mouse down.
    const auto type = e->button() == Qt::RightButton ? platform::AppEventType::rightMouseDown
                                                     : platform::AppEventType::leftMouseDown;
    dragSource_->receive(toEvent(type, e->position()));
}

void QMDragHelperCardWidget::mouseMoveEvent(QMouseEvent* e) {
    const bool over = tile().contains(e->position());
    if (over != card_.hovering) {
        card_.hovering = over;
        update();
    }
    // Drag events are forwarded whenever the left button is held, even outside the tile, so a drag
    // that leaves the tile keeps reaching the source.
    if (e->buttons() & Qt::LeftButton) dragSource_->receive(toEvent(platform::AppEventType::leftMouseDragged, e->position()));
}

void QMDragHelperCardWidget::mouseReleaseEvent(QMouseEvent* e) {
    // Every release is forwarded, even away from the tile or without a matching press on it.
    dragSource_->receive(toEvent(platform::AppEventType::leftMouseUp, e->position()));
}

void QMDragHelperCardWidget::leaveEvent(QEvent*) {
    // Leaving the widget clears hover, even if no move event reported the pointer leaving the
    // tile.
    card_.hovering = false;
    update();
}

}  // namespace murmelo
