// The drag guide: its texts and tooltip, the payload (the running app's bundle on disk, or nothing),
// the tile's hover scale and shadow on the virtual clock with and without reduce motion, a drop zone
// that takes nothing, and renders in light and dark with a pixel check of the dashed border.
#include "permscreens/DragGuide.h"
#include "permscreens/QMChecklistInk.h"

#include "core/Brand.h"
#include "platform/AccessibilityDisplay.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/MacFiles.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

// Fixture: each test runs on the virtual clock with accessibility display settings reset, so hover
// easing moves only when a test calls Clock::advance.
class DragGuideTest : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        platform::AccessibilityDisplay::reset();
    }
    // Posted run-loop work is drained first, while the virtual clock and the test's bundle and
    // accessibility settings are still in place, and only then are those restored.
    void TearDown() override {
        platform::RunLoop::main().drainPosted();
        platform::Bundle::resetToDefaults();
        platform::AccessibilityDisplay::reset();
        platform::Clock::useReal();
    }
    // Every test uses the wizard brand; `dark` selects the dark resolution, which only the render
    // test asks for.
    static QMResolvedBrand brand(bool dark = false) { return QMResolvedBrand(Brand::wizard(), dark); }
};

TEST_F(DragGuideTest, TextsAndTooltipNameTheApp) {
    DragGuide guide(brand(), "Murmelo");
    EXPECT_EQ(guide.firstLine(), "Click + in that list and choose Murmelo, then switch it on:");
    EXPECT_EQ(DragGuide::secondLine(), "Or drag it in. Either way pick the app itself, not anything inside it.");
    EXPECT_EQ(guide.tooltip(), "Drag Murmelo into the list in System Settings");
    EXPECT_STREQ(DragGuide::tileCaption, "drag me");
    EXPECT_STREQ(DragGuide::dropZoneLabel, "the list in System Settings, not here");
    // The drop zone is only painted, so the widget itself must refuse drops.
    EXPECT_FALSE(guide.acceptDrops()) << "the drop zone is a drawing with a label";
    EXPECT_EQ(guide.tileRect().size(), QSizeF(52, 52));
    EXPECT_EQ(guide.dropZoneRect().height(), 62);
    // Quotes and a long name pass through unchanged.
    const std::string quoted = "Say \"Hi\" " + std::string(200, 'x');
    // The app name is inserted verbatim: a 210-character name containing quotes comes back between
    // "Drag " and the suffix, with no escaping or truncation.
    EXPECT_EQ(DragGuide(brand(), quoted).tooltip(), "Drag " + quoted + " into the list in System Settings");
}

TEST_F(DragGuideTest, ThePayloadIsTheRunningAppsBundleOnDisk) {
    // The bundle path's on-disk directory is removed first, so the first payload sees a missing
    // path. Creating it afterwards makes the same path yield exactly one local-file URL.
    platform::Bundle::setBundlePath("/Applications/Murmelo.app");
    const std::string onDisk = platform::MacFiles::onDisk("/Applications/Murmelo.app");
    QDir().rmpath(QString::fromStdString(onDisk));
    std::unique_ptr<QMimeData> missing(DragGuide::payload());
    EXPECT_TRUE(missing->urls().isEmpty()) << "a bundle path that does not exist offers nothing";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(onDisk)));
    std::unique_ptr<QMimeData> data(DragGuide::payload());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front(), QUrl::fromLocalFile(QString::fromStdString(onDisk)));
    EXPECT_TRUE(data->urls().front().isLocalFile());
    // An empty bundle path still returns mime data, which the test dereferences, but with no URLs.
    platform::Bundle::setBundlePath("");
    std::unique_ptr<QMimeData> none(DragGuide::payload());
    EXPECT_TRUE(none->urls().isEmpty());
}

TEST_F(DragGuideTest, HoverEasesTheTileUpAndDeepensTheShadow) {
    DragGuide guide(brand(), "Murmelo");
    EXPECT_FALSE(guide.hovering());
    EXPECT_EQ(guide.tileScale(), 1);
    EXPECT_EQ(guide.shadow().radius, 5);
    EXPECT_EQ(guide.shadow().opacity, 0.1);
    guide.setHovering(true);
    EXPECT_EQ(guide.tileScale(), 1) << "the ease starts where the tile stood";
    // This is half of the 0.18 s ease. A linear ramp would give 1.03 here, so a larger value shows
    // the curve front-loads the change.
    platform::Clock::advance(0.09);
    const double mid = guide.tileScale();
    EXPECT_GT(mid, 1.03) << "ease-out: past the middle at half the time";
    EXPECT_LT(mid, 1.06);
    platform::Clock::advance(0.09);
    // At the full 0.18 s the hovered state is reached exactly: scale 1.06, shadow radius 9,
    // opacity 0.2, offset 3.
    EXPECT_DOUBLE_EQ(guide.tileScale(), 1.06);
    EXPECT_EQ(guide.shadow().radius, 9);
    EXPECT_EQ(guide.shadow().opacity, 0.2);
    EXPECT_EQ(guide.shadow().offsetY, 3);
    guide.setHovering(false);
    // Unhovering eases back over the same 0.18 s to scale 1.
    platform::Clock::advance(0.18);
    EXPECT_DOUBLE_EQ(guide.tileScale(), 1);

    // Reduce motion suppresses only the scale. The tile stays at 1 even after 0.5 s, while the
    // shadow still reaches its hovered radius.
    platform::AccessibilityDisplay::setReduceMotion(true);
    guide.setHovering(true);
    platform::Clock::advance(0.5);
    EXPECT_EQ(guide.tileScale(), 1) << "never enlarged under reduce motion";
    EXPECT_EQ(guide.shadow().radius, 9) << "the shadow still deepens";
}

// Each scheme is rendered at scale 2 onto a flat ground colour and saved to the temp directory.
// One device-pixel row just inside the drop zone's top edge is then scanned for a dash pattern.
TEST_F(DragGuideTest, RendersWithADashedDropZoneInLightAndDark) {
    const std::string dir = QDir::tempPath().toStdString() + "/drag-guide-renders";
    QDir().mkpath(QString::fromStdString(dir));
    for (bool dark : {false, true}) {
        DragGuide guide(brand(dark), "Murmelo");
        guide.resize(440, guide.minimumHeight());
        const QColor ground = dark ? QColor::fromRgbF(0.16f, 0.16f, 0.16f) : QColor::fromRgbF(0.98f, 0.98f, 0.98f);
        const QImage shot = QMChecklistInk::render(guide, 2, ground);
        ASSERT_TRUE(shot.save(QString::fromStdString(dir + (dark ? "/guide-dark.png" : "/guide-light.png"))));
        const QRectF zone = guide.dropZoneRect();
        // Points become device pixels at scale 2. The +1 steps one pixel down into the stroke
        // rather than onto its antialiased edge.
        const int y = int(zone.top() * 2) + 1;
        int inked = 0, changes = 0;
        bool last = false;
        // The scan skips 14 points (28 device pixels) at each end, so the zone's ends are left
        // out.
        for (int x = int((zone.left() + 14) * 2); x < int((zone.right() - 14) * 2); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // A pixel counts as ink when its summed RGB distance from the ground exceeds 24. Faint
            // antialiasing close to the ground colour therefore reads as background.
            const bool ink = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                                 std::abs(c.blue() - ground.blue()) > 24;
            inked += ink;
            // Transitions between ink and background are counted from the second pixel, since the
            // first has nothing to compare with. A solid line gives at most two, while a dash
            // pattern gives many more than 30.
            if (x > int((zone.left() + 14) * 2) && ink != last) ++changes;
            last = ink;
        }
        EXPECT_GT(changes, 30) << "4 on, 4 off along the top edge";
        EXPECT_GT(inked, 0);
    }
}

}  // namespace
}  // namespace murmelo
