#pragma once
// The media framework's PCM pieces as the capture and the encoders use them: a stream description
// (40 bytes on the Mac), a float format, a buffer list, and a PCM buffer with the Mac's habit that
// fetching its mutable buffer list resets every buffer's byte size to frame length x 4.
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

using OSStatus = int32_t;

constexpr uint32_t fourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// AudioStreamBasicDescription.
struct StreamDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(StreamDescription) == 40, "a stream description is 40 bytes, as the unit expects");

inline constexpr uint32_t kAudioFormatLinearPCM = fourCC("lpcm");
inline constexpr uint32_t kAudioFormatFLAC = fourCC("flac");
inline constexpr uint32_t kAudioFormatMPEG4AAC = fourCC("aac ");
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

// AVAudioFormat: the standard format (32-bit float, not interleaved) or 16-bit signed integers, the
// common format a recognizer may ask for.
enum class CommonFormat { float32, int16 };
struct AudioFormat {
    double sampleRate = 0;
    uint32_t channelCount = 0;
    CommonFormat commonFormat = CommonFormat::float32;
    // nullptr when the values cannot make a format (no channels, rate not above 0).
    static std::shared_ptr<AudioFormat> standard(double sampleRate, uint32_t channels);
    static std::shared_ptr<AudioFormat> int16(double sampleRate, uint32_t channels);
    // The format a stream description names, as the media framework makes one from it: linear PCM of
    // 32-bit floats or 16-bit signed integers, one buffer per channel (or one channel). nullptr for
    // anything else (compressed, interleaved, other sample sizes) or values that make no format.
    static std::shared_ptr<AudioFormat> withStreamDescription(const StreamDescription& d);
    StreamDescription streamDescription() const;
    bool operator==(const AudioFormat&) const = default;
};

struct AudioBuffer {
    uint32_t numberChannels = 1;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};
struct AudioBufferList {
    std::vector<AudioBuffer> buffers;  // sized once, never resized on the audio thread
};

// AVAudioTime: a host time (ticks of platform::Clock).
struct AudioTime {
    uint64_t hostTime = 0;
    bool hostTimeValid = false;
    static AudioTime withHostTime(uint64_t t) { return {t, true}; }
};

// AVAudioPCMBuffer, non-interleaved. Float formats answer floatChannelData and no int16ChannelData;
// 16-bit formats the other way round (nullptr), as the Mac's buffer does.
class PCMBuffer {
public:
    PCMBuffer(std::shared_ptr<const AudioFormat> format, uint32_t frameCapacity);
    static std::shared_ptr<PCMBuffer> make(std::shared_ptr<const AudioFormat> format, uint32_t frameCapacity);
    // A copy owns its own samples: its channel pointers point into its own storage, never the original's.
    PCMBuffer(const PCMBuffer& other);
    PCMBuffer& operator=(const PCMBuffer& other);
    const AudioFormat& format() const { return *format_; }
    std::shared_ptr<const AudioFormat> formatPtr() const { return format_; }
    uint32_t frameCapacity() const { return capacity_; }
    uint32_t frameLength() const { return length_; }
    void setFrameLength(uint32_t n);  // clamped to the capacity
    float* const* floatChannelData() { return isFloat() ? channels_.data() : nullptr; }
    const float* const* floatChannelData() const { return isFloat() ? channels_.data() : nullptr; }
    int16_t* const* int16ChannelData() { return isFloat() ? nullptr : ints_.data(); }
    const int16_t* const* int16ChannelData() const { return isFloat() ? nullptr : ints_.data(); }
    // Each fetch resets the byte sizes to frame length x 4 (the Mac's behaviour).
    AudioBufferList* mutableAudioBufferList();
    const AudioBufferList& audioBufferList() const { return list_; }

private:
    std::shared_ptr<const AudioFormat> format_;
    uint32_t capacity_;
    uint32_t length_ = 0;
    std::vector<std::vector<float>> storage_;
    std::vector<float*> channels_;
    std::vector<std::vector<int16_t>> intStorage_;
    std::vector<int16_t*> ints_;
    AudioBufferList list_;
    bool isFloat() const { return !format_ || format_->commonFormat == CommonFormat::float32; }
    void pointAtOwnStorage();
};

}  // namespace platform
