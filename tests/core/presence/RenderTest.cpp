// Offscreen PNG renders of the mark and the presence picker, read back and checked by their pixels.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QCoreApplication>

#include <filesystem>

#include "core/AppPresence.h"
#include "core/AppPresencePicker.h"
#include "core/Brand.h"
#include "core/MurmeloMark.h"
#include "core/PresenceContrast.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

using namespace murmelo;

namespace {

// Saves the image as PNG in the directory named by MURMELO_KEEP_RENDERS when that is set and
// non-empty, otherwise in a renders folder under home. It then reloads the file and converts it to
// ARGB32, so the pixel checks read the encoded file rather than the painted image.
QImage roundTrip(const QImage& image, const std::string& name) {
    const char* keep = std::getenv("MURMELO_KEEP_RENDERS");
    const std::string dir = keep && *keep ? std::string(keep) : platform::Paths::join(platform::Paths::home(), "renders");
    std::filesystem::create_directories(dir);
    const QString path = QString::fromStdString(dir + "/" + name);
    EXPECT_TRUE(image.save(path, "PNG"));
    QImage back(path);
    EXPECT_FALSE(back.isNull());
    return back.convertToFormat(QImage::Format_ARGB32);
}

// Paints the mark into a transparent square of the given size in pixels. The painter is scaled, so
// the mark lays itself out in units of pixels / scale while the image holds the extra resolution;
// for 80 pixels at 4x the mark sees a 20 by 20 rect.
QImage renderMark(const MurmeloMark& mark, int pixels, double scale, bool dark) {
    QImage img(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(scale, scale);
    mark.paint(p, QRectF(0, 0, pixels / scale, pixels / scale), dark);
    // The painter is ended before the image is returned, so all drawing is finished in it.
    p.end();
    return img;
}

// Rows of column x whose alpha is at least half.
int inkRun(const QImage& img, int x) {
    int n = 0;
    // An alpha of 128 or more counts as ink, so anti-aliased edges fall on one side of a fixed
    // cut.
    for (int y = 0; y < img.height(); ++y) n += qAlpha(img.pixel(x, y)) >= 128;
    return n;
}

// Separate bars along the middle row (runs of ink broken by a clear gap).
int barsAlongRow(const QImage& img, int y, int fromX) {
    int bars = 0;
    bool in = false;
    for (int x = fromX; x < img.width(); ++x) {
        bool ink = qAlpha(img.pixel(x, y)) >= 128;
        // A bar is counted at each change from clear to ink; shapes left of fromX are not counted.
        if (ink && !in) ++bars;
        in = ink;
    }
    return bars;
}

void click(QWidget* w, QPointF at) {
    // Sends only a press, with local and global positions, so the picker must act on the press
    // since no release follows.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w, &press);
}

void key(QWidget* w, int k) {
    // A key press with no modifiers, sent straight to the widget.
    QKeyEvent e(QEvent::KeyPress, k, {});
    QCoreApplication::sendEvent(w, &e);
}

}  // namespace

TEST(MurmeloMarkGeometry, ScalesWithSizeAndSimplifiesBelowTheThreshold) {
    // At size 100 in a 100 box there are six shapes: the first at x 10 and 28 wide, the fourth a
    // bar 8 wide and 84 tall at x 58.
    auto full = MurmeloMark(100).shapes(100, 100);
    ASSERT_EQ(full.size(), 6u);
    EXPECT_DOUBLE_EQ(full[0].x, 10);
    EXPECT_DOUBLE_EQ(full[0].width, 28);
    EXPECT_DOUBLE_EQ(full[3].height, 84);
    EXPECT_DOUBLE_EQ(full[3].width, 8);
    EXPECT_DOUBLE_EQ(full[3].x, 58);
    std::vector<bool> solid;
    // Solidity of the shapes after the first: the third and fourth are solid and the rest are
    // faded.
    for (size_t i = 1; i < full.size(); ++i) solid.push_back(full[i].solid);
    EXPECT_EQ(solid, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(MurmeloMark().shapes(20, 20).size(), 4u);  // size 20 below 24: three bars
    // Size 24 keeps the full six shapes, so only sizes below 24 simplify.
    EXPECT_EQ(MurmeloMark(24).shapes(24, 24).size(), 6u);
    auto simple = MurmeloMark(20).shapes(20, 20);
    EXPECT_TRUE(simple[2].solid);
    EXPECT_FALSE(simple[1].solid || simple[3].solid);
    // In the simplified form only the middle bar is solid, 2.6 wide at size 20.
    EXPECT_NEAR(simple[2].width, 2.6, 1e-9);
}

TEST(MurmeloMarkRender, PixelsShowTheBars) {
    QImage img = roundTrip(renderMark(MurmeloMark(100), 100, 1, false), "mark-100-light.png");
    // At scale 1 one unit is one pixel. Column 62 crosses the 84-tall bar that spans x 58 to 66,
    // so about 84 rows are ink, allowing one row for anti-aliasing.
    EXPECT_NEAR(inkRun(img, 62), 84, 1);
    EXPECT_NEAR(inkRun(img, 52), 62, 1);
    EXPECT_NEAR(inkRun(img, 82), 30, 1);
    EXPECT_EQ(inkRun(img, 8), 0);   // nothing left of the stroke
    EXPECT_NEAR(inkRun(img, 20), 5, 1);
    EXPECT_EQ(barsAlongRow(img, 50, 40), 5);
    // Red and blue of the solid bar must match the light accent to within 0.01.
    const BrandColor a = Brand::accent(false);
    QColor solid(img.pixel(62, 50));
    EXPECT_NEAR(solid.redF(), a.r, 0.01);
    EXPECT_NEAR(solid.blueF(), a.b, 0.01);
    EXPECT_EQ(qAlpha(img.pixel(62, 50)), 255);
    EXPECT_NEAR(qAlpha(img.pixel(42, 50)), 158, 2);  // faded: opacity 0.62

    QImage dark = roundTrip(renderMark(MurmeloMark(100), 100, 1, true), "mark-100-dark.png");
    EXPECT_EQ(inkRun(dark, 62), inkRun(img, 62));  // the same geometry
    // In dark mode the same solid bar is expected at full blue.
    EXPECT_NEAR(QColor(dark.pixel(62, 50)).blueF(), 1.0, 0.01);

    // Size 20 at 4x: the simplified form, three wider bars.
    QImage small = roundTrip(renderMark(MurmeloMark(20), 80, 4, false), "mark-20-4x.png");
    // From x 32 onward the middle row crosses three bars.
    EXPECT_EQ(barsAlongRow(small, 40, 32), 3);
    // Column 49 (0.62 of 80) should hold about 49.6 rows of ink, within 2.
    EXPECT_NEAR(inkRun(small, static_cast<int>(0.62 * 80)), 0.62 * 80, 2);
}

class PickerTest : public ::testing::Test {
protected:
    // The picker reads the shared presence, so each test starts and ends with menuBar.
    void SetUp() override { AppPresence::shared().set(PresenceChoice::menuBar); }
    void TearDown() override { AppPresence::shared().set(PresenceChoice::menuBar); }
};

TEST_F(PickerTest, RendersBothStates) {
    AppPresencePicker::Style style;
    style.accent = QColor::fromRgbF(float(Brand::accent(false).r), float(Brand::accent(false).g),
                                    float(Brand::accent(false).b));
    AppPresencePicker picker(style);
    // The layout at width 320 gives the segment and track rects in points. render(320, 2) draws at
    // twice that size, so positions are scaled by 2 before sampling.
    const auto l = picker.layout(320);
    auto centreOf = [&](const QRectF& r, double scale) {
        return QPoint(int((r.left() + 6) * scale), int(r.center().y() * scale));  // inside, clear of the text
    };
    // Counts as accent when red and blue are within 0.02 of it and alpha is full, which tells the
    // selected fill from the faint track.
    auto isAccent = [&](QRgb px) {
        QColor c(px);
        return std::abs(c.redF() - style.accent.redF()) < 0.02 && std::abs(c.blueF() - style.accent.blueF()) < 0.02 &&
               qAlpha(px) == 255;
    };

    QImage menuBar = roundTrip(picker.render(320, 2), "picker-menubar.png");
    EXPECT_TRUE(isAccent(menuBar.pixel(centreOf(l.segments[0], 2))));
    EXPECT_FALSE(isAccent(menuBar.pixel(centreOf(l.segments[1], 2))));
    EXPECT_LT(qAlpha(menuBar.pixel(centreOf(l.segments[1], 2))), 40);  // only the faint track there

    // Changing the shared choice moves the selection without touching the picker, so render
    // follows the current choice.
    AppPresence::shared().set(PresenceChoice::dockOnly);
    QImage dock = roundTrip(picker.render(320, 2), "picker-dock.png");
    EXPECT_FALSE(isAccent(dock.pixel(centreOf(l.segments[0], 2))));
    EXPECT_TRUE(isAccent(dock.pixel(centreOf(l.segments[1], 2))));
    EXPECT_NE(menuBar, dock);
    // Both captions are drawn below the track: ink there in each state.
    auto inkBelowTrack = [&](const QImage& img) {
        int n = 0;
        // Starts 10 pixels below the track's bottom at 2x and counts the pixels whose alpha is
        // over 64.
        for (int y = int(l.track.bottom() * 2) + 10; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 64;
        return n;
    };
    EXPECT_GT(inkBelowTrack(menuBar), 200);
    EXPECT_GT(inkBelowTrack(dock), 200);
}

TEST_F(PickerTest, ClicksKeysCaptionAndNotice) {
    AppPresencePicker picker;
    picker.resize(320, picker.sizeHint().height());
    EXPECT_EQ(picker.caption().toStdString(),
              "Murmelo lives in the menu bar. It shows in the Dock and Command-Tab while one of its windows is open.");
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kAppPresenceChanged, [&](const platform::Notification&) { ++posted; });
    const auto l = picker.layout(320);
    // Clicking the segment that is already selected posts no change notification.
    click(&picker, l.segments[0].center());
    EXPECT_EQ(posted, 0);  // already selected: nothing changes
    click(&picker, l.segments[1].center());
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(AppPresence::shared().choice(), PresenceChoice::dockOnly);
    EXPECT_TRUE(picker.isSelected(1));
    EXPECT_EQ(picker.caption().toStdString(),
              "Murmelo stays in the Dock and Command-Tab all the time, with no menu-bar item.");
    key(&picker, Qt::Key_Right);  // wraps to the first
    EXPECT_EQ(AppPresence::shared().choice(), PresenceChoice::menuBar);
    key(&picker, Qt::Key_Left);
    EXPECT_EQ(AppPresence::shared().choice(), PresenceChoice::dockOnly);
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    // With the caption off the layout reserves no caption height, and the style's selectedLabel
    // sets the selected text colour.
    AppPresencePicker::Style noCaption;
    noCaption.showsCaption = false;
    noCaption.selectedLabel = QColor(Qt::red);
    AppPresencePicker bare(noCaption);
    EXPECT_EQ(bare.layout(320).caption.height(), 0);
    EXPECT_EQ(bare.selectedTextColor(), QColor(Qt::red));
}

TEST(PresenceContrastTest, LabelColours) {
    using namespace PresenceContrast;
    // labelOn picks white or black. The switch lies between grey 0.46 and 0.47, matching whiteWins
    // flipping between luminance 0.1791 and 0.1792, where (L + 0.05) squared equals 1.05 × 0.05.
    EXPECT_EQ(labelOn(Qt::black), QColor(Qt::white));
    EXPECT_EQ(labelOn(Qt::white), QColor(Qt::black));
    EXPECT_EQ(labelOn(QColor::fromRgbF(0.46f, 0.46f, 0.46f)), QColor(Qt::white));
    EXPECT_EQ(labelOn(QColor::fromRgbF(0.47f, 0.47f, 0.47f)), QColor(Qt::black));
    EXPECT_EQ(labelOn(QColor()), QColor(Qt::white));  // cannot be put into sRGB
    EXPECT_DOUBLE_EQ(luminance(1, 1, 1), 1);
    EXPECT_DOUBLE_EQ(luminance(0, 0, 0), 0);
    // The top ratio is 21, that is (1 + 0.05) / (0 + 0.05).
    EXPECT_DOUBLE_EQ(ratio(1, 0), 21);
    EXPECT_TRUE(whiteWins(0.1791));
    EXPECT_FALSE(whiteWins(0.1792));
    EXPECT_EQ(labelOn(QColor::fromRgbF(float(Brand::accent(false).r), float(Brand::accent(false).g),
                                       float(Brand::accent(false).b))),
              QColor(Qt::white));
}
