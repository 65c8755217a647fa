#pragma once
// The four looks a ribbon pill draws the voice in: bars, a wave, beads or an aurora, laid out across
// the span of the bars and centred in the frame. Drawing is in y-up coordinates (the painter is
// already turned for an upright pill).
#include <vector>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"
#include "display/VoiceMotion.h"

class QPainter;

namespace murmelo::VoiceLooks {

struct Input {
    Rect frame;                   // F: the bounds, or (0, 0, height, width) for an upright pill
    std::vector<double> heights;  // one per bar
    VoiceMotion::Phase phase = VoiceMotion::Phase::listening;
    double elapsed = 0;           // the motion's time
    double pillPhase = 0;         // the pill's animation time
    bool listening = true;        // the pill's mode: listening, else finishing
    int bars = 9;
    double barWidth = 2, barGap = 2;
    double span() const { return bars * barWidth + (bars - 1) * barGap; }
};

double loudness(const std::vector<double>& heights);
// The levels of the beads: every other height, the last one when the count is even.
std::vector<double> beadLevels(const std::vector<double>& heights);
// The aurora's energy.
double auroraEnergy(const Input& in);

void draw(QPainter& p, HUDWave look, const Input& in);
void drawBars(QPainter& p, const Input& in);
void drawLine(QPainter& p, const Input& in);
void drawBeads(QPainter& p, const Input& in);
void drawAurora(QPainter& p, const Input& in);

}  // namespace murmelo::VoiceLooks
