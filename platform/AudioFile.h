#pragma once
// Audio files and rate conversion: the media framework's audio file writer (AVAudioFile opened for
// writing with FLAC or WAV settings) over libsndfile, a reader giving float frames, and a streaming
// rate converter over libsoxr.
#include "platform/AudioPCM.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The writer's settings (AVFormatIDKey, AVSampleRateKey, AVNumberOfChannelsKey, AVEncoderBitDepthHintKey).
struct AudioFileSettings {
    uint32_t formatID = kAudioFormatFLAC;  // kAudioFormatFLAC or kAudioFormatLinearPCM (WAV)
    double sampleRate = 16000;
    uint32_t channels = 1;
    uint32_t bitDepth = 16;
};

class AudioFileWriter {
public:
    // Opens `path` for writing; nullptr (with `status` set) when the settings are refused or the
    // file cannot be made. The file is created owner-only (0600): it may hold the person's voice.
    static std::unique_ptr<AudioFileWriter> open(const std::string& path, const AudioFileSettings& settings,
                                                 const AudioFormat& processingFormat, OSStatus& status);
    ~AudioFileWriter();
    // Writes the buffer's frames (float, clipped to [-1, 1] before the integer conversion).
    bool write(const PCMBuffer& buffer);
    bool close();

private:
    AudioFileWriter() = default;
    void* file_ = nullptr;
    uint32_t channels_ = 1;
};

struct AudioFileData {
    double sampleRate = 0;
    uint32_t channels = 0;
    std::vector<std::vector<float>> frames;  // one vector per channel
};

namespace AudioFileReader {
// The whole file as float frames per channel; nullopt when it cannot be read.
std::optional<AudioFileData> read(const std::string& path);
// The frame count and rate without decoding; nullopt when it cannot be opened.
std::optional<std::pair<int64_t, double>> info(const std::string& path);
}  // namespace AudioFileReader

// A streaming rate converter (AVAudioConverter for rate only, mono float). Keeps state across buffers.
class RateConverter {
public:
    // nullptr when it cannot be made (rates not above 0).
    static std::unique_ptr<RateConverter> make(double inRate, double outRate);
    ~RateConverter();
    // Converts `in` and appends what is ready to `out`; `last` flushes the tail. False on failure.
    bool process(const float* in, size_t count, std::vector<float>& out, bool last = false);

private:
    RateConverter() = default;
    void* soxr_ = nullptr;
    double ratio_ = 1;
};

}  // namespace platform
