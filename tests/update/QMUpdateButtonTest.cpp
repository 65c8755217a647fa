// The update's filled button keeps its white label legible whatever fill the host gives it, and the
// secondary ink of the card and toast follows the appearance.
#include "update/QMUpdateInk.h"
#include "update/QMUpdatePrimaryButton.h"
#include "update/QMUpdatePrimaryButtonStyle.h"

#include "core/Brand.h"
#include "platform/System.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

using platform::Color;
using Style = QMUpdatePrimaryButtonStyle;

// Measures white text against the light-appearance sRGB value of a colour (`srgb(false)`); it
// dereferences the optional, so it is only called on colours that resolve to sRGB.
double whiteOn(const Color& c) { return Style::whiteContrast(*c.srgb(false)); }

// A fill that already gives white a contrast of at least 4.6 passes through `legible` untouched
// after one measurement, with no darkening. The three fills are a deep blue, the brand accent and
// black.
TEST(UpdateButton, AFillDarkEnoughAlreadyComesBackUnchanged) {
    const auto brand = Brand::accent(false);
    for (const Color& fill : {Color::sRGB(0.0, 0.2, 0.6), Color::sRGB(brand.r, brand.g, brand.b), Color::white(0)}) {
        // This guard keeps the case honest: if one of these fills ever fell below the threshold,
        // the test would stop here instead of reporting a misleading "changed" result.
        ASSERT_GE(whiteOn(fill), 4.6);
        int evaluations = 0;
        EXPECT_EQ(Style::legible(fill, &evaluations), fill);
        EXPECT_EQ(evaluations, 1);
    }
}

// White is darkened by multiplying every channel by 0.96 per step. The counter includes the first
// measurement of the untouched fill, so steps = evaluations − 1 and each channel equals
// 0.96^steps. The last assertion proves the loop stops at the first passing grey and not later.
TEST(UpdateButton, WhiteBecomesTheFirstGreyThatCarriesWhiteText) {
    int evaluations = 0;
    const Color grey = Style::legible(Color::white(1), &evaluations);
    const int steps = evaluations - 1;
    const auto c = *grey.srgb(false);
    EXPECT_NEAR(c.r, std::pow(0.96, steps), 1e-9);
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_GE(whiteOn(grey), 4.6);
    // This is the grey one step earlier, 0.96^(steps−1). It must still fail 4.6, or `legible`
    // would have overshot.
    const double previous = std::pow(0.96, steps - 1);
    EXPECT_LT(Style::whiteContrast({previous, previous, previous, 1}), 4.6) << "one step fewer is not enough";
}

// Every channel is scaled by the same factor. Red and green therefore stay equal and blue stays at
// zero, so yellow ends as an olive with red and green between 0.3 and 0.6.
TEST(UpdateButton, PureYellowTurnsOlive) {
    const Color olive = Style::legible(Color::sRGB(1, 1, 0));
    const auto c = *olive.srgb(false);
    EXPECT_GE(whiteOn(olive), 4.6);
    EXPECT_NEAR(c.r, c.g, 1e-12) << "red and green darken alike";
    EXPECT_EQ(c.b, 0);
    EXPECT_LT(c.r, 0.6);
    EXPECT_GT(c.r, 0.3);
}

// Each awkward input ends after at most 41 measurements. `unchanged` records which inputs come
// back identical: only black, which already passes, and the pattern, which is never measured.
TEST(UpdateButton, EveryFillEndsWithinFortyOneMeasurements) {
    struct Row {
        const char* name;
        Color fill;
        bool unchanged;
    };
    const Row rows[] = {
        {"white", Color::white(1), false},
        {"black", Color::white(0), true},
        {"yellow", Color::sRGB(1, 1, 0), false},
        {"transparent white", Color::white(1, 0), false},
        {"out of range", Color::sRGB(3, 2, -1), false},
        {"pattern", Color::pattern("checks"), true},
        {"two variants", Color::dynamic(Color::white(0.95), Color::white(0.95)), false},
    };
    for (const Row& r : rows) {
        // The counter starts at -1, so a `legible` that never wrote to it would be caught by the
        // checks below.
        int evaluations = -1;
        const Color out = Style::legible(r.fill, &evaluations);
        EXPECT_LE(evaluations, 41) << r.name;
        EXPECT_EQ(out == r.fill, r.unchanged) << r.name;
        // Only outputs that resolve to sRGB can be measured, so the contrast check is skipped for
        // the pattern.
        if (out.srgb(false)) {
            EXPECT_GE(whiteOn(out), 4.6) << r.name;
        }
    }
    // The pattern is never measured.
    int evaluations = -1;
    // The count of 0, not the starting -1, shows that `legible` resets the counter even when it
    // takes no measurement.
    Style::legible(Color::pattern("checks"), &evaluations);
    EXPECT_EQ(evaluations, 0);
}

// `look` returns the drawing parameters for a label. The capsule is `legible(fill)`, not the raw
// fill. Pressing changes only the capsule opacity, from 1.0 to 0.8.
TEST(UpdateButton, TheLookIsWhiteSemiboldOnTheLegibleCapsuleLighterWhilePressed) {
    const Style style{Color::white(1)};
    const auto released = style.look("Update Now", false);
    const auto pressed = style.look("Update Now", true);
    EXPECT_EQ(released.label, "Update Now");
    EXPECT_EQ(released.fontSize, 13);
    EXPECT_TRUE(released.semibold);
    EXPECT_EQ(released.text, Color::white(1));
    EXPECT_EQ(released.paddingX, 18);
    EXPECT_EQ(released.paddingY, 7);
    EXPECT_EQ(released.capsule, Style::legible(Color::white(1)));
    EXPECT_EQ(released.capsuleOpacity, 1.0);
    EXPECT_EQ(pressed.capsuleOpacity, 0.8);
    EXPECT_EQ(pressed.capsule, released.capsule);
}

// The sample point is one sixteenth of the width in, on the vertical centre.
QColor pixelAtCentreLeft(const QImage& image) {
    // Inside the capsule, left of the label: the fill alone.
    return image.pixelColor(int(image.width() * 0.5 / 8), image.height() / 2);
}

// A light gold fill (1, 0.8, 0.1) has to be darkened. Each render is saved as PNG and read back,
// so the check covers what lands on disk at a device pixel ratio of 2, in both appearances.
TEST(UpdateButton, RendersShowTheLegibleFillAndALighterPressedButton) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Style style{Color::sRGB(1, 0.8, 0.1)};
    // The expected colour is the legible fill in light appearance, and it is compared against both
    // the light and the dark render.
    const auto fill = *Style::legible(style.fill).srgb(false);
    for (bool dark : {false, true}) {
        const QImage released = QMUpdatePrimaryButton::render(style, "Update Now", false, dark);
        const QImage pressed = QMUpdatePrimaryButton::render(style, "Update Now", true, dark);
        EXPECT_GT(released.width(), 0);
        EXPECT_NEAR(released.devicePixelRatio(), 2.0, 1e-9);
        for (const auto& [name, image] : {std::pair{"released", released}, std::pair{"pressed", pressed}}) {
            const QString path = dir.filePath(QString("button-%1-%2@2x.png").arg(name).arg(dark ? "dark" : "light"));
            ASSERT_TRUE(image.save(path));
        }
        const QImage back = QImage(dir.filePath(QString("button-released-%1@2x.png").arg(dark ? "dark" : "light")));
        const QColor seen = pixelAtCentreLeft(back);
        // The tolerance of one 8-bit step allows for quantising the channels when the PNG is
        // written.
        EXPECT_NEAR(seen.redF(), fill.r, 1.0 / 255 + 1e-6);
        EXPECT_NEAR(seen.greenF(), fill.g, 1.0 / 255 + 1e-6);
        EXPECT_NEAR(seen.blueF(), fill.b, 1.0 / 255 + 1e-6);
        // Full alpha at the sample shows the released capsule is opaque there, not blended with a
        // transparent background.
        EXPECT_EQ(seen.alpha(), 255);
        // On a white background the pressed capsule (0.8 opacity) shows lighter.
        auto onWhite = [](const QImage& image) {
            // The render is composited over white. The pressed capsule at 0.8 opacity lets white
            // through, so it must be lighter by more than 0.02.
            QImage flat(image.size(), QImage::Format_ARGB32);
            flat.setDevicePixelRatio(image.devicePixelRatio());
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, image);
            p.end();
            return pixelAtCentreLeft(flat);
        };
        EXPECT_GT(onWhite(pressed).lightnessF(), onWhite(released).lightnessF() + 0.02);
    }
}

// The button must be wider than tall, so that its top-left corner falls outside the capsule's
// rounded end. A click there is ignored, and a click in the centre counts once.
TEST(UpdateButton, TheCapsuleIsTheHitArea) {
    QMUpdatePrimaryButton button(Style{Color::sRGB(0.1, 0.3, 0.8)}, "Update Now");
    const QSize size = button.size();
    ASSERT_GT(size.width(), size.height());
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    auto clickAt = [&button](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), button.mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), button.mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &release);
    };
    clickAt({0, 0});  // the corner outside the capsule's round end
    EXPECT_EQ(clicks, 0);
    clickAt({size.width() / 2, size.height() / 2});
    EXPECT_EQ(clicks, 1);
    // Pressed and released many times, the fill stays the same legible colour.
    for (int i = 0; i < 50; ++i) {
        button.setDown(true);
        EXPECT_EQ(button.look().capsuleOpacity, 0.8);
        button.setDown(false);
    }
    EXPECT_EQ(button.look().capsuleOpacity, 1.0);
    EXPECT_EQ(button.look().capsule, Style::legible(Color::sRGB(0.1, 0.3, 0.8)));
}

// `secondary` hands back the same object on every call. The dark variant is white at 0.68 alpha
// and the light variant black at 0.66 alpha.
TEST(UpdateInk, SecondaryIsWhiteInDarkAndBlackInLightMadeOnce) {
    const Color& ink = QMUpdateInk::secondary();
    EXPECT_EQ(&ink, &QMUpdateInk::secondary());
    EXPECT_EQ(ink.srgb(true), (platform::SRGB{1, 1, 1, 0.68}));
    EXPECT_EQ(ink.srgb(false), (platform::SRGB{0, 0, 0, 0.66}));
    // Resolved whenever drawn: an appearance switch changes what the same colour gives.
    platform::System::setDarkAppearance(true);
    EXPECT_EQ(ink.usingSRGB(), Color::white(1, 0.68));
    platform::System::setDarkAppearance(false);
    EXPECT_EQ(ink.usingSRGB(), Color::white(0, 0.66));
}

}  // namespace
}  // namespace murmelo
