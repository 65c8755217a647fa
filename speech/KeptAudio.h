#pragma once
// A take's kept samples (32-bit float, 16 kHz, one channel), converted buffer by buffer from the
// source's format and appended under a lock, so a reader on the main thread never sees half a buffer.
// Both engines keep their takes this way.
#include "platform/AudioConverter.h"
#include "platform/AudioPCM.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace murmelo {

class KeptAudio {
public:
    // The format of every take's kept samples.
    static std::shared_ptr<const platform::AudioFormat> format();

    // Empties the samples (their storage stays for reuse) and drops the converter.
    void reset();
    // Makes the converter from `source` (none when it cannot be made: then nothing is kept).
    void prepare(std::shared_ptr<const platform::AudioFormat> source);
    bool collecting() const;
    // Converts one buffer and appends its first channel.
    void append(const platform::PCMBuffer& buffer);
    std::vector<float> samples() const;
    int count() const;
    // Silences the samples in the given spans (seconds).
    void mute(const std::vector<std::pair<double, double>>& spans);

private:
    mutable std::mutex lock_;  // guards samples_
    std::vector<float> samples_;
    mutable std::mutex converterLock_;
    std::unique_ptr<platform::AudioConverter> converter_;
};

}  // namespace murmelo
