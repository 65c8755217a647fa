// One 60 Hz frame of 40 voice bars: the motion's advance alone, and the bars driver's whole frame
// (feed, motion, layer layout) handed to its thread by a display link stepped by hand.
#include <benchmark/benchmark.h>

#include <cmath>

#include <QImage>
#include <QPainter>

#include "display/BarsDriver.h"
#include "core/Prefs.h"
#include "delivery/LiveWords.h"
#include "display/CompactHUDView.h"
#include "display/HUD.h"
#include "display/PillInk.h"
#include "platform/Clock.h"
#include "platform/QtApp.h"
#include "platform/Screens.h"

using namespace murmelo;

// The level swings between 0.01 and 0.09 at 0.3 radians a frame, a period of about 21 frames, so
// the bars never settle into a still state.
static void VoiceMotionAdvance40Bars(benchmark::State& state) {
    VoiceMotion motion(40);
    int frame = 0;
    for (auto _ : state) {
        motion.push({static_cast<float>(0.05 + 0.04 * std::sin(0.3 * frame)), 0.03f});
        benchmark::DoNotOptimize(motion.advance(1.0 / 60));
        ++frame;
    }
}
BENCHMARK(VoiceMotionAdvance40Bars);

// The virtual clock keeps the driver off wall time, and the frames advance only when the loop
// steps the link.
static void BarsDriverFrame40Bars(benchmark::State& state) {
    platform::Clock::useVirtual();
    VoiceFeed feed;
    auto motion = std::make_shared<VoiceMotion>(40);
    BarsDriver driver(40, motion, PillInk::glow(), feed);
    driver.place({{100, 18}, 2.5, 2.5, 24, false});
    driver.start(platform::Screens::builtIn());
    auto link = driver.link();
    // Waiting here means the first timed step lands on a link that is already running.
    link->waitUntilRunning();
    // The timestamps start at 1000 and move 1/60 s a frame. Each sample is stamped with the
    // current time before the link steps to the next frame.
    double ts = 1000;
    int frame = 0;
    for (auto _ : state) {
        feed.push({static_cast<float>(0.05 + 0.04 * std::sin(0.3 * frame)), 0.03f}, ts);
        link->step(ts += 1.0 / 60);
        ++frame;
    }
    driver.stop();
    platform::Clock::useReal();
}
BENCHMARK(BarsDriverFrame40Bars);

// One redraw of a listening pill at 2x, fed levels as it goes.
static void PillFrame(benchmark::State& state, HUDStyle style) {
    platform::QtApp::ensure(true);
    CompactHUDView pill(style, HUDSize::medium, false, HUDWave::bars);
    QImage img(pill.width() * 2, pill.height() * 2, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        pill.push(static_cast<float>(0.05 + 0.04 * std::sin(0.3 * frame++)));
        pill.advance(1.0 / 60);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(2, 2);
        pill.paint(p);
    }
}
static void PillFrameMediumBarsRibbon(benchmark::State& s) { PillFrame(s, HUDStyle::ribbon); }
static void PillFrameMediumOrb(benchmark::State& s) { PillFrame(s, HUDStyle::orb); }
BENCHMARK(PillFrameMediumBarsRibbon);
BENCHMARK(PillFrameMediumOrb);

// One frame of the caption panel at 2x: medium, two lines of words, the meter moving.
static void CaptionFrameMediumTwoLines(benchmark::State& state) {
    platform::QtApp::ensure(true);
    platform::Clock::useVirtual();
    // The offscreen flag is saved here and put back at the end. The inner block destroys the HUD
    // before the forced live words are cleared.
    const bool wasOffscreen = HUD::offscreen;
    HUD::offscreen = true;
    Prefs::setHudStyle(HUDStyle::caption);
    Prefs::setHudSize(HUDSize::medium);
    Prefs::setHudShowsText(true);
    Prefs::setHudShowsMeter(true);
    LiveWords::setForced(true);
    {
        HUD hud;
        hud.setLive(true);
        hud.show();
        // The long text fills two caption lines. In the loop, update takes a float meter level
        // between 0.1 and 0.5.
        hud.update("Let's move the board memo to Thursday and send the draft tonight, then call the printer "
                   "about the proofs.");
        QWidget* view = hud.renderableView();
        QImage img(view->width() * 2, view->height() * 2, QImage::Format_ARGB32_Premultiplied);
        // A pixel ratio of 2 makes render draw the view at 2x into the doubled image.
        img.setDevicePixelRatio(2);
        int frame = 0;
        for (auto _ : state) {
            hud.update(static_cast<float>(0.3 + 0.2 * std::sin(0.3 * frame++)));
            img.fill(Qt::transparent);
            view->render(&img);
        }
    }
    LiveWords::setForced(std::nullopt);
    HUD::offscreen = wasOffscreen;
    platform::Clock::useReal();
}
BENCHMARK(CaptionFrameMediumTwoLines);

BENCHMARK_MAIN();
