/*
 * Level arithmetic on channel 0 of a buffer: RMS summed in double precision, bar readings per
 * chunk, and a sorted-percentile level for a take.
 */
#include "speech/EngineLevels.h"

#include <algorithm>
#include <cmath>

namespace murmelo::EngineLevels {

float rmsOf(const float* s, size_t n) {
    if (n == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(s[i]) * double(s[i]);
    return float(std::sqrt(sum / double(n)));
}

std::optional<float> rms(const platform::PCMBuffer& b) {
    auto ch = b.floatChannelData();
    if (!ch || b.frameLength() == 0 || b.format().channelCount == 0) return std::nullopt;
    return rmsOf(ch[0], b.frameLength());
}

std::vector<float> chunkReadings(const platform::PCMBuffer& b) {
    std::vector<float> out;
    auto ch = b.floatChannelData();
    const size_t n = b.frameLength();
    if (!ch || n == 0 || b.format().channelCount == 0) return out;
    // 1600 frames give four chunks of 400. 3 frames give len 1 and three readings. 10 frames give
    // len 2 and five readings.
    size_t len = n / 4;
    if (len == 0) len = 1;
    for (size_t at = 0; at < n; at += len) {
        const size_t count = std::min(len, n - at);
        out.push_back(std::min(1.0f, rmsOf(ch[0] + at, count) * meterScale));
    }
    return out;
}

float signalLevel(const std::vector<float>& levels) {
    if (levels.empty()) return 0;
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // n = 10 reads index 8; n = 5 reads index 4, the largest reading.
    return sorted[std::min(n - 1, size_t(double(n) * percentile))];
}

}  // namespace murmelo::EngineLevels
