/*
 * Paints the pill's ground: paint() lays the rounded body with its vertical gradient, a faint
 * inner sheen and an edge line, and draw() blits a cached image of that painting whenever the
 * device transform maps it onto whole pixels. The cache is rebuilt only when the size, radius,
 * scale or any of the four colours change, and renders_ counts those rebuilds.
 */
#include "display/PillGround.h"

#include "display/PillInk.h"
#include "display/ViewInk.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace murmelo {

void PillGround::paint(QPainter& p, double W, double H, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(0, H);
    p.scale(1, -1);  // y grows upward from here on
    // Inset by half a unit so the 1-wide strokes sit on the pixel rows just inside the pill rather
    // than half outside it.
    const QRectF r(0.5, 0.5, W - 1, H - 1);
    QPainterPath ground;
    ground.addRoundedRect(r, radius, radius);
    const auto [top, bottom] = PillInk::stops();
    // With y flipped, stop 0 lands on the visual top edge, so the top colour shows at the top.
    QLinearGradient fill(0, r.bottom(), 0, r.top());  // y up: r.bottom() is the top edge
    fill.setColorAt(0, ViewInk::toQ(top));
    fill.setColorAt(1, ViewInk::toQ(bottom));
    p.fillPath(ground, fill);
    p.save();
    p.setClipPath(ground);
    QPainterPath sheen;
    // The body shifted one unit down and clipped to the body, so only its upper stroke survives as
    // a thin light line just inside the top edge.
    sheen.addRoundedRect(r.translated(0, -1), radius, radius);
    p.strokePath(sheen, QPen(ViewInk::toQ(PillInk::sheen()), 1));
    p.restore();
    p.strokePath(ground, QPen(ViewInk::toQ(PillInk::edge()), 1));
    p.restore();
}

void PillGround::draw(QPainter& p, double W, double H, double radius) {
    const QTransform t = p.deviceTransform();
    const double s = t.m11();
    // The cache is only exact for a uniform positive scale with integer offsets and a whole-pixel
    // scaled size: 102 x 30 at scale 2 gives a 204 x 60 image, while a width of 101.5 at scale 1
    // falls back to painting the paths.
    const bool plain = t.type() <= QTransform::TxScale && s > 0 && s == t.m22() && t.dx() == std::round(t.dx()) &&
                       t.dy() == std::round(t.dy()) && std::round(W * s) == W * s && std::round(H * s) == H * s;
    if (!plain || W < 1 || H < 1) {
        paint(p, W, H, radius);
        return;
    }
    const auto [top, bottom] = PillInk::stops();
    // The colours are part of the key, so a refreshed pill colour repaints the cache even when the
    // size is unchanged.
    const std::array<unsigned, 4> inks{ViewInk::toQ(top).rgba(), ViewInk::toQ(bottom).rgba(),
                                       ViewInk::toQ(PillInk::sheen()).rgba(), ViewInk::toQ(PillInk::edge()).rgba()};
    const std::array<double, 4> key{W, H, radius, s};
    if (cache_.isNull() || key != key_ || inks != inks_) {
        cache_ = QImage(int(W * s), int(H * s), QImage::Format_ARGB32_Premultiplied);
        // With this ratio the image covers exactly W x H logical units when drawn at the origin.
        cache_.setDevicePixelRatio(s);
        cache_.fill(Qt::transparent);
        QPainter c(&cache_);
        paint(c, W, H, radius);
        key_ = key;
        inks_ = inks;
        ++renders_;
    }
    p.drawImage(QPointF(0, 0), cache_);
}

}  // namespace murmelo
