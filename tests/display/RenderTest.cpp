// Offscreen PNGs at 2x of the pill buttons, the icon button and the level meter, in light and dark,
// read back and checked by their pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>

#include "display/HUDIconButton.h"
#include "display/LevelMeter.h"
#include "display/PillButton.h"
#include "display/PillInk.h"
#include "display/ViewInk.h"
#include "platform/Paths.h"
#include "platform/Symbols.h"
#include "platform/System.h"

using namespace murmelo;

namespace {
constexpr double scale = 2;

QImage roundTrip(const QImage& image, const std::string& name) {
    const char* keep = std::getenv("MURMELO_KEEP_RENDERS");
    const std::string dir = keep && *keep ? std::string(keep) : platform::Paths::join(platform::Paths::home(), "renders");
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString(dir + "/hud-" + name + ".png");
    EXPECT_TRUE(image.save(path, "PNG"));
    QImage back(path);
    EXPECT_FALSE(back.isNull());
    EXPECT_EQ(back.width(), image.width());
    return back.convertToFormat(QImage::Format_ARGB32);
}

template <class Paint>
QImage render(int w, int h, const QColor& ground, Paint paint, const std::string& name) {
    QImage img(int(w * scale), int(h * scale), QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    QPainter p(&img);
    p.scale(scale, scale);
    paint(p);
    p.end();
    return roundTrip(img, name);
}

// Pixels along row y that differ from the ground by more than `tol` in any channel.
int inkRun(const QImage& img, int y, QRgb ground, int tol = 24) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x) {
        const QRgb c = img.pixel(x, y);
        n += std::abs(qRed(c) - qRed(ground)) > tol || std::abs(qGreen(c) - qGreen(ground)) > tol ||
             std::abs(qBlue(c) - qBlue(ground)) > tol;
    }
    return n;
}

// The widest row of the disc: the disc's diameter in pixels.
int discWidth(const QImage& img, QRgb ground) {
    int widest = 0;
    for (int y = 0; y < img.height(); ++y) widest = std::max(widest, inkRun(img, y, ground));
    return widest;
}

const QColor pillGround(30, 39, 83);  // the dark pill the buttons stand on

class RenderTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        platform::System::setDarkAppearance(GetParam());
        PillInk::refresh();
    }
    void TearDown() override { platform::System::setDarkAppearance(false); }
    std::string look() const { return GetParam() ? "dark" : "light"; }
};
}  // namespace

TEST_P(RenderTest, PillButtonDiscShrinksWhenPressedAndBrightensUnderThePointer) {
    for (auto kind : {PillButton::Kind::confirm, PillButton::Kind::cancel}) {
        const std::string k = kind == PillButton::Kind::confirm ? "confirm" : "cancel";
        PillButton b(kind, 26);
        const QImage idle = render(26, 26, pillGround, [&](QPainter& p) { b.paint(p); }, "pill-" + k + "-" + look());
        b.pointerEntered();
        const QImage hovered = render(26, 26, pillGround, [&](QPainter& p) { b.paint(p); }, "pill-" + k + "-hover-" + look());
        b.mouseDown();
        const QImage pressed = render(26, 26, pillGround, [&](QPainter& p) { b.paint(p); }, "pill-" + k + "-pressed-" + look());
        const QRgb g = pillGround.rgb();
        const int full = discWidth(idle, g), small = discWidth(pressed, g);
        EXPECT_NEAR(full, 52, 1) << k;
        EXPECT_NEAR(small, 52 * 0.92, 1.5) << k;
        EXPECT_NEAR(double(small) / full, 0.92, 0.03) << k;
        // A spot inside the disc, clear of the glyph: brighter under the pointer.
        const QRgb a = idle.pixel(26, 6), h = hovered.pixel(26, 6);
        EXPECT_GT(qRed(h), qRed(a)) << k;
        if (kind == PillButton::Kind::confirm) {
            // The check mark is inked in the pill's bottom colour on a near-white disc.
            EXPECT_GT(qRed(a), 230);
            int darkInk = 0;
            for (int y = 0; y < idle.height(); ++y)
                for (int x = 0; x < idle.width(); ++x) darkInk += qRed(idle.pixel(x, y)) < 80 && (x - 26) * (x - 26) + (y - 26) * (y - 26) < 15 * 15;
            EXPECT_GT(darkInk, 20);
        } else {
            // A faint disc, a white cross.
            EXPECT_LT(qRed(a), 100);
            EXPECT_GT(qRed(idle.pixel(26, 26)), 200);
        }
    }
}

TEST_P(RenderTest, DimmedPillButtonIsFainter) {
    PillButton b(PillButton::Kind::confirm, 26);
    b.setDimmed(true);
    const QImage img = render(26, 26, pillGround, [&](QPainter& p) { b.paint(p); }, "pill-confirm-dimmed-" + look());
    EXPECT_LT(qRed(img.pixel(26, 6)), 160);  // 0.45 x 0.94 of white over the navy
    b.mouseDown();
    EXPECT_FALSE(b.pressed());
}

TEST_P(RenderTest, IconButtonLooks) {
    const bool dark = GetParam();
    const QColor ground = dark ? QColor(40, 40, 44) : QColor(246, 246, 248);
    // A symbol button draws only its symbol while idle; a filled shape under the pointer.
    HUDIconButton sym(std::string("xmark"), std::nullopt, "Cancel", 24);
    const QImage idle = render(24, 24, ground, [&](QPainter& p) { sym.paint(p); }, "icon-symbol-" + look());
    EXPECT_EQ(idle.pixel(4, 24), ground.rgb());                      // the shape's left middle: bare
    EXPECT_GT(inkRun(idle, 24, ground.rgb(), 40), 4);               // the cross through the middle
    sym.pointerEntered();
    const QImage hover = render(24, 24, ground, [&](QPainter& p) { sym.paint(p); }, "icon-symbol-hover-" + look());
    EXPECT_NE(hover.pixel(4, 24), ground.rgb());
    // Tint: light ink in dark, dark ink in light.
    const int centre = qRed(idle.pixel(24, 24));
    if (dark) EXPECT_GT(centre, qRed(ground.rgb()));
    else EXPECT_LT(centre, qRed(ground.rgb()));

    // A titled button is filled with the accent (or white on a dark ground) with the title on it.
    HUDIconButton titled(std::nullopt, std::string("Undo"), "Undo the cancel", 24);
    titled.setGeometry(0, 0, int(titled.fittingWidth()), 24);
    const int w = titled.width();
    const QImage tImg = render(w, 24, ground, [&](QPainter& p) { titled.paint(p); }, "icon-titled-" + look());
    const QRgb fill = tImg.pixel(4, 24);
    const QColor accent = ViewInk::accent(dark);
    EXPECT_NEAR(qBlue(fill), 0.9 * accent.blue() + 0.1 * ground.blue(), 6);
    int white = 0;
    for (int x = 0; x < tImg.width(); ++x) white += qRed(tImg.pixel(x, 24)) > 200 && qGreen(tImg.pixel(x, 24)) > 200;
    EXPECT_GT(white, 3);  // the title's strokes

    titled.setOnDark(true);
    const QImage onDark = render(w, 24, pillGround, [&](QPainter& p) { titled.paint(p); }, "icon-titled-ondark-" + look());
    EXPECT_GT(qRed(onDark.pixel(4, 24)), 220);  // white fill
    int ink = 0;
    for (int x = 0; x < onDark.width(); ++x) ink += qRed(onDark.pixel(x, 24)) < 120;
    EXPECT_GT(ink, 3);  // the title in the pill's dark ink

    // A lowered shape: 20 high with an inset of 9 leaves one point of shape.
    HUDIconButton low(std::nullopt, std::string("Type it"), "Type it", 20);
    low.setGeometry(0, 0, 80, 20);
    low.setOnDark(true);
    low.setDrawInsetY(9);
    const QImage lowImg = render(80, 20, pillGround, [&](QPainter& p) { low.paint(p); }, "icon-titled-inset-" + look());
    EXPECT_LT(qRed(lowImg.pixel(10, 4)), 100);   // above the thin shape: ground
    EXPECT_GT(qRed(lowImg.pixel(10, 20)), 150);  // on it: white
}

TEST_P(RenderTest, LevelMeterBarWidthFollowsTheLevel) {
    const bool dark = GetParam();
    const QColor ground = dark ? QColor(40, 40, 44) : QColor(246, 246, 248);
    const QColor accent = ViewInk::accent(dark);
    struct Row {
        double level;
        double points;  // bar width
    };
    const Row rows[] = {{0, 0}, {0.01, 0}, {0.1, 5}, {0.5, 12.5}, {3, 25}};
    for (const Row& r : rows) {
        LevelMeter m;
        m.setGeometry(0, 0, 26, 6);
        m.setLevel(r.level);
        const QImage img = render(26, 6, ground, [&](QPainter& p) { m.render(&p, QPoint(), QRegion(), QWidget::DrawChildren); },
                                  "meter-" + std::to_string(int(r.level * 100)) + "-" + look());
        int blue = 0;
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, 6);
            blue += std::abs(qBlue(c) - accent.blue()) < 40 && std::abs(qRed(c) - accent.red()) < 40 &&
                    std::abs(qGreen(c) - accent.green()) < 40;
        }
        EXPECT_NEAR(blue, r.points * scale, 2.5) << r.level;
        EXPECT_EQ(LevelMeter::bar(QRectF(0, 0, 26, 6), r.level).width(), r.points) << r.level;
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, RenderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "dark" : "light"; });

TEST(SymbolsTest, UnknownNamesDrawABoxAndAreRecorded) {
    platform::Symbols::resetLog();
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    for (const char* n : {"waveform", "xmark", "clock.arrow.circlepath", "arrow.up.left.and.arrow.down.right",
                          "arrow.down.right.and.arrow.up.left", "text.insert", "doc.on.doc", "checkmark"})
        EXPECT_TRUE(platform::Symbols::draw(p, n, QRectF(0, 0, 40, 40), 20.0, QColor(Qt::black))) << n;
    EXPECT_FALSE(platform::Symbols::draw(p, "no.such.symbol", QRectF(0, 0, 40, 40), 20.0, QColor(Qt::black)));
    p.end();
    EXPECT_EQ(platform::Symbols::unknownNames(), std::vector<std::string>{"no.such.symbol"});
}
