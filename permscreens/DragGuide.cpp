/*
 * Draws a guide for adding the app in System Settings: two instruction lines, then a row holding
 * the brand mark as a draggable tile with its caption, an arrow and a dashed drop zone. Pressing
 * on the tile and moving past the system drag distance starts a QDrag whose data carries the app
 * bundle's file URL. Hovering over the tile eases its scale and shadow: setHovering records the
 * current scale and time, tileScale blends toward the target over hoverEase seconds, and
 * paintEvent keeps asking for frames until the blend settles. Layout is recomputed from font
 * metrics on each query.
 */
#include "permscreens/DragGuide.h"

#include "permscreens/QMChecklistInk.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MacFiles.h"
#include "platform/RunLoop.h"
#include "platform/Symbols.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace murmelo {

namespace Ink = QMChecklistInk;

namespace {
QFont lineOneFont() { return Ink::font(12, QFont::Medium); }
QFont smallFont() { return Ink::font(11); }
QFont captionFont() { return Ink::font(10, QFont::Medium); }
// Spacing in points: below the text lines, between tile and caption, and on each side of the
// arrow, plus the arrow's side.
constexpr double instructionsGap = 8, columnGap = 6, rowGap = 14, arrowSide = 13;
}  // namespace

DragGuide::DragGuide(QMResolvedBrand brand, std::string appName, QWidget* parent)
    : QWidget(parent), brand_(std::move(brand)), appName_(std::move(appName)) {
    setMouseTracking(true);
    setAcceptDrops(false);
    // The minimum height is both text lines with a 2-point gap, the gap below them, then the
    // taller of the tile-plus-caption column and the drop zone, rounded up.
    const double lines = QFontMetricsF(lineOneFont()).height() + 2 + QFontMetricsF(smallFont()).height();
    const double tileColumn = tileSide + columnGap + QFontMetricsF(captionFont()).height();
    setMinimumHeight(int(std::ceil(lines + instructionsGap + std::max(tileColumn, dropZoneHeight))));
    resize(440, minimumHeight());
}

std::string DragGuide::firstLine() const { return "Click + in that list and choose " + appName_ + ", then switch it on:"; }
std::string DragGuide::secondLine() { return "Or drag it in. Either way pick the app itself, not anything inside it."; }
std::string DragGuide::tooltip() const { return "Drag " + appName_ + " into the list in System Settings"; }

void DragGuide::setHovering(bool on) {
    if (on == hovering_) return;
    // Taking the current scale before flipping the flag lets an interrupted ease restart from
    // where it is, not from 1 or hoverScale.
    fromScale_ = tileScale();
    hovering_ = on;
    changedAt_ = platform::Clock::monotonic();
    update();
}

double DragGuide::tileScale() const {
    const double target = hovering_ && !platform::AccessibilityDisplay::shouldReduceMotion() ? hoverScale : 1.0;
    // t runs from 0 to 1 over hoverEase seconds after the last hover change.
    const double t = std::clamp((platform::Clock::monotonic() - changedAt_) / hoverEase, 0.0, 1.0);
    // Cubic ease-out: at t = 0.5 the blend is already 1 - 0.125 = 0.875 of the way.
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);  // ease-out
    // Under reduce motion both ends are 1, so the scale stays 1 whatever the hover state.
    const double from = platform::AccessibilityDisplay::shouldReduceMotion() ? 1.0 : fromScale_;
    return from + (target - from) * eased;
}

DragGuide::Shadow DragGuide::shadow() const { return hovering_ ? Shadow{9, 0.2, 3} : Shadow{5, 0.1, 3}; }

QMimeData* DragGuide::payload() {
    auto* data = new QMimeData();
    const std::string bundle = platform::Bundle::bundlePath();
    // With no bundle path, or none that exists, the drag carries empty data rather than failing.
    if (bundle.empty()) return data;
    const std::string onDisk = platform::MacFiles::onDisk(bundle);
    if (!platform::MacFiles::exists(bundle)) return data;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(onDisk))});
    return data;
}

QRectF DragGuide::tileRect() const {
    const double top = QFontMetricsF(lineOneFont()).height() + 2 + QFontMetricsF(smallFont()).height() + instructionsGap;
    const double tileColumn = tileSide + columnGap + QFontMetricsF(captionFont()).height();
    const double rowH = std::max(tileColumn, dropZoneHeight);
    const double columnW = std::max(tileSide, QFontMetricsF(captionFont()).horizontalAdvance(tileCaption));
    // The tile is centred horizontally in a column as wide as the larger of the tile and its
    // caption, and vertically in a row of height rowH.
    return QRectF((columnW - tileSide) / 2, top + (rowH - tileColumn) / 2, tileSide, tileSide);
}

QRectF DragGuide::dropZoneRect() const {
    const double top = QFontMetricsF(lineOneFont()).height() + 2 + QFontMetricsF(smallFont()).height() + instructionsGap;
    const double tileColumn = tileSide + columnGap + QFontMetricsF(captionFont()).height();
    const double rowH = std::max(tileColumn, dropZoneHeight);
    const double columnW = std::max(tileSide, QFontMetricsF(captionFont()).horizontalAdvance(tileCaption));
    // The zone starts after the tile column, a gap, the arrow and another gap, takes the rest of
    // the width, and never goes below zero width.
    const double x = columnW + rowGap + arrowSide + rowGap;
    return QRectF(x, top + (rowH - dropZoneHeight) / 2, std::max(0.0, width() - x), dropZoneHeight);
}

void DragGuide::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF one(lineOneFont()), small(smallFont()), caption(captionFont());
    p.setFont(lineOneFont());
    p.setPen(Ink::colour(brand_.ink));
    p.drawText(QRectF(0, 0, width(), one.height()), Qt::AlignLeft | Qt::AlignVCenter,
               one.elidedText(QString::fromStdString(firstLine()), Qt::ElideRight, width()));
    p.setFont(smallFont());
    p.setPen(Ink::colour(brand_.inkMuted));
    p.drawText(QRectF(0, one.height() + 2, width(), small.height()), Qt::AlignLeft | Qt::AlignVCenter,
               small.elidedText(QString::fromStdString(secondLine()), Qt::ElideRight, width()));

    // The tile: shadow, then the mark, scaled about its centre.
    const QRectF tile = tileRect();
    const double scale = tileScale();
    const double target = hovering_ && !platform::AccessibilityDisplay::shouldReduceMotion() ? hoverScale : 1.0;
    // While the scale is still off its target, another repaint is asked for about 1/60 s later.
    // The QPointer drops that repaint if the widget is gone by then.
    if (std::abs(scale - target) > 1e-6) {
        // The next frame of the ease.
        QPointer<DragGuide> self(this);
        platform::RunLoop::main().postAfter(1.0 / 60, [self] {
            if (self) self->update();
        });
    }
    p.save();
    // Translate, scale, translate back, so the tile scales about its centre and grows in place.
    p.translate(tile.center());
    p.scale(scale, scale);
    p.translate(-tile.center());
    const Shadow s = shadow();
    // Rings of rounded rectangles, each half a point larger on every side than the last and
    // shifted down by offsetY. Each ring gets opacity/radius, so where they all overlap the shadow
    // builds to about the full opacity.
    for (int i = int(s.radius); i > 0; --i) {
        QPainterPath halo;
        halo.addRoundedRect(tile.adjusted(-i * 0.5, -i * 0.5 + s.offsetY, i * 0.5, i * 0.5 + s.offsetY), 12, 12);
        p.fillPath(halo, QColor::fromRgbF(0, 0, 0, float(s.opacity / s.radius)));
    }
    Ink::drawMark(p, brand_.mark, tile);
    p.restore();
    p.setFont(captionFont());
    p.setPen(Ink::colour(brand_.inkMuted));
    const double columnW = std::max(tileSide, caption.horizontalAdvance(tileCaption));
    p.drawText(QRectF(0, tile.bottom() + columnGap, columnW, caption.height()), Qt::AlignCenter, tileCaption);

    const QRectF zone = dropZoneRect();
    const QRectF arrow(columnW + rowGap, zone.center().y() - arrowSide / 2, arrowSide, arrowSide);
    platform::Symbols::draw(p, "arrow.right", arrow, arrowSide, Ink::colour(brand_.accentText, 0.75), true);
    QMChecklistInk::strokeDashed(p, zone, 9, 1, 4, 4, Ink::colour(brand_.inkMuted, 0.45));
    p.setFont(smallFont());
    p.setPen(Ink::colour(brand_.inkMuted));
    p.drawText(zone, Qt::AlignCenter, dropZoneLabel);
}

void DragGuide::leaveEvent(QEvent*) { setHovering(false); }

void DragGuide::mousePressEvent(QMouseEvent* e) {
    // A drag can start only from a press that landed on the tile.
    pressed_ = tileRect().contains(e->position());
    pressAt_ = e->position();
}

void DragGuide::mouseMoveEvent(QMouseEvent* e) {
    setHovering(tileRect().contains(e->position()));
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
    // Below the system drag distance the move only updates hover.
    if ((e->position() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared first so one press starts one drag; exec runs until the drag is dropped or
    // cancelled.
    pressed_ = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(payload());
    drag->exec(Qt::CopyAction | Qt::LinkAction);
}

bool DragGuide::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The tooltip shows only over the tile; elsewhere any open one is hidden. The event is
        // consumed either way.
        if (tileRect().contains(help->pos())) QToolTip::showText(help->globalPos(), QString::fromStdString(tooltip()), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

}  // namespace murmelo
