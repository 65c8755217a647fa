#include "platform/AudioFile.h"

#include "platform/Files.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path, const AudioFileSettings& settings,
                                                       const AudioFormat& processingFormat, OSStatus& status) {
    status = 0;
    int major = 0;
    if (settings.formatID == kAudioFormatFLAC) major = SF_FORMAT_FLAC;
    else if (settings.formatID == kAudioFormatLinearPCM) major = SF_FORMAT_WAV;
    else {
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    int sub = 0;
    switch (settings.bitDepth) {
        case 16: sub = SF_FORMAT_PCM_16; break;
        case 24: sub = SF_FORMAT_PCM_24; break;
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

AudioFileWriter::~AudioFileWriter() { close(); }

bool AudioFileWriter::write(const PCMBuffer& buffer) {
    if (!file_ || buffer.format().channelCount != channels_) return false;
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

std::optional<std::pair<int64_t, double>> info(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return std::nullopt;
    sf_close(f);
    return std::make_pair(int64_t(info.frames), double(info.samplerate));
}
}  // namespace AudioFileReader

std::unique_ptr<RateConverter> RateConverter::make(double inRate, double outRate) {
    if (!(inRate > 0) || !(outRate > 0)) return nullptr;
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(inRate, outRate, 1, &err, &io, &q, nullptr);
    if (!s || err) {
        if (s) soxr_delete(s);
        return nullptr;
    }
    std::unique_ptr<RateConverter> c(new RateConverter());
    c->soxr_ = s;
    c->ratio_ = outRate / inRate;
    return c;
}

RateConverter::~RateConverter() {
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

bool RateConverter::process(const float* in, size_t count, std::vector<float>& out, bool last) {
    auto s = static_cast<soxr_t>(soxr_);
    std::vector<float> buf(size_t(std::ceil(double(count) * ratio_)) + 64);
    size_t idone = 0, odone = 0;
    if (soxr_process(s, in, count, &idone, buf.data(), buf.size(), &odone)) return false;
    out.insert(out.end(), buf.begin(), buf.begin() + long(odone));
    if (last) {
        for (;;) {
            odone = 0;
            if (soxr_process(s, nullptr, 0, nullptr, buf.data(), buf.size(), &odone)) return false;
            if (odone == 0) break;
            out.insert(out.end(), buf.begin(), buf.begin() + long(odone));
        }
    }
    return true;
}

}  // namespace platform
