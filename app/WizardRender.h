#pragma once
// "--wizard-render": the app's permission wizard drawn offscreen in the light and the dark appearance,
// written as PNG files and judged. Each picture must hold enough distinct colours to be a real
// drawing, and the two pictures' brightness must be distributed differently enough to prove the
// wizard follows the appearance.
#include <QImage>

#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

class QWidget;

namespace murmelo::WizardRender {

inline constexpr const char* defaultFolder = "wizard-render";
inline constexpr int width = 660;  // points, the wizard and its host
inline constexpr int height = 700;
inline constexpr double settleSeconds = 0.6;  // the view's first asynchronous updates land meanwhile
inline constexpr int grid = 120;              // samples across and down
inline constexpr int levels = 31;             // 5 bits a channel
inline constexpr int minColours = 40;         // a picture needs more than this many distinct colours
inline constexpr int bins = 8;
inline constexpr double minDelta = 0.05;      // the themes' histograms differ at least this much

using Histogram = std::array<double, bins>;

// What the grid found in one picture.
struct Reading {
    int distinctColours = 0;
    double meanLuminance = 0;
    Histogram histogram{};  // each bin a share of the sampled pixels
};

// Every (width / 120)-th pixel across and every (height / 120)-th down (every pixel below 120),
// colours reduced to 5 bits a channel, brightness taken on the sRGB components as they stand.
Reading read(const QImage& bitmap);
// The histogram bin of a brightness in 0...1: the last bin holds 1.0.
int bin(double brightness);
// The sum over the bins of the light and dark shares' differences.
double delta(const Histogram& light, const Histogram& dark);

// Makes the wizard's root view for the appearance (true: dark); the run sizes it 660 × 700 and owns it.
using WizardMaker = std::function<QWidget*(bool dark)>;

// Test seams of the run's own steps: a host that gives no bitmap, and the old rule of a wizard built
// and hosted in the light appearance whatever the scheme.
struct Seams {
    // The 2x bitmap of the host; unset, drawn from the host. Nothing when there is none.
    static std::function<std::optional<QImage>(QWidget& host)> bitmap;
    static bool ignoreAppearance;
    static void reset();
};

// Renders the wizard `make` builds into `folder` (made with its parents; a failure shows as 0 bytes),
// light then dark, and prints one line per picture and the themes line on `out`; true when every
// check passed.
bool run(const std::string& folder, const WizardMaker& make, std::ostream& out);

// The app's own wizard as it would show now: configured without writing the wizard's state, then the
// root view with the app's brand, product and list, an empty close action and the style in force,
// nothing forced, in the appearance of each scheme.
bool run(const std::string& folder, std::ostream& out);

}  // namespace murmelo::WizardRender
