// The display's render check: each negative control turned into a real fault and caught, the bar
// reading on drawn fixtures of known height, the chip's hook, a picture that cannot be written, the
// contact sheet's layout and the settings put back exactly as stored.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <functional>

#include "CaptureOut.h"
#include "HUDFixture.h"
#include "core/Prefs.h"
#include "display/HUDRender.h"
#include "display/HUDNeighbours.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Paths.h"

using namespace murmelo;
using murmelo::test::captureOut;

namespace {
// Builds on the HUD fixture: rendering is offscreen and pictures go to a renders folder under
// home. TearDown clears the faults, the chip hook and the injected file failures before the base
// teardown restores the shared switches.
class HUDRenderTest : public test::HUDTest {
protected:
    void SetUp() override {
        HUDTest::SetUp();
        HUD::offscreen = true;
        folder = platform::Paths::join(platform::Paths::home(), "renders");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        HUDRender::faults() = {};
        HUDNeighbours::chipRender = nullptr;
        platform::Files::clearInjectedFailures();
        HUDTest::TearDown();
    }
    // A missing or unreadable PNG loads as a null image, whose size is empty, so isEmpty() checks
    // that a file was written.
    QSize pngSize(const std::string& name) const { return QImage(QString::fromStdString(folder + "/" + name)).size(); }
    std::string folder;
};

// Appending "\n" makes the text match only where it ends a line of output, so a longer line with
// extra text after it does not count.
bool has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

// A transparent 90 x 40 picture with white drawn where asked.
QImage fixture(const std::function<void(QPainter&)>& draw) {
    // ARGB32 filled with transparent gives every pixel zero alpha, so only what the drawing paints
    // can count as bright.
    QImage img(90, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw(p);
    return img;
}
}  // namespace

// On a 90 px wide image, the middle third is columns 30–59, and the result is the longest bright
// vertical run divided by the 40 px height.
TEST_F(HUDRenderTest, BarHeightReadsTheLongestBrightRunOfTheMiddleThird) {
    struct Case {
        const char* what;
        std::function<void(QPainter&)> draw;
        double expected;
    };
    // Worked numbers: 20/40 = 0.5 and 30/40 = 0.75. The bar at x 60 lies outside 30–59. The
    // one-pixel row at y 16 leaves runs of 16 and 23 px, so 23/40. The row at y 10 leaves runs of
    // 10 and 29 px, so 29/40.
    const Case cases[] = {
        {"a bar 20 px tall in the middle", [](QPainter& p) { p.fillRect(40, 10, 4, 20, Qt::white); }, 0.5},
        {"the tallest of two bars", [](QPainter& p) { p.fillRect(35, 5, 3, 8, Qt::white); p.fillRect(50, 2, 3, 30, Qt::white); }, 0.75},
        {"a tall bar in the left third is ignored", [](QPainter& p) { p.fillRect(5, 0, 4, 40, Qt::white); p.fillRect(45, 15, 4, 10, Qt::white); }, 0.25},
        {"a tall bar in the right third is ignored", [](QPainter& p) { p.fillRect(60, 0, 4, 40, Qt::white); }, 0},
        {"a translucent row splits the run",
         [](QPainter& p) { p.fillRect(45, 0, 2, 40, Qt::white); p.setCompositionMode(QPainter::CompositionMode_Source); p.fillRect(45, 16, 2, 1, QColor(255, 255, 255, 90)); }, 23.0 / 40},
        {"a dim row splits the run",
         [](QPainter& p) { p.fillRect(45, 0, 2, 40, Qt::white); p.fillRect(45, 10, 2, 1, QColor(120, 120, 120)); }, 29.0 / 40},
        {"the dark pill ground is no bar", [](QPainter& p) { p.fillRect(0, 0, 90, 40, QColor(20, 30, 70)); }, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(HUDRender::barHeight(fixture(c.draw)), c.expected) << c.what;
    // A null image, and a 1 px wide one that has no middle third, both read as zero.
    EXPECT_EQ(HUDRender::barHeight(QImage()), 0);
    QImage sliver(1, 40, QImage::Format_ARGB32);
    sliver.fill(Qt::white);
    EXPECT_EQ(HUDRender::barHeight(sliver), 0) << "a picture too narrow to have a middle third";
}

// Stores an unparsable colour, removes the style key and picks large. After the check, the bad
// string is still there, the key is still absent and the size is still large, and the speaking
// picture was written.
TEST_F(HUDRenderTest, TheQuietSpeakerCheckPassesAndPutsItsSettingsBack) {
    auto& d = platform::Defaults::standard();
    d.setString(Prefs::Key::pillColor, "no-such-colour");
    d.remove(Prefs::Key::hudStyle);
    Prefs::setHudSize(HUDSize::large);
    bool ok = false;
    const std::string out = captureOut([&] { ok = HUDRender::renderHisMic(folder); });
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS hud-render/his-mic: his measured speech draws bars "), std::string::npos) << out;
    EXPECT_EQ(d.string(Prefs::Key::pillColor), "no-such-colour");
    EXPECT_FALSE(d.object(Prefs::Key::hudStyle).has_value());
    EXPECT_EQ(Prefs::hudSize(), HUDSize::large);
    EXPECT_FALSE(pngSize("hud-hismic-speaking.png").isEmpty());
}

// With the bars drawing nothing, the FAIL line reports 0% for both fixtures. No PASS appears
// anywhere in the output, and the colour set just before is back afterwards.
TEST_F(HUDRenderTest, APillThatDrawsNoBarsFailsTheQuietSpeakerCheck) {
    HUDRender::faults().barsDrawNothing = true;
    Prefs::setPillColor(PillColor::graphite);
    const auto colour = platform::Defaults::standard().object(Prefs::Key::pillColor);
    bool ok = true;
    const std::string out = captureOut([&] { ok = HUDRender::renderHisMic(folder); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has(out, "FAIL hud-render/his-mic: his speech draws bars 0% of the pill, the loud fixture 0%")) << out;
    EXPECT_EQ(out.find("PASS"), std::string::npos) << out;
    EXPECT_EQ(platform::Defaults::standard().object(Prefs::Key::pillColor), colour) << "restored after a failure too";
}

// Forcing the compact pill to 140 px makes the named long-message case fail. The negative-control
// line still passes, because catching the cut is what it checks.
TEST_F(HUDRenderTest, APillSqueezedTooNarrowFailsTheCompactFitCheck) {
    HUDRender::faults().compactWidth = 140;
    bool ok = true;
    const std::string out = captureOut([&] { ok = HUDRender::renderCompact(folder); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has(out, "FAIL hud-render/compact/ribbon-medium-message-long: the message does not fit inside the pill")) << out;
    EXPECT_TRUE(has(out, "PASS hud-render/compact/negative-control: a cut-off message was caught")) << out;
}

// The chip hook is asked once, with the render folder. Its answer counts toward the result: true
// lets the run pass, and false makes the whole compact render fail.
TEST_F(HUDRenderTest, TheCompactRendersPassAndTheChipHookJoinsTheResult) {
    std::vector<std::string> asked;
    bool chipAnswer = true;
    HUDNeighbours::chipRender = [&](const std::string& f) {
        asked.push_back(f);
        return chipAnswer;
    };
    bool ok = false;
    std::string out = captureOut([&] { ok = HUDRender::renderCompact(folder); });
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(asked, std::vector<std::string>{folder});
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_EQ(pngSize("hud-compact-orb-large-message-long.png").isEmpty(), false);

    chipAnswer = false;
    out = captureOut([&] { ok = HUDRender::renderCompact(folder); });
    EXPECT_FALSE(ok) << "a failed chip render fails the compact render";
}

// Ten pictures are expected: four looks in two orientations, plus hover-expand and canceled.
// Upright pictures must be taller than wide.
TEST_F(HUDRenderTest, TheSheetHoldsEveryLookTwoToARow) {
    bool ok = false;
    const std::string out = captureOut([&] { ok = HUDRender::renderWaves(folder); });
    ASSERT_TRUE(ok) << out;
    EXPECT_TRUE(has(out, "PASS hud-render/waves-sheet: 10 looks side by side")) << out;
    int tallest = 0;
    for (const char* look : {"bars", "wave", "beads", "aurora"})
        for (const char* lie : {"flat", "vertical"}) {
            const QSize s = pngSize(std::string("hud-wave-") + look + "-" + lie + ".png");
            ASSERT_FALSE(s.isEmpty()) << look << lie;
            if (std::string(lie) == "vertical") {
                EXPECT_GT(s.height(), s.width()) << look << " stands upright";
            }
            tallest = std::max(tallest, s.height());
        }
    for (const char* name : {"hud-wave-hover-expand.png", "hud-wave-canceled.png"})
        tallest = std::max(tallest, pngSize(name).height());
    const QSize sheet = pngSize("hud-waves-sheet.png");
    // The sheet is two pictures wide. Each of its five rows is half the tallest picture, using
    // integer division, plus 48, and 56 more is added before the doubling. For example, a tallest
    // picture of 200 gives 2 × (5 × 148 + 56) = 1592.
    EXPECT_EQ(sheet.width(), 716 * 2);
    EXPECT_EQ(sheet.height(), 2 * (5 * (tallest / 2 + 48) + 56)) << "five rows and the margins";
}

// Invalid values and one removed key are stored, and the label is faulted to show the start. The
// run fails that case, yet the negative control passes, the picture stays on disk, and all six
// keys read back as before.
TEST_F(HUDRenderTest, ALabelShowingTheStartFailsTheCaptionCheckAndTheRunPutsEverythingBack) {
    auto& d = platform::Defaults::standard();
    d.setString(Prefs::Key::hudStyle, "sparkly");
    d.remove(Prefs::Key::hudSize);
    d.setBool(Prefs::Key::hudShowsText, false);
    d.setString(Prefs::Key::hudShowsMeter, "maybe");
    d.setString(Prefs::Key::pillColorHex, "#zz");
    // Reads each key as an optional, so a key missing before must also be missing after.
    const auto before = [&] {
        std::vector<std::optional<platform::DefaultsValue>> v;
        for (const char* k : {Prefs::Key::hudStyle, Prefs::Key::hudSize, Prefs::Key::hudShowsText,
                              Prefs::Key::hudShowsMeter, Prefs::Key::pillColor, Prefs::Key::pillColorHex})
            v.push_back(d.object(k));
        return v;
    };
    const auto stored = before();
    HUDRender::faults().showStart = true;
    bool ok = true;
    const std::string out = captureOut([&] { ok = HUDRender::run(folder); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has(out, "FAIL hud-render/light/small-03-long: the HUD is not showing the END of the utterance, or "
                         "the label spills past the panel")) << out;
    EXPECT_TRUE(has(out, "PASS hud-render/negative-control: showing the START of an utterance instead of its end was "
                         "correctly caught"));
    EXPECT_FALSE(pngSize("hud-light-small-03-long.png").isEmpty()) << "a failing layout keeps its picture";
    EXPECT_EQ(before(), stored);
    // SetUp switched offscreen on, so seeing it off shows that the run put the switch back itself.
    EXPECT_FALSE(HUD::offscreen);
    EXPECT_FALSE(HUDHistoryView::fixture.has_value());
}

TEST_F(HUDRenderTest, APictureThatCannotBeWrittenFailsWithoutAPass) {
    // Opening these two paths fails with EIO, so exactly these two pictures cannot be written.
    platform::Files::injectFailure(folder + "/hud-dark-large-04-unicode.png", platform::Files::Op::open, EIO);
    platform::Files::injectFailure(folder + "/hud-light-medium-09-reading.png", platform::Files::Op::open, EIO);
    bool ok = true;
    const std::string out = captureOut([&] { ok = HUDRender::run(folder); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has(out, "FAIL hud-render/dark/large-04-unicode: no PNG")) << out;
    EXPECT_TRUE(has(out, "FAIL hud-render/light-medium-09-reading: no PNG")) << out;
    EXPECT_EQ(out.find("PASS hud-render/dark/large-04-unicode"), std::string::npos);
    EXPECT_EQ(out.find("PASS hud-render/light-medium-09-reading"), std::string::npos);
    // Everything else passed, and the counts of characters are of characters, not bytes.
    EXPECT_NE(out.find(", 51 chars, contained -> hud-light-large-04-unicode.png"), std::string::npos) << out;
    EXPECT_NE(out.find(", 201 chars, contained -> hud-dark-badge-03-long.png"), std::string::npos) << out;
    size_t fails = 0;
    // Each search resumes one byte after the last match, so every FAIL is counted, and exactly two
    // must be present.
    for (size_t at = out.find("FAIL"); at != std::string::npos; at = out.find("FAIL", at + 1)) ++fails;
    EXPECT_EQ(fails, 2u) << out;
}
