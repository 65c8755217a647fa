/*
 * Records a microphone component's usage event by its id through the usage counters, passing zero
 * for both further values.
 */
#include "input/AudioUsage.h"

#include "core/Stats.h"

namespace murmelo::AudioUsage {
void record(std::string_view id) { Stats::record(id, 0, 0); }
}  // namespace murmelo::AudioUsage
