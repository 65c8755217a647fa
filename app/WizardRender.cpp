/*
 * Draws the permission wizard offscreen once per appearance and judges each picture. For each of
 * "light" and "dark", run sets the system appearance, hosts the wizard from the maker, lets the
 * run loop settle, draws a bitmap, writes it as PNG and reads it back for its size. read samples
 * each bitmap on a grid and gives its distinct colours and a brightness histogram. After both
 * passes, delta compares the two histograms and gives the themes verdict. The appearance in force
 * before the run is put back at the end.
 */
#include "app/WizardRender.h"

#include "core/Brand.h"
#include "core/NumberText.h"
#include "app/MurmeloPermissionWizard.h"
#include "permscreens/QMPermissionWizardViewWidget.h"
#include "permwizard/WidgetBitmap.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/QtApp.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <QColor>
#include <QColorSpace>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>

namespace murmelo::WizardRender {

std::function<std::optional<QImage>(QWidget&)> Seams::bitmap;
bool Seams::ignoreAppearance = false;

void Seams::reset() {
    bitmap = nullptr;
    ignoreAppearance = false;
}

// Scales brightness to a bin index and clamps it: 0.5 gives 4, and 1.0 gives 8, clamped to 7, so
// the last bin holds pure white.
int bin(double brightness) { return std::clamp(static_cast<int>(brightness * bins), 0, bins - 1); }

// Each histogram sums to 1, so the result runs from 0 for identical histograms to 2 for histograms
// with no bin in common.
double delta(const Histogram& light, const Histogram& dark) {
    double sum = 0;
    for (int i = 0; i < bins; ++i) sum += std::abs(light[size_t(i)] - dark[size_t(i)]);
    return sum;
}

Reading read(const QImage& bitmap) {
    Reading reading;
    if (bitmap.isNull()) return reading;
    // A picture in another colour space is read in sRGB; one without a space is taken as sRGB already.
    QImage image = bitmap;
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const int w = image.width(), h = image.height();
    // The step is a pixel count, not a fraction. A width of 1320 gives a step of 11 and 120
    // samples across; a width under 120 samples every pixel.
    const int across = w < grid ? 1 : w / grid, down = h < grid ? 1 : h / grid;
    std::set<int> colours;
    double total = 0;
    int counted = 0;
    for (int y = 0; y < h; y += down)
        for (int x = 0; x < w; x += across) {
            const QColor c = image.pixelColor(x, y).toRgb();
            if (!c.isValid()) continue;
            const double r = c.redF(), g = c.greenF(), b = c.blueF();
            // Each channel is cut to 0...31 and packed into 15 bits, so white packs as (31 << 10)
            // | (31 << 5) | 31. The set's size is the count of distinct colours at that precision.
            const int packed = (int(r * levels) << 10) | (int(g * levels) << 5) | int(b * levels);
            colours.insert(packed);
            const double brightness = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            total += brightness;
            reading.histogram[size_t(bin(brightness))] += 1;
            ++counted;
        }
    // With zero or one sample the shares are divided by 1, which avoids dividing by zero when
    // nothing was counted.
    const double by = counted < 2 ? 1 : counted;
    for (auto& share : reading.histogram) share /= by;
    reading.distinctColours = static_cast<int>(colours.size());
    reading.meanLuminance = total / by;
    return reading;
}

bool run(const std::string& folder, const WizardMaker& make, std::ostream& out) {
    platform::QtApp::ensure(true);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    bool result = true;
    std::map<std::string, Histogram> histograms;
    const bool darkBefore = platform::System::darkAppearance();
    for (const std::string scheme : {"light", "dark"}) {
        // With ignoreAppearance set, both passes draw in light, so the histograms should match and
        // the themes check should fail.
        const bool dark = scheme == "dark" && !Seams::ignoreAppearance;
        platform::System::setDarkAppearance(dark);
        // The host owns the wizard: both go at the end of the pass.
        auto host = std::make_unique<QWidget>();
        host->setGeometry(0, 0, width, height);
        host->setAutoFillBackground(false);
        QWidget* wizard = make ? make(dark) : nullptr;
        if (wizard) {
            wizard->setParent(host.get());
            wizard->setGeometry(0, 0, width, height);
        }
        // Shown without a screen, so the view appears and reads every permission as it would on one.
        host->setAttribute(Qt::WA_DontShowOnScreen);
        host->show();
        WidgetBitmap::layOut(*host);
        // The first lay-out lets the view start its asynchronous updates. The second picks up
        // whatever changed during the settle time, before drawing.
        platform::RunLoop::main().runFor(settleSeconds);
        WidgetBitmap::layOut(*host);
        const auto bitmap = Seams::bitmap ? Seams::bitmap(*host) : WidgetBitmap::draw(*host);
        // A skipped scheme adds no histogram, so the themes comparison below is left out. The run
        // still returns false.
        if (!bitmap || bitmap->isNull()) {
            out << "FAIL wizard-render/" << scheme << ": could not create a bitmap" << std::endl;
            result = false;
            continue;
        }
        const std::optional<QByteArray> encoded = WidgetBitmap::png(*bitmap);
        if (!encoded) {
            out << "FAIL wizard-render/" << scheme << ": could not encode PNG" << std::endl;
            result = false;
            continue;
        }
        const std::string path = (std::filesystem::path(folder) / ("wizard-" + scheme + ".png")).string();
        {
            // A plain write: a folder that cannot take it shows as 0 bytes below.
            FILE* file = std::fopen(path.c_str(), "wb");
            if (file) {
                std::fwrite(encoded->constData(), 1, static_cast<size_t>(encoded->size()), file);
                std::fclose(file);
            }
        }
        const Reading reading = read(*bitmap);
        histograms[scheme] = reading.histogram;
        // The file is read back so the printed byte count shows what reached the disk, or 0 when
        // nothing did.
        const auto written = platform::Files::read(path);
        const bool pass = reading.distinctColours > minColours;
        if (!pass) result = false;
        out << (pass ? "PASS" : "FAIL") << " wizard-render/" << scheme << ": " << bitmap->width() << "x"
            << bitmap->height() << ", " << (written ? written->size() : 0) << " bytes, " << reading.distinctColours
            << " distinct colours, mean luminance " << NumberText::printed("%.3f", reading.meanLuminance) << " -> "
            << path << std::endl;
    }
    // Restored after both passes, including passes that ended early through continue.
    platform::System::setDarkAppearance(darkBefore);
    // The themes comparison needs both histograms. Without them the result is only the per-picture
    // verdicts.
    if (histograms.size() < 2) return result;
    const double d = delta(histograms["light"], histograms["dark"]);
    if (d < minDelta) {
        out << "FAIL wizard-render/themes: light and dark are effectively identical (delta "
            << NumberText::printed("%.4f", d) << "); the theme hook is not working" << std::endl;
        return false;
    }
    out << "PASS wizard-render/themes: light and dark genuinely differ (delta " << NumberText::printed("%.4f", d)
        << ")" << std::endl;
    return result;
}

bool run(const std::string& folder, std::ostream& out) {
    // A check that only draws: the person's permission record, launch mark and identity epoch stay as
    // they are; the readings and pictures are the same either way.
    MurmeloPermissionWizard::configure(false);
    return run(
        folder,
        [](bool dark) -> QWidget* {
            auto model = std::make_unique<QMPermissionWizardView>(Brand::wizard(), MurmeloPermissionWizard::product(),
                                                                  MurmeloPermissionWizard::permissions(), [] {});
            return new QMPermissionWizardViewWidget(std::move(model), dark);
        },
        out);
}

}  // namespace murmelo::WizardRender
