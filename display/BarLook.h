#pragma once
// How one level bar looks: its drawn length and opacity, and the glow under a set of bars.
#include <vector>

#include "display/VoiceMotion.h"

namespace murmelo::BarLook {

// A bar of height 0 is a round dot as long as it is thick.
double height(double h, double width, double full);
double alpha(double h, int index, VoiceMotion::Phase phase, double time);
double glow(const std::vector<double>& heights, VoiceMotion::Phase phase);

}  // namespace murmelo::BarLook
