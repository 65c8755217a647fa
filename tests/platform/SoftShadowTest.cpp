// The soft shadow: what it casts follows the layer's coverage, spreads like a Gaussian of half the
// radius, keeps its mass, and lands where the offset says at the layer's own resolution.
#include "platform/SoftShadow.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A 40 × 40 point canvas at two pixels per point, with a 10 × 10 point layer drawn at (15, 15).
struct Cast {
    QImage canvas{80, 80, QImage::Format_ARGB32_Premultiplied};
    Cast(double coverage, double radius, QPointF offset) {
        canvas.setDevicePixelRatio(2);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        QImage layer = platform::SoftShadow::layerFor(p, QSizeF(10, 10));
        layer.fill(QColor::fromRgbF(0, 0, 1, float(coverage)));
        platform::SoftShadow::castBy(p, layer, QPointF(15, 15), QColor(0, 0, 0, 255), radius, offset);
    }
    int alpha(int x, int y) const { return qAlpha(canvas.pixel(x, y)); }
    long mass() const {
        long sum = 0;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) sum += alpha(x, y);
        return sum;
    }
};

TEST(SoftShadow, LayersAreMadeAtThePaintersResolution) {
    QImage canvas(80, 80, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    QPainter p(&canvas);
    const QImage plain = platform::SoftShadow::layerFor(p, QSizeF(10.5, 3));
    EXPECT_EQ(plain.width(), 21);
    EXPECT_EQ(plain.height(), 6);
    EXPECT_DOUBLE_EQ(plain.devicePixelRatio(), 2);
    p.scale(1.5, 1.5);
    EXPECT_EQ(platform::SoftShadow::layerFor(p, QSizeF(10, 10)).width(), 30);
}

TEST(SoftShadow, TheShadowIsBlurredKeepsItsMassAndFollowsCoverage) {
    const Cast full(1.0, 5, {0, 0});
    // Square of 20 × 20 pixels at full strength: the blur moves alpha around but keeps its sum.
    EXPECT_NEAR(double(full.mass()), 400.0 * 255, 400.0 * 255 * 0.04);
    // Soft: the centre is below full strength, the edge about half, and it fades outwards.
    EXPECT_LT(full.alpha(40, 40), 255);
    EXPECT_GT(full.alpha(40, 40), 150);
    EXPECT_NEAR(full.alpha(30, 40), 128, 30);
    EXPECT_GT(full.alpha(27, 40), full.alpha(24, 40));
    EXPECT_GT(full.alpha(24, 40), 0);
    EXPECT_EQ(full.alpha(5, 40), 0);
    // Symmetric about the square's centre.
    EXPECT_NEAR(full.alpha(30, 40), full.alpha(49, 40), 2);
    EXPECT_NEAR(full.alpha(40, 30), full.alpha(40, 49), 2);
    // A layer at a tenth coverage casts a tenth of the shadow.
    const Cast faint(0.1, 5, {0, 0});
    EXPECT_NEAR(double(faint.mass()), full.mass() / 10.0, full.mass() * 0.02);
}

TEST(SoftShadow, TheOffsetMovesTheShadowInPoints) {
    const Cast moved(1.0, 5, {0, 4});
    const Cast still(1.0, 5, {0, 0});
    // 4 points down is 8 pixels down at this resolution.
    for (int y = 20; y < 60; ++y) EXPECT_EQ(moved.alpha(40, y + 8), still.alpha(40, y)) << y;
}

TEST(SoftShadow, BlurringAlphaLeavesColourAndAnEmptyRadiusAlone) {
    QImage image(9, 1, QImage::Format_ARGB32);
    image.fill(QColor(200, 10, 20, 0));
    image.setPixel(4, 0, qRgba(200, 10, 20, 255));
    QImage same = image;
    platform::SoftShadow::blurAlpha(same, 0);
    EXPECT_EQ(same, image);
    platform::SoftShadow::blurAlpha(image, 1);
    EXPECT_GT(qAlpha(image.pixel(2, 0)), 0);
    EXPECT_EQ(qRed(image.pixel(2, 0)), 200);
    EXPECT_EQ(qAlpha(image.pixel(3, 0)), qAlpha(image.pixel(5, 0)));
}

}  // namespace
