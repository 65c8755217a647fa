#pragma once
// Audio files: the media framework's audio file writer (AVAudioFile opened for writing) with FLAC, WAV,
// CAF and AIFF over libsndfile and AAC in an MPEG-4 file (".m4a") over FFmpeg, and a reader giving
// float frames. The streaming rate converter is RateConverter.
#include "platform/AudioPCM.h"
#include "platform/RateConverter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The writer's settings (AVFormatIDKey, AVSampleRateKey, AVNumberOfChannelsKey, AVEncoderBitDepthHintKey).
struct AudioFileSettings {
    uint32_t formatID = kAudioFormatFLAC;  // kAudioFormatFLAC, kAudioFormatLinearPCM or kAudioFormatMPEG4AAC
    double sampleRate = 16000;
    uint32_t channels = 1;
    uint32_t bitDepth = 16;    // 16 or 24; 32 writes floats (linear PCM only)
    uint32_t bitRate = 48000;  // AVEncoderBitRateKey, AAC only
};

class AudioFileWriter {
public:
    // Opens `path` for writing; nullptr (with `status` set) when the settings are refused or the
    // file cannot be made. The file is created owner-only (0600): it may hold the person's voice.
    static std::unique_ptr<AudioFileWriter> open(const std::string& path, const AudioFileSettings& settings,
                                                 const AudioFormat& processingFormat, OSStatus& status);
    // Opens `path` with the file type its extension names, as AVAudioFile(forWriting:settings:) does:
    // "m4a" is AAC at 48 kbit/s at the input's rate and channel count; "wav", "caf", "aif"/"aiff" keep the
    // input's own float samples, "flac" 24-bit. Any other extension is refused (nullptr, status set).
    static std::unique_ptr<AudioFileWriter> openByExtension(const std::string& path, const AudioFormat& inputFormat,
                                                            OSStatus& status);
    ~AudioFileWriter();
    // Writes the buffer's frames (float, clipped to [-1, 1] before the integer conversion).
    bool write(const PCMBuffer& buffer);
    bool close();

    struct Aac;  // the FFmpeg encoder and muxer of an ".m4a" file

private:
    AudioFileWriter();
    static std::unique_ptr<AudioFileWriter> openAac(const std::string& path, const AudioFileSettings& settings,
                                                    const AudioFormat& processingFormat, OSStatus& status);
    bool writeAac(const PCMBuffer& buffer);
    bool closeAac();
    void* file_ = nullptr;
    std::unique_ptr<Aac> aac_;
    uint32_t channels_ = 1;
};

struct AudioFileData {
    double sampleRate = 0;
    uint32_t channels = 0;
    std::vector<std::vector<float>> frames;  // one vector per channel
};

namespace AudioFileReader {
// Every reader decodes in bounded blocks, never sized from the header, and refuses a header outside
// a real range: 1 kHz to 384 kHz, 1 to 8 channels, at most 24 hours of frames. A refusal writes one
// console line ("audio file refused: ...").
inline constexpr double kLeastRate = 1000;
inline constexpr double kMostRate = 384000;
inline constexpr int64_t kMostChannels = 8;
inline constexpr double kMostSeconds = 24 * 3600;
// Why a header with these figures is refused (one line), or nothing when it is in range.
std::optional<std::string> headerRefusal(double sampleRate, int64_t channels, int64_t frames);

// The whole file as float frames per channel; nullopt when it cannot be read (`why` says why, in one
// line).
std::optional<AudioFileData> read(const std::string& path);
std::optional<AudioFileData> read(const std::string& path, std::string& why);
// The whole file for a file take, or the file's error (a DomainError in "com.apple.coreaudio.avfaudio"):
// 2003334207 ('wht?') when it cannot be opened or is not audio, -39 (end of file) when it holds fewer
// frames than its header promises (a truncated file), 1954115647 ('typ?') when it holds no frames. A
// header outside the real range is 'wht?' with a one-line reason as its text.
AudioFileData readWhole(const std::string& path);
// The frame count and rate without decoding; nullopt when it cannot be opened or is refused.
std::optional<std::pair<int64_t, double>> info(const std::string& path);
}  // namespace AudioFileReader

}  // namespace platform
