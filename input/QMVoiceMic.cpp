/*
 * Decides from microphone level readings whether a take is silent or receiving no audio at all.
 * `floorDB` picks the level counted as sound, from a `Rule` and the learned usual level. A `Watch`
 * takes readings in order, holds a short majority window and records when sound was last heard,
 * and its `verdict` measures the quiet since then. `tick` turns verdicts into a single warning per
 * episode and a dismissal once sound returns, and `checks` runs fixed scenarios through it all.
 */
#include "input/QMVoiceMic.h"

#include <algorithm>
#include <limits>

namespace murmelo::QMVoiceMic {

// Positional values in the order of the Rule's members.
const Rule Rule::dictation{3.0, 3.0, 1.5, 40.0f, -70.0f, -80.0f, 8, 8};
const Rule Rule::recorder{20.0, 10.0, 5.0, 1000.0f, -90.0f, -90.0f, 8, 8};

const char* name(Verdict v) {
    switch (v) {
        case Verdict::fine: return "fine";
        case Verdict::silent: return "silent";
        case Verdict::nothingArriving: return "nothingArriving";
    }
    return "?";
}

const char* name(Action a) {
    switch (a) {
        case Action::none: return "none";
        case Action::warn: return "warn";
        case Action::dismiss: return "dismiss";
    }
    return "?";
}

float floorDB(const Rule& rule, std::optional<float> usualDB, int takes) {
    // A NaN gap or one of 500 dB or more turns learning off and uses the ceiling.
    if (std::isnan(rule.gapDB) || rule.gapDB >= 500.0f) return rule.ceilingDB;
    if (!usualDB || takes < rule.minLearnedTakes) return rule.unlearnedDB;
    // Example: usual -40, gap 40 gives -80, then capped at the ceiling.
    return std::min(rule.ceilingDB, *usualDB - rule.gapDB);
}

Watch::Watch(const Rule& r, double s) : rule(r), start(s), floor(r.unlearnedDB) {}

void Watch::observe(float db, double at, const std::function<float()>& floorFn) {
    if (!firstReading) {
        firstReading = at;
        // The floor is fixed at the first reading and kept for the whole watch.
        floor = floorFn ? floorFn() : rule.unlearnedDB;
    }
    lastReading = at;
    // A NaN reading counts as quiet.
    recent.push_back(!std::isnan(db) && db >= floor);
    const size_t keep = rule.soundWindow > 0 ? size_t(rule.soundWindow) : 1;
    while (recent.size() > keep) recent.pop_front();
    const size_t loud = size_t(std::count(recent.begin(), recent.end(), true));
    // Sound needs strictly more than half the window loud. With a window of 8, five loud readings
    // count, four do not.
    if (recent.size() < 2 * loud) lastSound = at;
}

void Watch::markRunning(double at) {
    if (!runningSince) runningSince = at;
}

Verdict Watch::verdict(double now) const {
    if (!firstReading) {
        // With no readings at all, the time is counted from when running began.
        if (runningSince && rule.noAudioSeconds <= now - *runningSince) return Verdict::nothingArriving;
        return Verdict::fine;
    }
    const double quietStart =
        std::max(*firstReading + rule.startGraceSeconds, lastSound.value_or(-std::numeric_limits<double>::infinity()));
    return rule.windowSeconds <= now - quietStart ? Verdict::silent : Verdict::fine;
}

Action tick(Watch& w, double now, bool running, bool showing) {
    if (running && !w.runningSince) w.runningSince = now;
    // Warns once; later ticks stay silent until `recovered` clears `warnedAt`.
    if (!w.warnedAt) {
        const Verdict v = w.verdict(now);
        if (v == Verdict::silent || v == Verdict::nothingArriving) {
            w.warnedAt = now;
            return Action::warn;
        }
        return Action::none;
    }
    if (w.recovered()) {
        w.warnedAt.reset();
        // Dismisses only if the chip is showing; the watch is rearmed either way.
        return showing ? Action::dismiss : Action::none;
    }
    return Action::none;
}

namespace {
// Readings every 0.05 s from `from` (inclusive) to `to` (exclusive of readings past it).
void feed(Watch& w, double from, double to, float db, float floorValue) {
    for (int i = 0;; ++i) {
        const double t = from + 0.05 * i;
        // The tolerance keeps `to` itself despite the rounding of repeated 0.05 steps.
        if (t > to + 1e-9) break;
        w.observe(db, t, [&] { return floorValue; });
    }
}
}  // namespace

void checks(const std::function<void(const std::string&, bool)>& report) {
    {
        Watch w(Rule::dictation, 0);
        // -60 is above the -82.5 floor, so each reading counts as sound.
        feed(w, 0, 10, -60.0f, -82.5f);
        report("mic: a pause is the room, not a dead microphone (decoy)", w.verdict(10) != Verdict::silent);
    }
    {
        Watch w(Rule::dictation, 0);
        feed(w, 0, 6, -120.0f, -82.5f);
        report("mic: digital silence warns a dictation", w.verdict(6) == Verdict::silent);
    }
    {
        Watch w(Rule::dictation, 0);
        feed(w, 0, 4, -120.0f, -82.5f);
        report("mic: the start grace holds", w.verdict(4) != Verdict::silent);
    }
    {
        Watch w(Rule::recorder, 0);
        const float f = floorDB(Rule::recorder, std::nullopt, 0);
        feed(w, 0, 600, -85.0f, f);
        report("mic: an hour of a quiet room never warns a recorder (decoy)", w.verdict(600) != Verdict::silent);
    }
    {
        Watch w(Rule::recorder, 0);
        const float f = floorDB(Rule::recorder, std::nullopt, 0);
        feed(w, 0, 30, -120.0f, f);
        report("mic: digital silence warns a recorder", w.verdict(30) == Verdict::silent);
    }
    {
        Watch w(Rule::recorder, 0);
        w.markRunning(0);
        report("mic: no audio at all", w.verdict(10) == Verdict::nothingArriving);
    }
    {
        Watch w(Rule::dictation, 0);
        for (int i = 0; i < 120; ++i) w.observe(-120.0f, 0.05 * i, [] { return -82.5f; });
        const Action first = tick(w, 6, true, false);
        const Action second = tick(w, 6, true, true);
        report("mic: warns once", first == Action::warn && second == Action::none);
        for (int i = 0; i < 10; ++i) w.observe(-40.0f, 7.0 + 0.05 * i, [] { return -82.5f; });
        report("mic: sound takes it down", tick(w, 8, true, true) == Action::dismiss);
    }
}

}  // namespace murmelo::QMVoiceMic
