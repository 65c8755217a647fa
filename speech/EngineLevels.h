#pragma once
// The level rules both engines share: one RMS per buffer (first channel), at most 1200 per take, the
// 0-to-1 readings for the level bars (RMS x 12, capped at 1), and the take's signal level (the 80th
// percentile of its buffer levels).
#include "platform/AudioPCM.h"

#include <optional>
#include <vector>

namespace murmelo::EngineLevels {

inline constexpr size_t cap = 1200;          // 120 s of 100 ms buffers
inline constexpr float meterScale = 12.0f;   // the same factor as SilentMic::meterScale
inline constexpr double percentile = 0.8;

// RMS of channel 0 over [from, from + count); nullopt for a buffer with no float data or no frames.
std::optional<float> rms(const platform::PCMBuffer& buffer);
float rmsOf(const float* samples, size_t count);
// The display readings of one buffer: four chunks of frames / 4 (1 when that is 0), the last taking
// what remains, each RMS x 12 capped at 1.
std::vector<float> chunkReadings(const platform::PCMBuffer& buffer);
// 0 for no readings; else the sorted readings' entry at min(n - 1, floor(n x 0.8)).
float signalLevel(const std::vector<float>& levels);

}  // namespace murmelo::EngineLevels
