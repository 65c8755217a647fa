/*
 * Loads the audio at a path as 16 kHz mono floats, choosing by suffix. ".f32" bytes are decoded
 * directly as little-endian floats; any other file goes through libsndfile, keeps only the first
 * channel, and is resampled with soxr when its rate differs. An unopenable or unreadable file, or
 * a soxr error, gives nullopt.
 */
#include "refiner/AudioInput.h"

#include <sndfile.h>
#include <soxr.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace refiner {
namespace {
constexpr double kRate = 16000;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::vector<float>> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Trailing bytes short of a whole float are dropped; an empty file gives an empty vector, not
    // nullopt.
    std::vector<float> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t u = 0;
        // The bytes are assembled little-endian whatever the host order, and memcpy then
        // reinterprets the bits as a float.
        for (int b = 0; b < 4; ++b) u |= uint32_t(static_cast<unsigned char>(bytes[i * 4 + b])) << (8 * b);
        std::memcpy(&out[i], &u, 4);
    }
    return out;
}

std::optional<std::vector<float>> readFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    // The frame cap bounds the allocation below.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0 || info.frames > (int64_t(1) << 31)) {
        sf_close(f);
        return std::nullopt;
    }
    std::vector<float> all(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    // Fewer frames than announced may arrive; only `got` frames are used.
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (got <= 0) return std::nullopt;
    std::vector<float> first(static_cast<size_t>(got));
    for (size_t i = 0; i < first.size(); ++i) first[i] = all[i * static_cast<size_t>(info.channels)];
    if (info.samplerate == kRate) return first;
    // The expected length plus 64 spare samples; for example 44100 frames at 44100 Hz reserve
    // 16064.
    std::vector<float> out(static_cast<size_t>(double(first.size()) * kRate / info.samplerate) + 64);
    size_t done = 0;
    const soxr_error_t err = soxr_oneshot(info.samplerate, kRate, 1, first.data(), first.size(), nullptr, out.data(),
                                          out.size(), &done, nullptr, nullptr, nullptr);
    if (err) return std::nullopt;
    // `done` is the number of samples soxr actually produced.
    out.resize(done);
    return out;
}
}  // namespace

std::optional<std::vector<float>> readAudio16k(const std::string& path) {
    return endsWith(path, ".f32") ? readRaw(path) : readFile(path);
}

}  // namespace refiner
