#include "platform/AudioFile.h"

#include "platform/DomainError.h"
#include "platform/Files.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (auto& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
    return e;
}
// Linear PCM goes into the container the extension names (WAV unless it says otherwise).
int majorForPath(const std::string& path) {
    const auto e = lowerExtension(path);
    if (e == "caf") return SF_FORMAT_CAF;
    if (e == "aif" || e == "aiff") return SF_FORMAT_AIFF;
    return SF_FORMAT_WAV;
}
}  // namespace

std::unique_ptr<AudioFileWriter> AudioFileWriter::openByExtension(const std::string& path,
                                                                  const AudioFormat& inputFormat, OSStatus& status) {
    const auto e = lowerExtension(path);
    AudioFileSettings s;
    s.sampleRate = inputFormat.sampleRate;
    s.channels = inputFormat.channelCount;
    if (e == "m4a") {
        s.formatID = kAudioFormatMPEG4AAC;
        s.bitRate = 48000;
    } else if (e == "flac") {
        s.formatID = kAudioFormatFLAC;
        s.bitDepth = 24;
    } else if (e == "wav" || e == "caf" || e == "aif" || e == "aiff") {
        s.formatID = kAudioFormatLinearPCM;
        s.bitDepth = 32;
    } else {
        status = OSStatus(fourCC("typ?"));
        return nullptr;
    }
    return open(path, s, inputFormat, status);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path, const AudioFileSettings& settings,
                                                       const AudioFormat& processingFormat, OSStatus& status) {
    status = 0;
    if (settings.formatID == kAudioFormatMPEG4AAC) return openAac(path, settings, processingFormat, status);
    int major = 0;
    if (settings.formatID == kAudioFormatFLAC) major = SF_FORMAT_FLAC;
    else if (settings.formatID == kAudioFormatLinearPCM) major = majorForPath(path);
    else {
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    int sub = 0;
    switch (settings.bitDepth) {
        case 16: sub = SF_FORMAT_PCM_16; break;
        case 24: sub = SF_FORMAT_PCM_24; break;
        case 32:
            if (settings.formatID != kAudioFormatLinearPCM) {
                status = OSStatus(fourCC("fmt?"));
                return nullptr;
            }
            sub = SF_FORMAT_FLOAT;
            break;
        default: status = OSStatus(fourCC("fmt?")); return nullptr;
    }
    if (!(settings.sampleRate > 0) || settings.channels < 1 || processingFormat.channelCount != settings.channels ||
        processingFormat.sampleRate != settings.sampleRate) {
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    if (Files::shouldFail(path, Files::Op::open)) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channels);
    info.format = major | sub;
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!f) {
        ::close(fd);
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    // Floats in [-1, 1] scale to the integer range; out-of-range values clip rather than wrap.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::unique_ptr<AudioFileWriter> w(new AudioFileWriter());
    w->file_ = f;
    w->channels_ = settings.channels;
    return w;
}



bool AudioFileWriter::write(const PCMBuffer& buffer) {
    if (aac_) return writeAac(buffer);
    if (!file_ || buffer.format().channelCount != channels_ || !buffer.floatChannelData()) return false;
    const uint32_t n = buffer.frameLength();
    std::vector<float> inter(size_t(n) * channels_);
    const float* const* ch = buffer.floatChannelData();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels_; ++c) {
            float v = ch[c][i];
            if (std::isnan(v)) v = 0;
            inter[size_t(i) * channels_ + c] = std::clamp(v, -1.0f, 1.0f);
        }
    return sf_writef_float(static_cast<SNDFILE*>(file_), inter.data(), n) == sf_count_t(n);
}

bool AudioFileWriter::close() {
    if (aac_) return closeAac();
    if (!file_) return true;
    const int rc = sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    return rc == 0;
}

namespace AudioFileReader {
std::optional<AudioFileData> read(const std::string& path) {
    if (Files::shouldFail(path, Files::Op::read)) return std::nullopt;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const int ch = std::max(1, info.channels);
    std::vector<float> inter(size_t(info.frames) * size_t(ch));
    const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    if (got < 0) return std::nullopt;
    AudioFileData d;
    d.sampleRate = info.samplerate;
    d.channels = uint32_t(ch);
    d.frames.assign(size_t(ch), std::vector<float>(size_t(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < ch; ++c) d.frames[size_t(c)][size_t(i)] = inter[size_t(i) * size_t(ch) + size_t(c)];
    return d;
}

AudioFileData readWhole(const std::string& path) {
    constexpr const char* domain = "com.apple.coreaudio.avfaudio";
    auto fail = [&](long code) -> DomainError {
        return DomainError(domain, code,
                           "The operation couldn\u2019t be completed. (" + std::string(domain) + " error " +
                               std::to_string(code) + ".)");
    };
    if (Files::shouldFail(path, Files::Op::open)) throw fail(2003334207);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw fail(2003334207);
    if (info.frames <= 0 || info.samplerate <= 0 || info.channels <= 0) {
        sf_close(f);
        throw fail(1954115647);
    }
    // libsndfile trims a cut-off file's length to what is there and notes the header's promise in its
    // log ("data : 64000 (should be 31942)"): such a file is truncated, not whole.
    {
        std::string logText(8192, '\0');
        sf_command(f, SFC_GET_LOG_INFO, logText.data(), int(logText.size()));
        size_t at = 0;
        while ((at = logText.find("\ndata", at)) != std::string::npos) {
            const auto end = logText.find('\n', at + 1);
            if (logText.substr(at, end - at).find("should be") != std::string::npos) {
                sf_close(f);
                throw fail(-39);
            }
            at = end;
        }
    }
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const int ch = info.channels;
    std::vector<float> inter(size_t(info.frames) * size_t(ch));
    const sf_count_t got = sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    if (got != info.frames || Files::shouldFail(path, Files::Op::read)) throw fail(-39);
    AudioFileData d;
    d.sampleRate = info.samplerate;
    d.channels = uint32_t(ch);
    d.frames.assign(size_t(ch), std::vector<float>(size_t(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < ch; ++c) d.frames[size_t(c)][size_t(i)] = inter[size_t(i) * size_t(ch) + size_t(c)];
    return d;
}

std::optional<std::pair<int64_t, double>> info(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    sf_close(f);
    return std::make_pair(int64_t(info.frames), double(info.samplerate));
}
}  // namespace AudioFileReader

}  // namespace platform
