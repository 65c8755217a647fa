// The quiet-speaker bar check: a pill fed a quiet speaker's measured levels must draw bars nearly as
// tall as one fed a loud fixture, and a pill fed only a quiet room at most half as tall, measured on
// the drawn pictures in Deep navy at the small size.
#include "display/HUDRender.h"

#include "core/Prefs.h"
#include "display/CompactHUDView.h"
#include "display/HUD.h"
#include "display/PillInk.h"

#include <QColorSpace>

#include <cmath>
#include <iostream>

namespace murmelo::HUDRender {

const std::vector<float>& hisSpeech() {
    static const std::vector<float> levels = {0.015f, 0.024f, 0.032f, 0.049f, 0.041f,
                                              0.028f, 0.019f, 0.036f, 0.049f, 0.03f};
    return levels;
}

double barHeight(const QImage& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    if (h <= 0 || w / 3 >= 2 * w / 3) return 0;
    QImage img = bitmap;
    if (img.colorSpace().isValid() && img.colorSpace() != QColorSpace(QColorSpace::SRgb))
        img.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    img = img.convertToFormat(QImage::Format_ARGB32);
    int longest = 0;
    for (int x = w / 3; x < 2 * w / 3; ++x) {
        int run = 0;
        for (int y = 0; y < h; ++y) {
            const QRgb c = img.pixel(x, y);
            const bool bright = qAlpha(c) / 255.0 > 0.5 && (qRed(c) + qGreen(c) + qBlue(c)) / (3 * 255.0) > 0.6;
            run = bright ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return double(longest) / h;
}

namespace {
void say(const std::string& line) { std::cout << line << std::endl; }

struct Shot {
    std::optional<double> height;  // none when no picture could be made
    bool written = false;
};

// Draws a pill fed these levels and measures its bars.
Shot shootFixture(const std::string& folder, const std::string& name, const std::vector<float>& levels) {
    HUD hud;
    hud.show();
    CompactHUDView* pill = hud.compactView();
    if (pill) pill->stopAnimating();
    for (float level : levels) {
        hud.update(level);
        if (pill) pill->advance(1.0 / 30);
    }
    for (int i = 0; i < 6 && pill; ++i) pill->advance(1.0 / 60);
    if (pill && faults().barsDrawNothing) pill->setClosing(true);
    const QImage image = snapshot(hud.renderableView());
    Shot shot;
    if (!image.isNull()) {
        const auto data = png(image);
        shot.written = data && write(folder, "hismic-" + name, *data);
        shot.height = barHeight(image);
    }
    hud.hide();
    return shot;
}

std::vector<float> repeated(float level, int n) { return std::vector<float>(static_cast<size_t>(n), level); }

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string percent(double share) { return std::to_string(std::lround(share * 100)); }
}  // namespace

bool renderHisMic(const std::string& folder) {
    const StoredSettings stored({Prefs::Key::pillColor, Prefs::Key::hudStyle, Prefs::Key::hudSize});
    Prefs::setPillColor(PillColor::deepNavy);
    Prefs::setHudStyle(HUDStyle::ribbon);
    Prefs::setHudSize(HUDSize::small);

    const std::vector<float> room = repeated(hisRoom, 30);
    std::vector<float> his;
    for (int i = 0; i < 4; ++i) his = joined(his, hisSpeech());
    std::vector<float> loud = repeated(0.02f, 30);
    for (int i = 0; i < 4; ++i)
        for (float level : hisSpeech()) loud.push_back(level * 18);

    bool ok = false;
    const Shot loudShot = shootFixture(folder, "loud-fixture", loud);
    const Shot speakingShot = shootFixture(folder, "speaking", joined(room, his));
    const Shot roomShot = shootFixture(folder, "room-only", joined(room, room));
    const auto L = loudShot.height, S = speakingShot.height, R = roomShot.height;
    if (!L || !S || !R) {
        say("FAIL hud-render/his-mic: a pill could not be drawn");
    } else if (!loudShot.written || !speakingShot.written || !roomShot.written) {
        say("FAIL hud-render/his-mic: no PNG");
    } else {
        // A pill that draws no bars at all would pass both comparisons at 0%; the loud fixture must
        // draw something for either comparison to mean anything.
        const bool tall = *L > 0 && *S >= 0.8 * *L;
        const bool calm = *R <= 0.5 * *S;
        if (!tall)
            say("FAIL hud-render/his-mic: his speech draws bars " + percent(*S) + "% of the pill, the loud fixture " +
                percent(*L) + "%");
        if (!calm)
            say("FAIL hud-render/his-mic/decoy: the room alone draws " + percent(*R) + "% against his speech " +
                percent(*S) + "%, so the bar reading cannot tell a live pill from a resting one");
        ok = tall && calm;
        if (ok)
            say("PASS hud-render/his-mic: his measured speech draws bars " + percent(*S) + "% of the pill (loud fixture " +
                percent(*L) + "%), the room alone " + percent(*R) + "%, in Deep navy at his size -> hud-hismic-speaking.png");
    }
    stored.restore();
    PillInk::refresh();
    return ok;
}

}  // namespace murmelo::HUDRender
