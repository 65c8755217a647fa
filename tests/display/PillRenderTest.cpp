// Offscreen 2x renders of the ribbon and the orb in each size, light and dark, listening, finishing
// and with a message, checked by their pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>

#include "display/CompactHUDView.h"
#include "display/PillInk.h"
#include "display/ViewInk.h"
#include "platform/Paths.h"
#include "platform/System.h"

using namespace murmelo;
using Mode = CompactHUDView::Mode;

namespace {
// Paints the pill at twice its size over an opaque ground, saves it as a PNG into the folder named
// by MURMELO_KEEP_RENDERS (or "renders" under the home folder when that is unset or empty), then
// reads the file back and converts it to ARGB32. The checks therefore see the pixels that were
// actually written, and the picture is kept for a person to look at.
QImage shoot(const CompactHUDView& pill, const QColor& ground, const std::string& name) {
    QImage img(pill.width() * 2, pill.height() * 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(ground);
    QPainter p(&img);
    p.scale(2, 2);
    pill.paint(p);
    p.end();
    const char* keep = std::getenv("MURMELO_KEEP_RENDERS");
    const std::string dir = keep && *keep ? std::string(keep) : platform::Paths::join(platform::Paths::home(), "renders");
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString(dir + "/hud-" + name + ".png");
    EXPECT_TRUE(img.save(path, "PNG"));
    QImage back(path);
    EXPECT_EQ(back.size(), img.size());
    return back.convertToFormat(QImage::Format_ARGB32);
}

// The pill's ground at height fraction `f` from the top (0 top, 1 bottom), over `under`.
QColor expectedGround(double f, const QColor& under) {
    // Blends the top and bottom stops linearly by f, alpha included, then lays the result over
    // `under` the way plain source-over does. For example, with both alphas at 0.97 and f 0.5, the
    // colour is the mean of the two stops and 3% of `under` shows through.
    const auto [top, bottom] = PillInk::stops();
    auto mix = [&](double a, double b) { return a + (b - a) * f; };
    const double alpha = mix(top.a, bottom.a);
    return QColor::fromRgbF(float(mix(top.r, bottom.r) * alpha + under.redF() * (1 - alpha)),
                            float(mix(top.g, bottom.g) * alpha + under.greenF() * (1 - alpha)),
                            float(mix(top.b, bottom.b) * alpha + under.blueF() * (1 - alpha)));
}

// Compares only red, green and blue, each within `tol`, and ignores alpha. The read-back image is
// opaque because it was filled with an opaque ground.
bool near(QRgb a, const QColor& b, int tol = 10) {
    return std::abs(qRed(a) - b.red()) <= tol && std::abs(qGreen(a) - b.green()) <= tol &&
           std::abs(qBlue(a) - b.blue()) <= tol;
}

// Each instance takes one look (dark or light) and one size.
class PillRender : public testing::TestWithParam<std::tuple<bool, HUDSize>> {
protected:
    void SetUp() override {
        // The appearance is set before the refresh, so the cached stops are read once the new look
        // is in place.
        platform::System::setDarkAppearance(dark());
        PillInk::refresh();
    }
    // Restores the light look so that tests run after this one do not inherit dark.
    void TearDown() override { platform::System::setDarkAppearance(false); }
    bool dark() const { return std::get<0>(GetParam()); }
    HUDSize size() const { return std::get<1>(GetParam()); }
    // The opaque backdrop the pill is drawn over; it is also the colour expected in the bare
    // corners.
    QColor under() const { return dark() ? QColor(30, 30, 30) : QColor(236, 236, 236); }
    // Builds a file and trace name from the row name, the size's raw value and the look.
    std::string tag(const std::string& what) const { return what + "-" + rawValue(size()) + (dark() ? "-dark" : "-light"); }
};
}  // namespace

TEST_P(PillRender, RibbonAndOrbInEveryMode) {
    struct Row {
        HUDStyle style;
        Mode mode;
        const char* name;
    };
    const Row rows[] = {
        {HUDStyle::ribbon, Mode::listening(), "ribbon-listening"},
        {HUDStyle::ribbon, Mode::finishing(), "ribbon-finishing"},
        {HUDStyle::ribbon, Mode::message("Nothing heard"), "ribbon-message"},
        {HUDStyle::orb, Mode::listening(), "orb-listening"},
        {HUDStyle::orb, Mode::finishing(), "orb-finishing"},
        {HUDStyle::orb, Mode::message("Nothing heard"), "orb-message"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(tag(r.name));
        CompactHUDView pill(r.style, size(), false, HUDWave::bars);
        pill.set(r.mode);
        // Feeds 30 frames of 1/60 s each. Every third level (i divisible by 3) is 0.2 and the rest
        // are 0.004, so there is a varied voice to draw.
        for (int i = 0; i < 30; ++i) pill.push(i % 3 ? 0.004f : 0.2f), pill.advance(1.0 / 60);
        const QImage img = shoot(pill, under(), tag(r.name));
        ASSERT_EQ(img.width(), pill.width() * 2);
        // The ground, at a spot clear of bars, buttons and words: a quarter down, a fifth in.
        const int x = r.style == HUDStyle::orb ? img.width() / 2 : img.width() / 2, y = img.height() / 8;
        // The ground is only checked where it is known to be bare at this spot: always on the
        // ribbon, and on the orb only when it shows a message.
        if (r.style == HUDStyle::ribbon || r.mode.isMessage()) {
            // Turns the device row into a fraction of the pill's height: halve for the 2x scale,
            // then take the centre of the pixel. For a pill 24 high, y = 6 gives (3 − 0.5) / 23 ≈
            // 0.109.
            const double f = (y / 2.0 - 0.5) / (pill.height() - 1);
            EXPECT_TRUE(near(img.pixel(x, y), expectedGround(f, under())))
                << std::hex << img.pixel(x, y) << " want " << expectedGround(f, under()).name().toStdString();
        }
        // The corners stay clear: the pill is round.
        EXPECT_EQ(img.pixel(0, 0), under().rgb());
        // A closing pill draws only its ground, so every pixel that differs from that render by
        // more than 40 in a channel is ink from the message.
        if (r.mode.isMessage()) {
            // The words are inside the pill: every pixel that differs from the bare ground (the same
            // pill closing draws only its ground) lies within the message's rectangle.
            pill.setClosing(true);
            const QImage bare = shoot(pill, under(), tag(std::string(r.name) + "-ground"));
            pill.setClosing(false);
            int left = img.width(), right = -1;
            for (int yy = 0; yy < img.height(); ++yy)
                for (int xx = 0; xx < img.width(); ++xx)
                    if (!near(img.pixel(xx, yy), QColor(bare.pixel(xx, yy)), 40))
                        left = std::min(left, xx), right = std::max(right, xx);
            // Without at least one differing pixel the bounds below would be meaningless.
            ASSERT_GE(right, 0) << "no words drawn";
            // messageRect is in points, so it is doubled to reach pixels, with 2 pixels of slack
            // for antialiasing.
            EXPECT_GE(left, pill.messageRect().x * 2 - 2);
            EXPECT_LE(right, maxX(pill.messageRect()) * 2 + 2);
            EXPECT_TRUE(pill.contentFits());
        }
    }
}

// A pill built upright must come out taller than it is wide.
TEST_P(PillRender, UprightRibbonAndClosingPill) {
    CompactHUDView up(HUDStyle::ribbon, size(), true, HUDWave::wave);
    for (int i = 0; i < 30; ++i) up.push(0.2f), up.advance(1.0 / 60);
    const QImage img = shoot(up, under(), tag("ribbon-upright"));
    EXPECT_GT(img.height(), img.width());
    // The voice runs along the long side: bright pixels in the middle column, away from the ends.
    int bright = 0;
    // Counts pixels in the middle third of the centre column whose green is above 150, taken as
    // the drawn voice.
    for (int y = img.height() / 3; y < 2 * img.height() / 3; ++y) bright += qGreen(img.pixel(img.width() / 2, y)) > 150;
    EXPECT_GT(bright, 3);

    CompactHUDView closing(HUDStyle::ribbon, size(), false, HUDWave::bars);
    closing.set(Mode::message("Gone"));
    closing.setClosing(true);
    const QImage gone = shoot(closing, under(), tag("ribbon-closing"));
    int white = 0;
    // Scans the middle half of the width, skipping 4 pixel rows at the top and bottom. It counts
    // near-white pixels, meaning red and blue both above 200.
    for (int y = 4; y < gone.height() - 4; ++y)
        for (int x = gone.width() / 4; x < 3 * gone.width() / 4; ++x) white += qRed(gone.pixel(x, y)) > 200 && qBlue(gone.pixel(x, y)) > 200;
    EXPECT_EQ(white, 0);  // only the ground: no words
}

// Two looks times three sizes gives six instances, named by look and then by the size's raw value.
INSTANTIATE_TEST_SUITE_P(Pills, PillRender,
                         testing::Combine(testing::Values(false, true),
                                          testing::Values(HUDSize::small, HUDSize::medium, HUDSize::large)),
                         [](const testing::TestParamInfo<PillRender::ParamType>& i) {
                             return std::string(std::get<0>(i.param) ? "dark_" : "light_") + rawValue(std::get<1>(i.param));
                         });
