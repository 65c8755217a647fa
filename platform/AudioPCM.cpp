#include "platform/AudioPCM.h"

#include <algorithm>

namespace platform {

std::shared_ptr<AudioFormat> AudioFormat::standard(double sampleRate, uint32_t channels) {
    if (!(sampleRate > 0) || channels < 1 || channels > 64) return nullptr;
    auto f = std::make_shared<AudioFormat>();
    f->sampleRate = sampleRate;
    f->channelCount = channels;
    return f;
}

StreamDescription AudioFormat::streamDescription() const {
    StreamDescription d;
    d.sampleRate = sampleRate;
    d.formatID = kAudioFormatLinearPCM;
    d.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    d.bytesPerPacket = 4;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 4;
    d.channelsPerFrame = channelCount;
    d.bitsPerChannel = 32;
    return d;
}

PCMBuffer::PCMBuffer(std::shared_ptr<const AudioFormat> format, uint32_t frameCapacity)
    : format_(std::move(format)), capacity_(frameCapacity) {
    const uint32_t ch = format_ ? format_->channelCount : 0;
    storage_.assign(ch, std::vector<float>(capacity_, 0.0f));
    for (auto& s : storage_) channels_.push_back(s.data());
    list_.buffers.resize(ch);
    for (uint32_t i = 0; i < ch; ++i) list_.buffers[i] = AudioBuffer{1, 0, storage_[i].data()};
}

std::shared_ptr<PCMBuffer> PCMBuffer::make(std::shared_ptr<const AudioFormat> format, uint32_t frameCapacity) {
    if (!format || frameCapacity == 0) return nullptr;
    return std::make_shared<PCMBuffer>(std::move(format), frameCapacity);
}

void PCMBuffer::setFrameLength(uint32_t n) { length_ = std::min(n, capacity_); }

AudioBufferList* PCMBuffer::mutableAudioBufferList() {
    for (auto& b : list_.buffers) b.dataByteSize = length_ * 4;
    return &list_;
}

}  // namespace platform
