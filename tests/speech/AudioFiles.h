#pragma once
// Small audio files made on the spot: stretches of a square wave whose RMS is the stretch's level.
#include "platform/AudioFile.h"
#include "platform/Paths.h"

#include <string>
#include <utility>
#include <vector>

// Writes a float WAV of `stretches` (seconds, RMS) at `rate` with `channels`; returns its path.
inline std::string writeTake(const std::string& name, const std::vector<std::pair<double, float>>& stretches,
                             double rate = 16000, uint32_t channels = 1) {
    const std::string path = platform::Paths::join(platform::Paths::temporaryDirectory(), name);
    auto fmt = platform::AudioFormat::standard(rate, channels);
    platform::OSStatus st = 0;
    auto w = platform::AudioFileWriter::openByExtension(path, *fmt, st);
    size_t total = 0;
    for (auto [s, level] : stretches) total += size_t(s * rate + 0.5);
    platform::PCMBuffer b(fmt, uint32_t(total));
    size_t at = 0;
    for (auto [s, level] : stretches) {
        const size_t n = size_t(s * rate + 0.5);
        for (size_t i = 0; i < n; ++i, ++at)
            for (uint32_t c = 0; c < channels; ++c) b.floatChannelData()[c][at] = (at % 2 ? level : -level);
    }
    b.setFrameLength(uint32_t(total));
    w->write(b);
    w->close();
    return path;
}
