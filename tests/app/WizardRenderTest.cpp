// The wizard render check's judging: the sampling grid (every pixel across a narrow picture), colours
// at 5 bits, brightness bins with 1.0 in the last one, shares normalised; and the run's lines and
// answer with the wizard drawn, with a wizard that ignores the appearance, without a bitmap and
// with a folder that cannot be written.
#include "app/WizardRender.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace murmelo {
namespace {

namespace WR = WizardRender;

QImage filled(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(WizardRenderReading, BrightnessBinsHoldTheirEdges) {
    const std::pair<double, int> cases[] = {{0.0, 0}, {0.1249, 0}, {0.125, 1}, {0.5, 4}, {0.99, 7}, {1.0, 7}};
    for (const auto& [brightness, expected] : cases) EXPECT_EQ(WR::bin(brightness), expected) << brightness;
}

TEST(WizardRenderReading, ANarrowPictureIsSampledAtEveryPixelAcross) {
    // Each column its own 5-bit colour: all 90 are seen below 120 pixels.
    const auto level = [](int k) { return int(std::lround((k + 0.5) * 255 / 31)); };
    QImage narrow(90, 4, QImage::Format_ARGB32);
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < 4; ++y) narrow.setPixelColor(x, y, QColor(level(x % 10 * 3), level(x / 10 * 3), 0));
    EXPECT_EQ(WR::read(narrow).distinctColours, 90);
    // Wider than the grid: every second column at 240 pixels, so alternating columns show one colour.
    QImage wide(240, 240, QImage::Format_ARGB32);
    for (int x = 0; x < 240; ++x)
        for (int y = 0; y < 240; ++y) wide.setPixelColor(x, y, x % 2 ? QColor(Qt::black) : QColor(Qt::white));
    const auto striped = WR::read(wide);
    EXPECT_EQ(striped.distinctColours, 1);
    EXPECT_DOUBLE_EQ(striped.meanLuminance, 1.0);
    EXPECT_DOUBLE_EQ(striped.histogram[7], 1.0) << "white lands in the last bin, not past it";
}

TEST(WizardRenderReading, ColoursAtFiveBitsAndSharesNormalised) {
    // Two greens closer than a 5-bit step are one colour; half the picture black, half white.
    QImage image(100, 100, QImage::Format_ARGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            image.setPixelColor(x, y, y < 50 ? QColor(0, 0, x < 50 ? 0 : 5) : QColor(255, 255, 255));
    const auto reading = WR::read(image);
    EXPECT_EQ(reading.distinctColours, 2);
    EXPECT_NEAR(reading.meanLuminance, 0.5, 1e-3);
    EXPECT_NEAR(reading.histogram[0], 0.5, 1e-9);
    EXPECT_NEAR(reading.histogram[7], 0.5, 1e-9);
    // One pixel: divided by 1.
    const auto one = WR::read(filled(1, 1, QColor(128, 128, 128)));
    EXPECT_EQ(one.distinctColours, 1);
    EXPECT_DOUBLE_EQ(one.histogram[4], 1.0);
    // Nothing to read: nothing counted.
    EXPECT_EQ(WR::read(QImage()).distinctColours, 0);
    WR::Histogram light{}, dark{};
    light[7] = 1;
    dark[0] = 0.75;
    dark[7] = 0.25;
    EXPECT_DOUBLE_EQ(WR::delta(light, dark), 1.5);
}

// A stand-in drawing with a gradient band of many colours on a ground that follows the appearance.
class Drawing : public QWidget {
public:
    explicit Drawing(bool dark) : dark_(dark) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), dark_ ? QColor(30, 30, 32) : QColor(246, 246, 248));
        for (int x = 0; x < width(); ++x) p.fillRect(QRect(x, 100, 1, 80), QColor::fromHsv(x * 359 / width(), 200, 230));
    }

private:
    bool dark_;
};

class WizardRenderRun : public testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        folder = platform::Paths::temporaryDirectory() + "/wizard-render-test/nested";
        std::filesystem::remove_all(folder);
        make = [](bool dark) -> QWidget* { return new Drawing(dark); };
    }
    void TearDown() override {
        WR::Seams::reset();
        platform::RunLoop::main().drainPosted();
        platform::Clock::useReal();
    }
    std::pair<bool, std::string> run() {
        std::ostringstream out;
        const bool ok = WR::run(folder, make, out);
        return {ok, out.str()};
    }
    std::string folder;
    WR::WizardMaker make;
};

TEST_F(WizardRenderRun, TwoPassingPicturesThatDifferPass) {
    const bool darkBefore = platform::System::darkAppearance();
    const double before = platform::Clock::now();
    const auto [ok, out] = run();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(platform::System::darkAppearance(), darkBefore) << "the appearance is given back";
    EXPECT_NEAR(platform::Clock::now() - before, 2 * WR::settleSeconds, 1e-6) << "0.6 s on the clock per scheme";
    const std::regex lines(
        "PASS wizard-render/light: 1320x1400, ([0-9]+) bytes, ([0-9]+) distinct colours, mean luminance 0\\.[0-9]{3} -> "
        ".*/nested/wizard-light\\.png\n"
        "PASS wizard-render/dark: 1320x1400, ([0-9]+) bytes, ([0-9]+) distinct colours, mean luminance 0\\.[0-9]{3} -> "
        ".*/nested/wizard-dark\\.png\n"
        "PASS wizard-render/themes: light and dark genuinely differ \\(delta [0-9]\\.[0-9]{4}\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, lines)) << out;
    EXPECT_EQ(std::stoul(m[1]), std::filesystem::file_size(folder + "/wizard-light.png"));
    EXPECT_EQ(std::stoul(m[3]), std::filesystem::file_size(folder + "/wizard-dark.png"));
}

TEST_F(WizardRenderRun, AWizardThatIgnoresTheAppearanceFailsTheThemes) {
    WR::Seams::ignoreAppearance = true;
    const auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("PASS wizard-render/light: "), std::string::npos) << out;
    EXPECT_NE(out.find("PASS wizard-render/dark: "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("FAIL wizard-render/themes: light and dark are effectively identical (delta 0.0000); "
                              "the theme hook is not working\n"))
        << out;
}

TEST_F(WizardRenderRun, NoBitmapFailsEachSchemeAndSkipsTheThemes) {
    WR::Seams::bitmap = [](QWidget&) { return std::optional<QImage>(); };
    const auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "FAIL wizard-render/light: could not create a bitmap\n"
                   "FAIL wizard-render/dark: could not create a bitmap\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/wizard-light.png"));
}

TEST_F(WizardRenderRun, AFlatPictureFailsItsLine) {
    // A wizard that draws nothing but its ground: one colour a scheme.
    make = [](bool dark) -> QWidget* {
        auto* flat = new QWidget;
        flat->setAutoFillBackground(true);
        QPalette palette = flat->palette();
        palette.setColor(QPalette::Window, dark ? Qt::black : Qt::white);
        flat->setPalette(palette);
        return flat;
    };
    const auto [ok, out] = run();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL wizard-render/light: 1320x1400, "), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes, 1 distinct colours, mean luminance 1.000 -> "), std::string::npos) << out;
    EXPECT_NE(out.find(" bytes, 1 distinct colours, mean luminance 0.000 -> "), std::string::npos) << out;
    EXPECT_NE(out.find("PASS wizard-render/themes: light and dark genuinely differ (delta 2.0000)"), std::string::npos)
        << "the themes differ, the pictures alone fail: " << out;
}

TEST_F(WizardRenderRun, AFolderThatCannotBeWrittenShowsZeroBytesAndStillJudges) {
    // A file where the folder should be: neither the folder nor the pictures can be made.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    { std::ofstream(folder) << "in the way"; }
    const auto [ok, out] = run();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("PASS wizard-render/light: 1320x1400, 0 bytes, "), std::string::npos) << out;
    EXPECT_NE(out.find("PASS wizard-render/dark: 1320x1400, 0 bytes, "), std::string::npos) << out;
    std::filesystem::remove(folder);
}

}  // namespace
}  // namespace murmelo
