#pragma once
// Where a stand-in microphone's samples come from: a generated signal (silence, a tone, noise at a
// speech level), a sequence of those, a source that dies after some seconds, or a WAV/FLAC file read
// with libsndfile. A source is stateful (it remembers its position) and fills one device cycle at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class AudioSignal {
public:
    virtual ~AudioSignal() = default;
    // Fill `frames` frames of each of `channelCount` channels at `sampleRate`; advances the position.
    virtual void render(float* const* channels, uint32_t channelCount, uint32_t frames, double sampleRate) = 0;

    static std::shared_ptr<AudioSignal> silence();
    static std::shared_ptr<AudioSignal> tone(double hz, float amplitude);
    // Noise whose root mean square sits at `dbfs` (a speaking voice is around -20 to -40 dBFS).
    static std::shared_ptr<AudioSignal> level(float dbfs, uint32_t seed = 1);
    // Each part for its seconds, then silence.
    static std::shared_ptr<AudioSignal> sequence(std::vector<std::pair<double, std::shared_ptr<AudioSignal>>> parts);
    // A microphone that dies mid-take: `inner` for `seconds`, then digital silence.
    static std::shared_ptr<AudioSignal> diesAfter(double seconds, std::shared_ptr<AudioSignal> inner);
    // A WAV or FLAC file (first channel to every channel; no rate conversion), then silence.
    // nullptr when the file cannot be read.
    static std::shared_ptr<AudioSignal> file(const std::string& path);
};

}  // namespace platform
