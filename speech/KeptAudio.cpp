/*
 * Keeps a take's audio by converting each incoming buffer to the shared 16 kHz mono float format
 * and appending it. prepare() arms a converter, append() uses it, and reset() drops it. Two locks
 * split the work: the converter lock covers conversion and the sample lock covers the vector, and
 * no method holds both at once.
 */
#include "speech/KeptAudio.h"

#include "input/VoiceGate.h"
#include "speech/BufferConvert.h"

namespace murmelo {

std::shared_ptr<const platform::AudioFormat> KeptAudio::format() {
    static const std::shared_ptr<const platform::AudioFormat> f = platform::AudioFormat::standard(16000, 1);
    return f;
}

void KeptAudio::reset() {
    {
        std::lock_guard<std::mutex> g(lock_);
        samples_.clear();
    }
    std::lock_guard<std::mutex> g(converterLock_);
    converter_.reset();
}

void KeptAudio::prepare(std::shared_ptr<const platform::AudioFormat> source) {
    // The converter is built before the lock is taken, so a slow creation never blocks append.
    auto c = platform::AudioConverter::make(std::move(source), format());
    std::lock_guard<std::mutex> g(converterLock_);
    converter_ = std::move(c);
}

bool KeptAudio::collecting() const {
    std::lock_guard<std::mutex> g(converterLock_);
    return converter_ != nullptr;
}

void KeptAudio::append(const platform::PCMBuffer& buffer) {
    std::shared_ptr<platform::PCMBuffer> out;
    {
        std::lock_guard<std::mutex> g(converterLock_);
        if (!converter_) return;
        // Converting under the converter lock keeps prepare or reset from replacing the converter
        // in the middle of a buffer.
        out = convertBuffer(buffer, *converter_, format());
    }
    if (!out || !out->floatChannelData()) return;
    const float* s = out->floatChannelData()[0];
    std::lock_guard<std::mutex> g(lock_);
    samples_.insert(samples_.end(), s, s + out->frameLength());
}

std::vector<float> KeptAudio::samples() const {
    std::lock_guard<std::mutex> g(lock_);
    return samples_;
}

int KeptAudio::count() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(samples_.size());
}

void KeptAudio::mute(const std::vector<std::pair<double, double>>& spans) {
    std::lock_guard<std::mutex> g(lock_);
    // 16000 matches format()'s rate, which turns the spans' seconds into sample indices.
    VoiceGate::mute(samples_, spans, 16000);
}

}  // namespace murmelo
