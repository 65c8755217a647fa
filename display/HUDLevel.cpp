/*
 * Converts a linear microphone level into a bar height from 0 to 1 by working in decibels and
 * keeping state between calls. floorDB follows the quietest recent sound, peakDB follows the
 * loudest, and the bar spans the room between them. The date-based overload turns successive dates
 * into step lengths for the step-based one, with last as its memory. selftest replays scripted
 * levels through fresh or copied curves and collects one message for each threshold the given
 * tuning misses.
 */
#include "display/HUDLevel.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

double HUDLevel::shown(float level, float dt) {
    const LevelTuning& k = tuning;
    // NaN, infinite and negative levels count as silence, never as a sound to learn from.
    const float x = std::isfinite(level) ? level : 0.f;
    // The level is clamped to 0.00001 before the log, so 0 gives -100 dB; 0.004 gives about -48 dB
    // and 0.049 about -26 dB.
    const float db = 20.f * std::log10(std::max(x, 0.00001f));
    // Returns before touching floorDB or peakDB, so digital silence never drags the floor down.
    // With default tuning that is anything under -85 dB, including 0.
    if (db < k.digitalSilence) return 0;
    const float step = std::isfinite(dt) ? std::max(dt, 0.f) : 0.f;

    // The first audible level seeds the floor at its own dB, raised to quietest if it is lower.
    const float base = floorDB ? *floorDB : std::max(db, k.quietest);
    // The floor drops at once to a quieter sound but climbs by at most floorRise × step. At floor
    // -48, db -26 and step 0.05, it rises only 0.075 dB, so speech barely lifts it.
    const float floor = db < base ? std::max(db, k.quietest) : base + std::min(k.floorRise * step, db - base);
    floorDB = floor;

    // The peak jumps up to any louder level and otherwise sinks by peakFall × step.
    float peak = peakDB < db ? db : peakDB - k.peakFall * step;
    // Keeping the peak at least minRange above the floor stops room noise alone from spreading
    // across the whole bar.
    peak = std::max(peak, floor + k.minRange);
    peakDB = peak;

    // Worked with floor -48 and peak -26: span = -26 - 6 + 48 - 3 = 13. So -26 dB gives 19/13,
    // clamped to 1, and 0.015 (about -36.5 dB) gives 8.5/13, about 0.65.
    const float span = peak - k.headroom - floor - k.margin;
    // A span of zero or less shows a full bar; this happens only when headroom plus margin reaches
    // the range between floor and peak.
    const float value = span > 0 ? (db - floor - k.margin) / span : 1.f;
    return std::clamp(static_cast<double>(value), 0.0, 1.0);
}

double HUDLevel::shown(float level, Date now) {
    float dt = 0.05f;
    // The gap is clamped to 0 ... 0.5 s. A date earlier than the last counts as no time, and a
    // long pause moves floor and peak by at most half a second's worth.
    if (last) dt = static_cast<float>(std::clamp((now - *last).count(), 0.0, 0.5));
    last = now;
    return shown(level, dt);
}

namespace {
int percent(double v) { return static_cast<int>(v * 100); }  // cut, not rounded

// The bar heights at three moments of a scripted session; room keeps only the last of the ten
// closing room levels.
struct Spoken {
    double loud = 0, soft = 0, room = 0;
};

// One second of room, two seconds of a repeating phrase, then one loud and one soft level and ten of
// room again; levels 50 ms apart, timed by dates.
Spoken speak(const LevelTuning& tuning, float room, const float phrase[4]) {
    HUDLevel curve;
    curve.tuning = tuning;
    // Only differences between dates reach shown, so the start value just needs to be a fixed
    // point in time.
    const HUDLevel::Date start{std::chrono::duration<double>(1'800'000'000.0)};
    auto at = [&](int i) { return start + std::chrono::duration<double>(i * 0.05); };
    int i = 0;
    for (; i < 20; ++i) curve.shown(room, at(i));
    for (int j = 0; i < 60; ++i, ++j) curve.shown(phrase[j % 4], at(i));
    Spoken s;
    s.loud = curve.shown(phrase[0], at(i++));
    s.soft = curve.shown(phrase[1], at(i++));
    for (int j = 0; j < 10; ++j) s.room = curve.shown(room, at(i++));
    return s;
}
}  // namespace

bool HUDLevel::selftest(const LevelTuning& tuning) {
    std::vector<std::string> fails;
    auto pc = [](double v) { return std::to_string(percent(v)); };

    const float his[4] = {0.049f, 0.015f, 0.032f, 0.015f};
    const Spoken him = speak(tuning, 0.004f, his);
    if (him.loud < 0.85) fails.push_back("his loud speech (0.049) draws " + pc(him.loud) + "%, under 85%");
    if (him.soft < 0.30) fails.push_back("his soft speech (0.015) draws " + pc(him.soft) + "%, under 30%");
    if (him.room > 0.10) fails.push_back("the room after he stops draws " + pc(him.room) + "%");

    {
        const float roomDB = 20.f * std::log10(0.004f);
        // Starts with the floor already at the room level and the peak 14 dB above it, so the
        // check sees a settled curve without the learning phase.
        HUDLevel curve(roomDB, roomDB + 14);
        curve.tuning = tuning;
        for (int i = 0; i < 80; ++i) curve.shown(i % 4 == 0 ? 0.049f : 0.03f, 0.025f);
        // Copies give both probes the same learned state, so one probe cannot alter what the other
        // sees.
        HUDLevel a = curve, b = curve;
        const double ordinary = a.shown(0.02f, 0.025f);
        const double gap = b.shown(0.005f, 0.025f);
        if (ordinary < 0.80) fails.push_back("his ordinary speech (0.020) draws " + pc(ordinary) + "%, under 80%");
        if (gap > 0.20) fails.push_back("a gap between words draws " + pc(gap) + "%, over 20%");
    }
    {
        HUDLevel curve;
        curve.tuning = tuning;
        // Zeros fall under digitalSilence and return early, leaving floorDB unset until the room
        // level arrives.
        for (int i = 0; i < 40; ++i) curve.shown(0.f, 0.025f);
        double room = 0, speech = 0;
        for (int i = 0; i < 40; ++i) room = std::max(room, curve.shown(0.004f, 0.025f));
        for (int i = 0; i < 40; ++i) speech = std::max(speech, curve.shown(i % 4 == 0 ? 0.049f : 0.03f, 0.025f));
        if (room > 0.15) fails.push_back("after a zero-filled start the room drew " + pc(room) + "%");
        if (speech < 0.85) fails.push_back("after a zero-filled start his speech drew only " + pc(speech) + "%");
    }
    const float hot[4] = {0.4f, 0.1f, 0.25f, 0.1f};
    const Spoken loudMic = speak(tuning, 0.02f, hot);
    if (loudMic.loud < 0.85 || loudMic.soft < 0.30)
        fails.push_back("a loud mic draws " + pc(loudMic.loud) + "% / " + pc(loudMic.soft) + "%");
    {
        HUDLevel curve;
        curve.tuning = tuning;
        const HUDLevel::Date start{std::chrono::duration<double>(1'800'000'000.0)};
        double last = 0;
        // The room alternates between about -48 and -45 dB; with no speech, the bar must stay low.
        for (int i = 0; i < 60; ++i)
            last = curve.shown(i % 2 == 0 ? 0.004f : 0.0056f, start + std::chrono::duration<double>(i * 0.05));
        if (last > 0.15) fails.push_back("a silent room drew " + pc(last) + "%: the gain amplified noise");
    }

    for (const auto& f : fails) std::cout << "FAIL hud-level: " << f << "\n";
    if (fails.empty())
        std::cout << "PASS hud-level: his mic's loud speech draws " << percent(him.loud) << "% (fixed curve: " << 29
                  << "%), soft " << percent(him.soft) << "%, room " << percent(him.room) << "%; a louder mic "
                  << percent(loudMic.loud)
                  << "%; a silent room stays down, and a zero-filled start leaves the room flat\n";
    return fails.empty();
}

}  // namespace murmelo
