// The pill's ground drawn from its cache must be the very pixels the paths give, at every scale the
// cache takes, and a change of appearance must redraw it rather than show the old colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "display/PillGround.h"
#include "platform/QtApp.h"
#include "core/Prefs.h"
#include "display/PillInk.h"

using namespace murmelo;

namespace {
QImage draw(double W, double H, double radius, double scale, double dx, PillGround* cached) {
    QImage img(int(std::ceil(W * scale + dx)) + 2, int(std::ceil(H * scale)) + 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.translate(dx, 0);
    p.scale(scale, scale);
    if (cached) cached->draw(p, W, H, radius);
    else PillGround::paint(p, W, H, radius);
    return img;
}
}  // namespace

TEST(PillGround, CachedPixelsEqualTheDrawnOnes) {
    platform::QtApp::ensure(true);
    struct Case {
        double W, H, radius, scale, dx;
        bool fromCache;
    };
    const Case cases[] = {
        {120, 24, 12, 1, 0, true},   {120, 24, 12, 2, 0, true},  {64, 64, 16, 2, 3, true},
        {120, 24, 12, 1.5, 0, true}, {121, 25, 12, 1.5, 0, false},  // half pixels: drawn directly
        {120, 24, 12, 2, 0.5, false},                                // a fractional offset: drawn directly
    };
    for (const Case& c : cases) {
        PillGround g;
        const QImage first = draw(c.W, c.H, c.radius, c.scale, c.dx, &g);
        const QImage again = draw(c.W, c.H, c.radius, c.scale, c.dx, &g);
        EXPECT_EQ(g.renders(), c.fromCache ? 1u : 0u) << c.W << "x" << c.H << " at " << c.scale;
        const QImage direct = draw(c.W, c.H, c.radius, c.scale, c.dx, nullptr);
        EXPECT_EQ(first, direct) << c.W << "x" << c.H << " at " << c.scale << " +" << c.dx;
        EXPECT_EQ(again, direct);
    }
}

TEST(PillGround, AColourChangeRedrawsTheCache) {
    platform::QtApp::ensure(true);
    PillGround g;
    Prefs::setPillColor(PillColor::midnight);
    PillInk::refresh();
    const QImage before = draw(120, 24, 12, 2, 0, &g);
    Prefs::setPillColor(PillColor::graphite);
    PillInk::refresh();
    const QImage after = draw(120, 24, 12, 2, 0, &g);
    const QImage drawn = draw(120, 24, 12, 2, 0, nullptr);
    Prefs::setPillColor(PillColor::midnight);
    PillInk::refresh();
    EXPECT_EQ(g.renders(), 2u);
    EXPECT_EQ(after, drawn);
    EXPECT_NE(before, after) << "the ground's colours follow the pill colour setting";
}
