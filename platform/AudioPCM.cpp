/*
 * Builds the float and 16-bit PCM formats, converts them to and from stream descriptions, and
 * gives each PCM buffer one sample vector per channel. The buffer list and the channel-pointer
 * arrays all point into that per-channel storage, so construction, copying and assignment must aim
 * them at the object's own vectors. Byte sizes in the list are only updated when the mutable list
 * is fetched.
 */
#include "platform/AudioPCM.h"

#include <algorithm>

namespace platform {

std::shared_ptr<AudioFormat> AudioFormat::standard(double sampleRate, uint32_t channels) {
    // The negated comparison also rejects a NaN rate. A channel count outside 1 to 64 gives no
    // format either.
    if (!(sampleRate > 0) || channels < 1 || channels > 64) return nullptr;
    auto f = std::make_shared<AudioFormat>();
    f->sampleRate = sampleRate;
    f->channelCount = channels;
    return f;
}

std::shared_ptr<AudioFormat> AudioFormat::int16(double sampleRate, uint32_t channels) {
    auto f = standard(sampleRate, channels);
    if (f) f->commonFormat = CommonFormat::int16;
    return f;
}

std::shared_ptr<AudioFormat> AudioFormat::withStreamDescription(const StreamDescription& d) {
    // Only linear PCM with at most one frame per packet is accepted, so the FLAC and AAC codes
    // fall out here.
    if (d.formatID != kAudioFormatLinearPCM || d.framesPerPacket > 1) return nullptr;
    // Several channels must lie in buffers of their own: this buffer type has no interleaved form.
    if (d.channelsPerFrame > 1 && !(d.formatFlags & kAudioFormatFlagIsNonInterleaved)) return nullptr;
    const bool isFloat = d.formatFlags & kAudioFormatFlagIsFloat;
    const bool isSigned = d.formatFlags & kAudioFormatFlagIsSignedInteger;
    // Other flag bits are ignored. The rate and channel checks of standard() still apply, so a
    // description with zero channels gives nullptr.
    if (isFloat && d.bitsPerChannel == 32) return standard(d.sampleRate, d.channelsPerFrame);
    if (!isFloat && isSigned && d.bitsPerChannel == 16) return int16(d.sampleRate, d.channelsPerFrame);
    return nullptr;
}

// Each channel has its own buffer, so bytes per frame and per packet equal one sample: 2 for
// int16, 4 for float.
StreamDescription AudioFormat::streamDescription() const {
    if (commonFormat == CommonFormat::int16) {
        StreamDescription d;
        d.sampleRate = sampleRate;
        d.formatID = kAudioFormatLinearPCM;
        d.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
        d.bytesPerPacket = 2;
        d.framesPerPacket = 1;
        d.bytesPerFrame = 2;
        d.channelsPerFrame = channelCount;
        d.bitsPerChannel = 16;
        return d;
    }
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
    // A null format gives no channels and, through isFloat(), an empty float buffer.
    const uint32_t ch = format_ ? format_->channelCount : 0;
    list_.buffers.resize(ch);
    if (isFloat()) {
        storage_.assign(ch, std::vector<float>(capacity_, 0.0f));
        for (auto& s : storage_) channels_.push_back(s.data());
        // Each list entry points at its channel's vector. The inner vectors are never resized, so
        // these pointers hold for the object's life.
        for (uint32_t i = 0; i < ch; ++i) list_.buffers[i] = AudioBuffer{1, 0, storage_[i].data()};
    } else {
        intStorage_.assign(ch, std::vector<int16_t>(capacity_, 0));
        for (auto& s : intStorage_) ints_.push_back(s.data());
        for (uint32_t i = 0; i < ch; ++i) list_.buffers[i] = AudioBuffer{1, 0, intStorage_[i].data()};
    }
}

PCMBuffer::PCMBuffer(const PCMBuffer& o)
    : format_(o.format_), capacity_(o.capacity_), length_(o.length_), storage_(o.storage_), intStorage_(o.intStorage_),
      list_(o.list_) {
    // The copied list still points at the source's samples until this re-aims it.
    pointAtOwnStorage();
}

PCMBuffer& PCMBuffer::operator=(const PCMBuffer& o) {
    if (this == &o) return *this;
    format_ = o.format_;
    capacity_ = o.capacity_;
    length_ = o.length_;
    storage_ = o.storage_;
    intStorage_ = o.intStorage_;
    list_ = o.list_;
    pointAtOwnStorage();
    return *this;
}

void PCMBuffer::pointAtOwnStorage() {
    channels_.clear();
    ints_.clear();
    for (auto& s : storage_) channels_.push_back(s.data());
    for (auto& s : intStorage_) ints_.push_back(s.data());
    for (size_t i = 0; i < list_.buffers.size(); ++i) {
        // A list entry takes float storage when one exists at its index, and int16 storage
        // otherwise, matching whichever set the constructor filled.
        if (i < storage_.size()) list_.buffers[i].data = storage_[i].data();
        else if (i < intStorage_.size()) list_.buffers[i].data = intStorage_[i].data();
    }
}

std::shared_ptr<PCMBuffer> PCMBuffer::make(std::shared_ptr<const AudioFormat> format, uint32_t frameCapacity) {
    if (!format || frameCapacity == 0) return nullptr;
    return std::make_shared<PCMBuffer>(std::move(format), frameCapacity);
}

// With a capacity of 1024, asking for 4096 frames gives 1024.
void PCMBuffer::setFrameLength(uint32_t n) { length_ = std::min(n, capacity_); }

AudioBufferList* PCMBuffer::mutableAudioBufferList() {
    // The size follows the sample type: 512 frames give 2048 bytes per float buffer and 1024 bytes
    // per int16 buffer.
    const uint32_t bytes = isFloat() ? 4 : 2;
    for (auto& b : list_.buffers) b.dataByteSize = length_ * bytes;
    return &list_;
}

}  // namespace platform
