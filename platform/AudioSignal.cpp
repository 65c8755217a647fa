/*
 * Implements each kind of microphone source as a private AudioSignal subclass behind the static
 * factories. For each frame, every render writes the same value to all requested channels. Tone,
 * sequence and file sources keep a position across calls, so one object plays on from cycle to
 * cycle. A sequence measures its parts in frames at the rate of each call, and a file is decoded
 * in full when it is created, keeping only its first channel.
 */
#include "platform/AudioSignal.h"

#include <sndfile.h>

#include <cmath>
#include <random>

namespace platform {
namespace {

// Each of the count arrays must hold at least frames floats.
void fillAll(float* const* ch, uint32_t count, uint32_t frames, float v) {
    for (uint32_t c = 0; c < count; ++c)
        for (uint32_t i = 0; i < frames; ++i) ch[c][i] = v;
}

class Silence : public AudioSignal {
public:
    void render(float* const* ch, uint32_t count, uint32_t frames, double) override { fillAll(ch, count, frames, 0); }
};

class Tone : public AudioSignal {
public:
    Tone(double hz, float amp) : hz_(hz), amp_(amp) {}
    void render(float* const* ch, uint32_t count, uint32_t frames, double rate) override {
        for (uint32_t i = 0; i < frames; ++i) {
            // The phase comes from the running frame position, so the sine carries on across
            // cycles. At 48000 Hz, a 1000 Hz tone repeats every 48 frames.
            const float v = amp_ * float(std::sin(2 * M_PI * hz_ * double(pos_ + i) / rate));
            for (uint32_t c = 0; c < count; ++c) ch[c][i] = v;
        }
        pos_ += frames;
    }

private:
    double hz_;
    float amp_;
    uint64_t pos_ = 0;
};

class Level : public AudioSignal {
public:
    // dBFS becomes a linear RMS: -20 dBFS gives 0.1, so the noise spans about ±0.173.
    Level(float dbfs, uint32_t seed) : rms_(std::pow(10.0f, dbfs / 20.0f)), rng_(seed) {}
    void render(float* const* ch, uint32_t count, uint32_t frames, double) override {
        // Uniform noise on [-a, a] has an RMS of a / sqrt(3).
        std::uniform_real_distribution<float> d(-rms_ * std::sqrt(3.0f), rms_ * std::sqrt(3.0f));
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = d(rng_);
            for (uint32_t c = 0; c < count; ++c) ch[c][i] = v;
        }
    }

private:
    float rms_;
    // Seeded, so the same seed gives the same noise on every run.
    std::minstd_rand rng_;
};

class Sequence : public AudioSignal {
public:
    explicit Sequence(std::vector<std::pair<double, std::shared_ptr<AudioSignal>>> parts) : parts_(std::move(parts)) {}
    void render(float* const* ch, uint32_t count, uint32_t frames, double rate) override {
        uint32_t done = 0;
        std::vector<float*> sub(count);
        while (done < frames) {
            for (uint32_t c = 0; c < count; ++c) sub[c] = ch[c] + done;
            if (index_ >= parts_.size()) {
                fillAll(sub.data(), count, frames - done, 0);
                return;
            }
            // Part length is worked out again at each call's rate. At 48000 Hz, 0.5 s is 24000
            // frames, so with 512-frame cycles the 47th call takes the last 448 frames of this
            // part and 64 frames of the next.
            const uint64_t partFrames = uint64_t(std::llround(parts_[index_].first * rate));
            const uint64_t left = partFrames > inPart_ ? partFrames - inPart_ : 0;
            const uint32_t take = uint32_t(std::min<uint64_t>(left, frames - done));
            if (take > 0) {
                // A null part plays as silence for its length.
                if (parts_[index_].second) parts_[index_].second->render(sub.data(), count, take, rate);
                else fillAll(sub.data(), count, take, 0);
            }
            done += take;
            inPart_ += take;
            // A zero-second part has zero frames, so it is passed over without rendering.
            if (inPart_ >= partFrames) {
                ++index_;
                inPart_ = 0;
            }
        }
    }

private:
    std::vector<std::pair<double, std::shared_ptr<AudioSignal>>> parts_;
    size_t index_ = 0;
    uint64_t inPart_ = 0;
};

class FileSignal : public AudioSignal {
public:
    FileSignal(std::vector<float> mono) : samples_(std::move(mono)) {}
    void render(float* const* ch, uint32_t count, uint32_t frames, double) override {
        for (uint32_t i = 0; i < frames; ++i) {
            // Past the end of the samples the source gives silence, while pos_ keeps counting.
            const float v = pos_ < samples_.size() ? samples_[pos_] : 0.0f;
            ++pos_;
            for (uint32_t c = 0; c < count; ++c) ch[c][i] = v;
        }
    }

private:
    std::vector<float> samples_;
    size_t pos_ = 0;
};

}  // namespace

std::shared_ptr<AudioSignal> AudioSignal::silence() { return std::make_shared<Silence>(); }
std::shared_ptr<AudioSignal> AudioSignal::tone(double hz, float amplitude) { return std::make_shared<Tone>(hz, amplitude); }
std::shared_ptr<AudioSignal> AudioSignal::level(float dbfs, uint32_t seed) { return std::make_shared<Level>(dbfs, seed); }
std::shared_ptr<AudioSignal> AudioSignal::sequence(std::vector<std::pair<double, std::shared_ptr<AudioSignal>>> parts) {
    return std::make_shared<Sequence>(std::move(parts));
}
std::shared_ptr<AudioSignal> AudioSignal::diesAfter(double seconds, std::shared_ptr<AudioSignal> inner) {
    return sequence({{seconds, std::move(inner)}});
}

std::shared_ptr<AudioSignal> AudioSignal::file(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return nullptr;
    // The whole file is read into memory, interleaved.
    std::vector<float> inter(size_t(info.frames) * size_t(std::max(1, info.channels)));
    const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    // Only frames actually read are kept; a negative read count gives an empty signal.
    std::vector<float> mono(size_t(std::max<sf_count_t>(0, got)));
    // Only the first channel of each frame is kept, with no rate conversion, so a 44100 Hz file
    // rendered at 48000 Hz runs about 9% fast.
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = inter[i * size_t(info.channels)];
    return std::make_shared<FileSignal>(std::move(mono));
}

}  // namespace platform
