/*
 * Turns 16 kHz mono float samples into upload-ready audio bytes in two ways. wav16 writes the
 * whole RIFF/WAVE image in memory: a fixed header, then each sample clamped, scaled and stored
 * little-endian. flac16 resolves the temporary folder and hands off to flac16In. flac16In copies
 * the samples into a platform PCM buffer, writes them through the platform FLAC writer to a
 * uniquely named scratch file, and reads the file back. ScratchFile deletes that file on every
 * return path, success or failure.
 */
#include "speech/CloudSpeechEncoders.h"

#include "platform/AudioFile.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <cmath>
#include <cstring>

namespace murmelo::CloudSpeech {
namespace {

// Writes the low byte first (little-endian), as the RIFF header needs; for example 36 goes out as
// 24 00 00 00.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Little-endian 16-bit store, used for the header fields and for every sample.
void putU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Removes the scratch file however the call ends.
struct ScratchFile {
    std::string path;
    // An empty path means there is nothing to remove.
    ~ScratchFile() {
        if (!path.empty()) platform::Files::remove(path);
    }
};

}  // namespace

std::vector<uint8_t> wav16(const std::vector<float>& samples) {
    const uint32_t n = uint32_t(samples.size());
    // 44 header bytes plus 2 bytes per sample; four samples give 52 bytes.
    std::vector<uint8_t> out(44 + size_t(n) * 2);
    uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF chunk size counts everything after its own 8 bytes: the 36 remaining header bytes
    // plus the data.
    putU32(h + 4, 36 + 2 * n);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    putU32(h + 16, 16);
    putU16(h + 20, 1);
    putU16(h + 22, 1);
    putU32(h + 24, 16000);
    // Byte rate is 16000 samples/s times 2 bytes per sample; the next field's block align of 2 is
    // one mono 16-bit frame.
    putU32(h + 28, 32000);
    putU16(h + 32, 2);
    putU16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    putU32(h + 40, 2 * n);
    uint8_t* p = h + 44;
    for (float x : samples) {
        int16_t v;
        // NaN fails every comparison, so it is caught first and mapped to full positive scale with
        // the overrange values.
        if (std::isnan(x) || x >= 1.0f) v = 32767;
        else v = int16_t(std::trunc(double(std::max(x, -1.0f)) * 32767.0));
        putU16(p, uint16_t(v));
        p += 2;
    }
    return out;
}

std::optional<std::vector<uint8_t>> flac16(const std::vector<float>& samples) {
    return flac16In(samples, platform::Paths::temporaryDirectory());
}

std::optional<std::vector<uint8_t>> flac16In(const std::vector<float>& samples, const std::string& scratchFolder) {
    // The buffer length and frame count are 32-bit, so empty or oversized input is refused before
    // any allocation.
    if (samples.empty() || samples.size() > 0xFFFFFFFFull) return std::nullopt;
    auto format = platform::AudioFormat::standard(16000, 1);
    if (!format) return std::nullopt;
    auto buffer = platform::PCMBuffer::make(format, uint32_t(samples.size()));
    if (!buffer) return std::nullopt;
    // Copies straight into channel 0, so the buffer format must be float samples, which the
    // standard 16 kHz mono format provides here.
    std::memcpy(buffer->floatChannelData()[0], samples.data(), samples.size() * sizeof(float));
    buffer->setFrameLength(uint32_t(samples.size()));

    // A fresh UUID in the name keeps concurrent encodes in the same folder from sharing a file.
    ScratchFile scratch{platform::Paths::join(scratchFolder,
                                              std::string(flacScratchPrefix) + platform::Crypto::uuidString() + ".flac")};
    {
        platform::AudioFileSettings settings;
        settings.formatID = platform::kAudioFormatFLAC;
        settings.sampleRate = 16000;
        settings.channels = 1;
        settings.bitDepth = 16;
        platform::OSStatus status = 0;
        auto writer = platform::AudioFileWriter::open(scratch.path, settings, *format, status);
        // Each early return still runs the ScratchFile destructor, which removes any partial file.
        if (!writer) return std::nullopt;
        if (!writer->write(*buffer)) return std::nullopt;
        if (!writer->close()) return std::nullopt;
    }
    auto bytes = platform::Files::read(scratch.path);
    // A file of 4 bytes or fewer, or one not starting with the FLAC marker, counts as a failed
    // encode.
    if (!bytes || bytes->size() <= 4 || bytes->compare(0, 4, "fLaC") != 0) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace murmelo::CloudSpeech
