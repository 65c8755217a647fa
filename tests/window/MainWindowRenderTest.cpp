// The render check's blank and cut-off judgements on small synthetic frames: each colour-count
// threshold, colours equal at two decimals, sampling steps that skip pixels, and tiny frames.
#include "window/MainWindowRender.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace murmelo::test {
namespace {

using MainWindowRender::isCutOff;
using MainWindowRender::isEffectivelyBlank;

// An ARGB32 image of one colour, so every sampled pixel starts equal to the ground.
QImage filled(int w, int h, QColor ground = QColor(240, 240, 240)) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(ground);
    return img;
}

// `n` distinct colours put at sampled pixels (x = 0, one step apart) in the top row.
QImage withColours(int w, int h, int n, int step) {
    // Pixel 0 keeps the ground and pixels step, 2·step, … get new hues, so n counts the ground as
    // one of the n colours.
    QImage img = filled(w, h);
    for (int i = 1; i < n; ++i) img.setPixelColor(i * step, 0, QColor::fromHsv(i * 40, 200, 200));
    return img;
}

TEST(RenderJudgement, BlankMeansFewerThanFourDistinctSampledColours) {
    struct Case {
        std::string name;
        QImage frame;
        bool blank;
    };
    // 127 and 128 of 255 both print as 0.50: four different pixels, one colour.
    QImage nearlySame = filled(10, 10, QColor(127, 127, 127));
    nearlySame.setPixelColor(1, 0, QColor(128, 127, 127));
    nearlySame.setPixelColor(2, 0, QColor(127, 128, 127));
    nearlySame.setPixelColor(3, 0, QColor(128, 128, 128));
    // Only alpha differs among these pixels, and the judgement ignores alpha, so they count as one
    // colour.
    QImage alphaOnly = filled(10, 10);
    for (int i = 1; i < 5; ++i) alphaOnly.setPixelColor(i, 0, QColor(240, 240, 240, 40 * i));
    // The new colours sit at x = 10i + 5 on row 5, between sampled columns, so they are never
    // read.
    QImage offGrid = filled(400, 400);  // step 10: pixels between samples are never read
    for (int i = 1; i < 6; ++i) offGrid.setPixelColor(i * 10 + 5, 5, QColor::fromHsv(i * 50, 255, 255));
    const std::vector<Case> cases = {
        {"one colour", filled(100, 100), true},
        {"three colours", withColours(10, 10, 3, 1), true},
        {"four colours", withColours(10, 10, 4, 1), false},
        {"four colours on the sampled grid of a large frame", withColours(800, 600, 4, 20), false},
        {"colours between the samples", offGrid, true},
        {"equal at two decimals", nearlySame, true},
        {"differing only in alpha", alphaOnly, true},
        {"zero width", QImage(0, 10, QImage::Format_ARGB32), true},
        {"zero height", QImage(10, 0, QImage::Format_ARGB32), true},
        {"one pixel", filled(1, 1), true},
        {"a null image", QImage(), true},
    };
    for (const auto& c : cases) EXPECT_EQ(isEffectivelyBlank(c.frame), c.blank) << c.name;
}

QImage bottomStrip(int w, int h, int colours, int row) {
    QImage img = filled(w, h);
    // Mirrors a sampling step of one pixel on narrow frames and a sixtieth of the width otherwise:
    // 200 wide gives 3. The coloured pixels therefore land on sampled columns.
    const int step = w < 60 ? 1 : w / 60;
    for (int i = 1; i < colours; ++i) img.setPixelColor(i * step, row, QColor::fromHsv(i * 60, 220, 200));
    return img;
}

TEST(RenderJudgement, CutOffMeansMoreThanTwoColoursInTheSampledBottomRows) {
    struct Case {
        std::string name;
        QImage frame;
        bool cut;
    };
    // 76 and 77 of 255 both print as 0.30.
    QImage nearly = filled(100, 100, QColor(76, 76, 76));
    nearly.setPixelColor(0, 98, QColor(77, 76, 76));
    nearly.setPixelColor(1, 98, QColor(76, 77, 76));
    nearly.setPixelColor(2, 98, QColor(77, 77, 77));
    // Red covers rows 0 to 88 and a rainbow sits on row 80, while the last ten rows stay ground.
    QImage contentAbove = filled(100, 100);  // lots of colour, but above the last ten rows
    QPainter(&contentAbove).fillRect(0, 0, 100, 89, Qt::red);
    for (int x = 0; x < 100; ++x) contentAbove.setPixelColor(x, 80, QColor::fromHsv(x * 3, 255, 255));
    // Sampled bottom rows are h-2, h-4 and so on up to h-10. Rows h-1 and h-3 are skipped. Heights
    // under 25 and widths under 9 are never judged cut off.
    const std::vector<Case> cases = {
        {"only the background", filled(200, 5600), false},
        {"background and one more", bottomStrip(200, 5600, 2, 5600 - 2), false},
        {"three colours", bottomStrip(200, 5600, 3, 5600 - 2), true},
        {"three colours in the tenth row from the bottom", bottomStrip(200, 5600, 3, 5600 - 10), true},
        {"three colours in an unsampled odd row", bottomStrip(200, 5600, 3, 5600 - 3), false},
        {"three colours in the last row (never sampled)", bottomStrip(200, 5600, 3, 5600 - 1), false},
        {"content above the strip", contentAbove, false},
        {"equal at two decimals", nearly, false},
        {"too low to judge", bottomStrip(100, 24, 5, 22), false},
        {"just high enough", bottomStrip(100, 25, 5, 23), true},
        {"too narrow to judge", bottomStrip(8, 100, 5, 98), false},
        {"just wide enough", bottomStrip(9, 100, 5, 98), true},
        {"zero width", QImage(0, 100, QImage::Format_ARGB32), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isCutOff(c.frame), c.cut) << c.name;
}

}  // namespace
}  // namespace murmelo::test
