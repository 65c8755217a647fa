/*
 * Writes PCM buffers to FLAC, WAV, CAF or AIFF through libsndfile, passing AAC on to the writer's
 * FFmpeg side, and reads audio files back as one float vector per channel. The writer's open works
 * out a container and sample encoding from the settings and the path's extension, opens the
 * descriptor itself and gives it to libsndfile. Write interleaves and clamps each buffer, and
 * close releases the handle. The readers share one path: headerRefusal screens the header, and
 * readBlocks decodes in fixed blocks and splits the samples by channel. They differ only in how
 * they report failure, either nullopt with a reason or a thrown DomainError.
 */
#include "platform/AudioFile.h"

#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/Log.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {
// Returns the lower-cased text after the last dot of the final path part, or empty when that part
// has no dot. "Take.WAV" gives "wav", while "dir.v2/take" gives empty because its dot sits before
// the last slash.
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

// The extension picks only format and depth; rate and channel count are copied from the input, so
// open's check that they match the processing format passes by construction.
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
        // Refused before anything is opened, so an unknown extension creates no file.
        status = OSStatus(fourCC("typ?"));
        return nullptr;
    }
    return open(path, s, inputFormat, status);
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::open(const std::string& path, const AudioFileSettings& settings,
                                                       const AudioFormat& processingFormat, OSStatus& status) {
    // Status starts at zero so success leaves it clear; each refusal below overwrites it.
    status = 0;
    if (settings.formatID == kAudioFormatMPEG4AAC) return openAac(path, settings, processingFormat, status);
    int major = 0;
    if (settings.formatID == kAudioFormatFLAC) major = SF_FORMAT_FLAC;
    else if (settings.formatID == kAudioFormatLinearPCM) major = majorForPath(path);
    else {
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    // Depth maps to a libsndfile subtype: 16 and 24 become integer PCM for FLAC and linear PCM
    // alike, 32 becomes float for linear PCM only and is refused for FLAC, and any other depth
    // such as 8 is refused.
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
    // The negated comparison also rejects a NaN rate. The processing format must match the
    // settings exactly, since nothing on this path converts rate or channel count.
    if (!(settings.sampleRate > 0) || settings.channels < 1 || processingFormat.channelCount != settings.channels ||
        processingFormat.sampleRate != settings.sampleRate) {
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    // Checked before creating anything, so an injected open failure leaves the path untouched.
    if (Files::shouldFail(path, Files::Op::open)) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    // O_TRUNC empties an existing file at this path before libsndfile writes its header.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        status = OSStatus(fourCC("wht?"));
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = int(settings.sampleRate);
    info.channels = int(settings.channels);
    info.format = major | sub;
    // SF_TRUE gives the descriptor to libsndfile, so sf_close closes it later; only when
    // sf_open_fd fails must it be closed here.
    SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!f) {
        ::close(fd);
        status = OSStatus(fourCC("fmt?"));
        return nullptr;
    }
    // Floats in [-1, 1] scale to the integer range; out-of-range values clip rather than wrap.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The constructor is private, which is why plain new is used instead of make_unique.
    std::unique_ptr<AudioFileWriter> w(new AudioFileWriter());
    w->file_ = f;
    w->channels_ = settings.channels;
    return w;
}



bool AudioFileWriter::write(const PCMBuffer& buffer) {
    if (aac_) return writeAac(buffer);
    // A channel-count mismatch or a buffer without float data is refused before anything is
    // written.
    if (!file_ || buffer.format().channelCount != channels_ || !buffer.floatChannelData()) return false;
    const uint32_t n = buffer.frameLength();
    // Planar channels become one interleaved vector: with 2 channels, frame i's first sample lands
    // at 2i and its second at 2i+1.
    std::vector<float> inter(size_t(n) * channels_);
    const float* const* ch = buffer.floatChannelData();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < channels_; ++c) {
            float v = ch[c][i];
            // A NaN would pass through clamp unchanged, so it becomes silence first.
            if (std::isnan(v)) v = 0;
            inter[size_t(i) * channels_ + c] = std::clamp(v, -1.0f, 1.0f);
        }
    // Success only when libsndfile takes every frame; a short write counts as failure.
    return sf_writef_float(static_cast<SNDFILE*>(file_), inter.data(), n) == sf_count_t(n);
}

// Clearing file_ makes a second close, including the destructor's, return true without touching
// libsndfile.
bool AudioFileWriter::close() {
    if (aac_) return closeAac();
    if (!file_) return true;
    const int rc = sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    return rc == 0;
}

namespace AudioFileReader {
namespace {

// A block holds kBlockFrames × channels floats, e.g. 128 KiB for two channels.
constexpr sf_count_t kBlockFrames = 16384;

// Decodes the whole file in blocks of kBlockFrames, so memory follows the frames that are really there,
// never the header's count. False when decoding fails.
bool readBlocks(SNDFILE* f, int channels, AudioFileData& d) {
    std::vector<float> block(size_t(kBlockFrames) * size_t(channels));
    d.frames.assign(size_t(channels), {});
    // Example: 40000 frames arrive as reads of 16384, 16384 and 7232, and the short third read
    // ends the loop. An exact multiple such as 32768 takes one more read, which returns zero.
    for (;;) {
        const sf_count_t got = sf_readf_float(f, block.data(), kBlockFrames);
        if (got < 0) return false;
        if (got == 0) return true;
        for (int c = 0; c < channels; ++c) {
            auto& ch = d.frames[size_t(c)];
            const size_t at = ch.size();
            ch.resize(at + size_t(got));
            // Deinterleaves: sample c of frame i sits at i × channels + c in the block.
            for (sf_count_t i = 0; i < got; ++i) ch[at + size_t(i)] = block[size_t(i) * size_t(channels) + size_t(c)];
        }
        if (got < kBlockFrames) return true;
    }
}

// Opens `path` and checks its header; the refusal's line goes to the console and into `why`.
SNDFILE* openChecked(const std::string& path, SF_INFO& info, std::string* why) {
    // When libsndfile cannot open the file at all, `why` is left untouched so the caller can fill
    // in its own reason.
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return nullptr;
    // The header figures are checked before any decoding, and a refused file is closed here, so
    // the caller only ever sees null.
    if (auto refused = headerRefusal(info.samplerate, info.channels, info.frames)) {
        sf_close(f);
        Log::line("audio file refused: " + *refused);
        if (why) *why = *refused;
        return nullptr;
    }
    return f;
}

}  // namespace

std::optional<std::string> headerRefusal(double sampleRate, int64_t channels, int64_t frames) {
    // Prints the rate as a whole number, e.g. 44100.0 as "44100".
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", v);
        return std::string(text);
    };
    // The negated range also refuses a NaN rate, which fails every comparison.
    if (!(sampleRate >= kLeastRate && sampleRate <= kMostRate))
        return "the header claims " + number(sampleRate) + " Hz, outside 1 kHz to 384 kHz";
    if (channels < 1 || channels > kMostChannels)
        return "the header claims " + std::to_string(channels) + " channels, outside 1 to 8";
    // Duration is frames over rate. At 48000 Hz the limit is 4,147,200,000 frames, and the rate is
    // known to be nonzero because the first check passed.
    if (frames < 0 || double(frames) / sampleRate > kMostSeconds)
        return "the header claims " + std::to_string(frames) + " frames, more than 24 hours at " + number(sampleRate) +
               " Hz";
    return std::nullopt;
}

// Same decode, with the reason thrown away.
std::optional<AudioFileData> read(const std::string& path) {
    std::string why;
    return read(path, why);
}

std::optional<AudioFileData> read(const std::string& path, std::string& why) {
    // The comma operator sets the reason and returns nullopt in one statement.
    if (Files::shouldFail(path, Files::Op::read)) return why = "the file cannot be read", std::nullopt;
    SF_INFO info{};
    SNDFILE* f = openChecked(path, info, &why);
    if (!f) {
        // openChecked leaves `why` empty only when libsndfile cannot open the file, so this gives
        // the generic reason, while a header refusal keeps its own line.
        if (why.empty()) why = "the file is not audio this build can read";
        return std::nullopt;
    }
    // Normalized float reads scale integer samples into the float range around [-1, 1].
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    AudioFileData d;
    d.sampleRate = info.samplerate;
    d.channels = uint32_t(info.channels);
    const bool ok = readBlocks(f, info.channels, d);
    sf_close(f);
    if (!ok) return why = "the audio does not decode", std::nullopt;
    return d;
}

AudioFileData readWhole(const std::string& path) {
    constexpr const char* domain = "com.apple.coreaudio.avfaudio";
    auto fail = [&](long code) -> DomainError {
        return DomainError(domain, code,
                           "The operation couldn\u2019t be completed. (" + std::string(domain) + " error " +
                               std::to_string(code) + ".)");
    };
    // Every failure below closes the handle it opened before throwing.
    if (Files::shouldFail(path, Files::Op::open)) throw fail(2003334207);
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw fail(2003334207);
    // Checked before headerRefusal, so an empty file gets its own code rather than the range
    // message.
    if (info.frames <= 0 || info.samplerate <= 0 || info.channels <= 0) {
        sf_close(f);
        throw fail(1954115647);
    }
    // A header outside the real range is not audio this reader takes: the file's error, with the one
    // line that says why.
    if (auto refused = headerRefusal(info.samplerate, info.channels, info.frames)) {
        sf_close(f);
        Log::line("audio file refused: " + *refused);
        throw DomainError(domain, 2003334207, "The audio file cannot be read: " + *refused + ".");
    }
    // libsndfile trims a cut-off file's length to what is there and notes the header's promise in its
    // log ("data : 64000 (should be 31942)"): such a file is truncated, not whole.
    {
        // Fixed 8192-byte buffer for libsndfile's log text. Each line beginning "data" is scanned;
        // on the last line `end` is npos, so substr runs to the end and the loop stops.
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
    AudioFileData d;
    d.sampleRate = info.samplerate;
    d.channels = uint32_t(info.channels);
    const bool ok = readBlocks(f, info.channels, d);
    sf_close(f);
    // Frames actually decoded, counted on channel 0 since every channel grows by the same amount
    // per block.
    const auto got = d.frames.empty() ? 0 : sf_count_t(d.frames[0].size());
    // A decode that fails or returns a count other than the header's is treated as truncated; the
    // injected read failure is checked only after a full decode.
    if (!ok || got != info.frames || Files::shouldFail(path, Files::Op::read)) throw fail(-39);
    return d;
}

// No `why` pointer is passed, so a refusal still logs its line but the caller only sees nullopt.
std::optional<std::pair<int64_t, double>> info(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = openChecked(path, info, nullptr);
    if (!f) return std::nullopt;
    sf_close(f);
    return std::make_pair(int64_t(info.frames), double(info.samplerate));
}
}  // namespace AudioFileReader

}  // namespace platform
