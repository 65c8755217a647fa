// The compact pill's renders: each compact style and size in six cases, each checked that its words
// fit, and the negative control that proves a cut-off message is caught; then the quiet-speaker bar
// check and the after-polish chip's own renders.
#include "display/HUDRender.h"

#include "core/Prefs.h"
#include "display/CompactHUDView.h"
#include "display/HUD.h"
#include "display/HUDNeighbours.h"

#include <cmath>
#include <iostream>

namespace murmelo::HUDRender {

// Fifteen levels between 0.05 and 0.9. The speaking case feeds them one per 1/30 s step, so half a
// second of speech.
const std::vector<float>& speech() {
    static const std::vector<float> levels = {0.05f, 0.2f, 0.45f, 0.7f, 0.85f, 0.6f, 0.3f, 0.5f,
                                              0.75f, 0.9f, 0.65f, 0.4f, 0.55f, 0.8f, 0.6f};
    return levels;
}

namespace {
struct Case {
    const char* name;
    void (*setUp)(HUD&);
};

// Does nothing when the HUD shows no compact view.
void advance(HUD& hud, double dt) {
    if (CompactHUDView* pill = hud.compactView()) pill->advance(dt);
}

// Each setup runs on a fresh HUD whose pill has stopped animating. The pill is then advanced six
// times by 1/60 s before drawing.
const Case cases[] = {
    {"listening", [](HUD&) {}},
    {"speaking",
     [](HUD& h) {
         for (float level : speech()) {
             h.update(level);
             advance(h, 1.0 / 30);
         }
     }},
    {"finishing", [](HUD& h) { h.finishing("Let's move the board memo to Thursday. \u2026"); }},
    {"message", [](HUD& h) { h.update(std::string("Didn't catch that.")); }},
    {"message-long",
     [](HUD& h) {
         h.update(std::string("Too quiet to hear. Move closer, or raise input volume. Microphone access is off, so "
                              "open Settings to turn it back on."));
     }},
    {"error-live",
     [](HUD& h) {
         h.setLive(true);
         h.update(std::string("Microphone access is off."));
     }},
};

void say(const std::string& line) { std::cout << line << std::endl; }

bool renderCase(const std::string& folder, const std::string& name, const Case& c) {
    const std::string where = "hud-render/compact/" + name;
    HUD hud;
    hud.show();
    // Stopping the animation first leaves the pill's state to the manual advance calls alone.
    if (CompactHUDView* pill = hud.compactView()) pill->stopAnimating();
    c.setUp(hud);
    for (int i = 0; i < 6; ++i) advance(hud, 1.0 / 60);
    // With the compactWidth fault set, the pill is squeezed to that width after setup, so the fit
    // check below must fail.
    if (CompactHUDView* pill = hud.compactView(); pill && faults().compactWidth)
        pill->resize(static_cast<int>(*faults().compactWidth), pill->height());
    bool ok = true;
    QWidget* view = hud.renderableView();
    const QImage image = snapshot(view);
    const auto data = image.isNull() ? std::nullopt : png(image);
    if (!view) say("FAIL " + where + ": no content view");
    else if (image.isNull()) say("FAIL " + where + ": no bitmap");
    else if (!data || !write(folder, "compact-" + name, *data)) say("FAIL " + where + ": no PNG");
    else if (hud.labelOverflowsPanel()) say("FAIL " + where + ": the message does not fit inside the pill");
    else
        say("PASS " + where + ": " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
            " -> hud-compact-" + name + ".png");
    // Recomputed from the same conditions as the message chain above; labelOverflowsPanel is asked
    // a second time after the write.
    ok = view && !image.isNull() && data && !hud.labelOverflowsPanel();
    hud.hide();
    return ok;
}
}  // namespace

bool renderCompact(const std::string& folder) {
    bool ok = true;
    // Only the styles isCompact accepts are drawn, each at three sizes in six cases. Names look
    // like "ribbon-medium-speaking".
    for (HUDStyle style : {HUDStyle::caption, HUDStyle::ribbon, HUDStyle::orb}) {
        if (!isCompact(style)) continue;
        for (HUDSize size : {HUDSize::small, HUDSize::medium, HUDSize::large}) {
            Prefs::setHudStyle(style);
            Prefs::setHudSize(size);
            for (const Case& c : cases)
                ok = renderCase(folder, rawValue(style) + "-" + rawValue(size) + "-" + c.name, c) && ok;
        }
    }

    // A medium ribbon squeezed to 140 points cannot hold this message; a fit test that accepts it proves
    // nothing about the pills above.
    bool caught = false;
    {
        // The control builds its own pill outside any HUD, so no stored setting affects it.
        CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, Prefs::hudWave());
        pill.set(CompactHUDView::Mode::message("Too quiet to hear. Move closer, or raise input volume."));
        // The height is the preferred height rounded up, so only the width is short.
        pill.resize(140, static_cast<int>(std::ceil(pill.preferredSize().height)));
        caught = !pill.contentFits();
    }
    say(caught ? "PASS hud-render/compact/negative-control: a cut-off message was caught"
               : "FAIL hud-render/compact/negative-control: a message cut off by a too-narrow pill was called fine, so "
                 "the compact PASSes prove nothing");

    const bool hisMic = renderHisMic(folder);
    bool chip = true;
    // An optional hook: when none is set, the chip counts as passed.
    if (HUDNeighbours::chipRender) chip = HUDNeighbours::chipRender(folder);
    return ok && caught && hisMic && chip;
}

}  // namespace murmelo::HUDRender
