// How audio gets into a take's analyzer stream: the microphone through the engine's capture, or a
// file read whole into tenth-of-a-second buffers and fed at the pace of speech. Every buffer is
// measured, may be recorded (microphone) and kept (16 kHz mono), and is converted into the stream.
#include "speech/DictationEngine.h"

#include "input/DictationError.h"
#include "input/MicRoute.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "speech/BufferConvert.h"
#include "speech/EngineLevels.h"
#include "speech/FileFeed.h"
#include "speech/MainHop.h"
#include "speech/RecordingFile.h"
#include "speech/SpeechHooks.h"

#include <cmath>

namespace murmelo {
using platform::AudioConverter;
using platform::AudioFormat;
using platform::Clock;
using platform::PCMBuffer;

std::shared_ptr<PCMBuffer> DictationEngine::convert(const PCMBuffer& buffer, AudioConverter& converter,
                                                    std::shared_ptr<const AudioFormat> target) {
    return convertBuffer(buffer, converter, std::move(target));
}

void DictationEngine::startCapture(std::shared_ptr<const AudioFormat> target) {
    const double t0 = Clock::monotonic();
    MicRoute::apply(audio_);
    trace("microute", t0);
    auto input = audio_.inputNode().outputFormat(0);
    trace("input format", t0);
    if (!input || !(input->sampleRate > 0)) throw DictationError(DictationError::Case::micUnavailable);
    std::shared_ptr<AudioConverter> converter = AudioConverter::make(input, target);
    if (!converter) throw DictationError(DictationError::Case::noConverter);
    const auto blockSize = uint32_t(input->sampleRate * 0.1);
    audio_.inputNode().removeTap(0);
    tapped_ = false;
    std::unique_ptr<platform::AudioFileWriter> file;
    if (saveURL) file = RecordingFile::open(*saveURL, *input);
    if (keepAudio) kept_.prepare(input);
    {
        std::lock_guard<std::mutex> g(streamLock_);
        converter_ = converter;
        target_ = target;
        saveFile_ = std::move(file);
    }
    std::weak_ptr<DictationEngine> weak = weak_from_this();
    const uint64_t token = feedToken_.load();
    audio_.inputNode().installTap(0, blockSize, input, [weak, token](const MicCapture::Chunk& chunk, const platform::AudioTime&) {
        if (auto self = weak.lock())
            if (chunk) self->onCaptured(chunk, token);
    });
    tapped_ = true;
    audio_.prepare();
    trace("prepare", t0);
    audio_.start();
    trace("start", t0);
}

void DictationEngine::onCaptured(const MicCapture::Chunk& buffer, uint64_t token) {
    std::shared_ptr<AudioConverter> converter;
    std::shared_ptr<const AudioFormat> target;
    {
        std::lock_guard<std::mutex> g(streamLock_);
        if (!continuation_ || feedToken_.load() != token) return;  // the take was stopped
        converter = converter_;
        target = target_;
        // A failed write leaves the recording short; the take goes on.
        if (saveFile_) saveFile_->write(*buffer);
    }
    if (!sawAudio_.exchange(true)) lastFirstAudioSeconds_ = Clock::monotonic() - startCalledAt_;
    if (converter) intoStream(*buffer, *converter, target, token);
}

bool DictationEngine::intoStream(const PCMBuffer& buffer, AudioConverter& converter,
                                 const std::shared_ptr<const AudioFormat>& target, uint64_t token) {
    // Held over the whole buffer: once stop() has taken the lock and cleared the token, no buffer of
    // this take reaches the levels, the kept samples or a newer take's stream.
    std::lock_guard<std::mutex> f(feedLock_);
    if (token == 0 || feedToken_.load() != token) return false;
    kept_.append(buffer);
    reportLevel(buffer);
    auto out = convert(buffer, converter, target);
    if (!out) return true;  // nothing came out: the analyzer gets nothing for this buffer
    std::lock_guard<std::mutex> g(streamLock_);
    if (continuation_) continuation_->yield(out);
    return true;
}

void DictationEngine::startFileFeed(const std::string& url, std::shared_ptr<const AudioFormat> target) {
    auto chunks = FileFeed::read(url);  // throws the file's error
    std::shared_ptr<AudioConverter> converter = chunks.format ? AudioConverter::make(chunks.format, target) : nullptr;
    if (!converter) throw DictationError(DictationError::Case::noConverter);
    {
        std::lock_guard<std::mutex> g(streamLock_);
        converter_ = converter;
        target_ = target;
    }
    if (keepAudio) kept_.prepare(chunks.format);
    std::weak_ptr<DictationEngine> weak = weak_from_this();
    const uint64_t token = feedToken_.load();
    // The feed belongs to this take: it goes on while the start is under way and ends at its first
    // buffer after this take's stop, whatever take runs by then.
    FileFeed::start(std::move(chunks.buffers), [weak, converter, target, token](size_t, const PCMBuffer& buffer) {
        auto self = weak.lock();
        return self && self->intoStream(buffer, *converter, target, token);
    });
}

void DictationEngine::reportLevel(const PCMBuffer& buffer) {
    const auto level = EngineLevels::rms(buffer);
    if (!level) return;
    {
        std::lock_guard<std::mutex> g(levelsLock_);
        if (levels_.size() < EngineLevels::cap) {
            levels_.push_back(*level);
            const double rate = buffer.format().sampleRate < 1 ? 1 : buffer.format().sampleRate;
            levelSeconds_.push_back(double(buffer.frameLength()) / rate);
        }
    }
    if (!onLevel) return;
    auto readings = EngineLevels::chunkReadings(buffer);
    // On the monotonic clock the display's feed keeps its own time on (VoiceFeed::mediaTime).
    if (SpeechHooks::pushLevels) SpeechHooks::pushLevels(readings, Clock::monotonic());
    auto cb = onLevel;
    MainHop::post([cb, readings] {
        for (float r : readings) cb(r);
    });
}

}  // namespace murmelo
