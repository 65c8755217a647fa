/*
 * Builds and draws the notice card. The constructor measures the bold title and the wrapped detail
 * and derives the header, detail and action rectangles and the fitting size from them. It then
 * creates two NoticeButton children, a close button that runs dismiss and an action button that
 * runs run, each drawn by the lambda it was given. paintEvent fills the card and draws the mark,
 * the title cut to fit beside the close button, and the detail in the rectangle measured for it.
 */
#include "typing/OrbNoticeView.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "core/Brand.h"
#include "display/ViewInk.h"
#include "platform/Symbols.h"

namespace murmelo {

namespace {

// One helper builds the font for both measuring and painting, so the measured detail height
// matches what paintEvent draws.
QFont systemFont(double points, bool semibold) {
    QFont f;
    f.setPointSizeF(points);
    f.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return f;
}

// A plain button whose whole box takes the click: press inside, release inside.
class NoticeButton : public QWidget {
public:
    // paint receives the button's whole rect on each repaint; action runs on a completed left
    // click.
    NoticeButton(std::function<void(QPainter&, const QRectF&)> paint, std::function<void()> action, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)), action_(std::move(action)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Only a left press arms the button; a release elsewhere disarms it.
        pressed_ = e->button() == Qt::LeftButton;
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool inside = rect().contains(e->position().toPoint());
        const bool fire = pressed_ && inside && e->button() == Qt::LeftButton;
        pressed_ = false;
        // The action may close the card that holds this button: copy it first.
        if (fire) {
            const auto action = action_;
            if (action) action();
        }
    }

private:
    std::function<void(QPainter&, const QRectF&)> paint_;
    std::function<void()> action_;
    bool pressed_ = false;
};

}  // namespace

OrbNoticeView::OrbNoticeView(std::string title, std::string detail, std::string action, std::function<void()> run,
                             std::function<void()> dismiss, bool dark)
    : title_(std::move(title)), detail_(std::move(detail)), action_(std::move(action)), dark_(dark) {
    setAttribute(Qt::WA_TranslucentBackground);
    const double inner = width - 2 * inset;
    const QFontMetricsF titleMetrics(systemFont(13, true));
    // The header is at least as tall as the 20-point close button, taller only if the title font
    // needs it.
    const double header = std::max(closeSide, std::ceil(titleMetrics.height()));
    const QFontMetricsF detailMetrics(systemFont(12, false));
    // A 1e6-point-tall box leaves the height unbounded, so the result is the full height of the
    // detail wrapped at 276 points (300 − 2 × 12).
    const QRectF wrapped = detailMetrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap | Qt::AlignLeft,
                                                      QString::fromStdString(detail_));
    const double detailHeight = std::ceil(wrapped.height());
    headerRect_ = QRectF(inset, inset, inner, header);
    detailRect_ = QRectF(inset, inset + header + spacing, inner, detailHeight);
    const double actionTop = detailRect_.bottom() + spacing;
    // For example, a 20-point header and a 30-point detail put the detail at 12 + 20 + 8 = 40, the
    // action at 40 + 30 + 8 = 78, and make the card 78 + 28 + 12 = 118 points tall.
    size_ = QSizeF(width, actionTop + actionHeight + inset);
    resize(static_cast<int>(size_.width()), static_cast<int>(std::ceil(size_.height())));

    // The palette flag is copied into the lambdas, which the child buttons call on their own
    // repaints.
    const bool d = dark_;
    close_ = new NoticeButton(
        [d](QPainter& p, const QRectF& box) {
            const QRectF mark(box.center().x() - 5, box.center().y() - 5, 10, 10);
            platform::Symbols::draw(p, "xmark", mark, 10, ViewInk::toQ(Brand::inkMuted(d)), true);
        },
        std::move(dismiss), this);
    // The close button's right edge meets the header's right edge, and it is centred on the
    // header's height.
    close_->setGeometry(static_cast<int>(headerRect_.right() - closeSide),
                        static_cast<int>(headerRect_.center().y() - closeSide / 2), static_cast<int>(closeSide),
                        static_cast<int>(closeSide));
    close_->setAccessibleName("Close");

    const QFont actionFont = systemFont(13, true);
    // Label advance plus 14 points of padding per side; when setting the geometry it is limited to
    // the inner width so a long label stays within the card.
    const double actionWidth = std::ceil(QFontMetricsF(actionFont).horizontalAdvance(QString::fromStdString(action_))) + 28;
    const QString label = QString::fromStdString(action_);
    actionButton_ = new NoticeButton(
        [d, label, actionFont](QPainter& p, const QRectF& box) {
            QPainterPath path;
            path.addRoundedRect(box, 8, 8);
            p.fillPath(path, ViewInk::toQ(Brand::accent(d)));
            p.setFont(actionFont);
            p.setPen(ViewInk::toQ(Brand::onAccent(d)));
            p.drawText(box, Qt::AlignCenter, label);
        },
        std::move(run), this);
    actionButton_->setGeometry(static_cast<int>(inset), static_cast<int>(actionTop),
                               static_cast<int>(std::min(actionWidth, inner)), static_cast<int>(actionHeight));
    actionButton_->setAccessibleName(label);
    setAccessibleName(QString::fromStdString(title_));
    setAccessibleDescription(QString::fromStdString(detail_));
}

void OrbNoticeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, size_.width() - 1, size_.height() - 1), radius, radius);
    p.fillPath(card, ViewInk::toQ(Brand::ground(dark_)));
    p.setPen(QPen(ViewInk::toQ(Brand::line(dark_)), 1));
    p.drawPath(card);

    const QRectF mark(headerRect_.left(), headerRect_.center().y() - 7, 14, 14);
    platform::Symbols::draw(p, "waveform", mark, 12, ViewInk::toQ(Brand::accent(dark_)), true);
    const double titleLeft = mark.right() + 7;
    // The title box ends 4 points before the close button, and the title is elided with a trailing
    // ellipsis to fit it.
    const QRectF titleBox(titleLeft, headerRect_.top(), headerRect_.right() - closeSide - 4 - titleLeft,
                          headerRect_.height());
    p.setFont(systemFont(13, true));
    p.setPen(ViewInk::toQ(Brand::ink(dark_)));
    const QFontMetricsF tm(p.font());
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(QString::fromStdString(title_), Qt::ElideRight, titleBox.width()));
    p.setFont(systemFont(12, false));
    p.setPen(ViewInk::toQ(Brand::inkMuted(dark_)));
    // Same font, width and flags that measured detailRect_ in the constructor, so the text fills
    // exactly that box.
    p.drawText(detailRect_, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(detail_));
}

}  // namespace murmelo
