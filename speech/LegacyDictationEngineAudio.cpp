// How audio reaches the older engine's current request: the microphone through the engine's capture,
// in the microphone's own format, or a file read whole into tenth-of-a-second buffers and fed at the
// pace of speech. Every buffer is measured once, may be recorded (microphone) and kept (16 kHz mono).
#include "speech/LegacyDictationEngine.h"

#include "input/DictationError.h"
#include "input/MicRoute.h"
#include "platform/Clock.h"
#include "speech/EngineLevels.h"
#include "speech/FileFeed.h"
#include "speech/MainHop.h"
#include "speech/RecordingFile.h"

#include <algorithm>

namespace murmelo {
using platform::Clock;
using platform::PCMBuffer;

void LegacyDictationEngine::startCapture() {
    MicRoute::apply(audio_);
    auto input = audio_.inputNode().outputFormat(0);
    if (!input || !(input->sampleRate > 0)) throw DictationError(DictationError::Case::micUnavailable);
    const auto blockSize = uint32_t(input->sampleRate * 0.1);
    audio_.inputNode().removeTap(0);
    tapped_ = false;
    if (saveURL) {
        auto file = RecordingFile::open(*saveURL, *input);
        std::lock_guard<std::mutex> g(saveLock_);
        saveFile_ = std::move(file);
    }
    if (keepAudio) kept_.prepare(input);
    std::weak_ptr<LegacyDictationEngine> weak = weak_from_this();
    const uint64_t token = feedToken_.load();
    audio_.inputNode().installTap(0, blockSize, input, [weak, token](const MicCapture::Chunk& chunk, const platform::AudioTime&) {
        if (auto self = weak.lock())
            if (chunk) self->onCaptured(chunk, token);
    });
    tapped_ = true;
    audio_.prepare();
    audio_.start();
}

void LegacyDictationEngine::onCaptured(const MicCapture::Chunk& buffer, uint64_t token) {
    if (feedToken_.load() != token) return;  // a buffer of a take already stopped
    {
        // A failed write leaves the recording short; the take goes on.
        std::lock_guard<std::mutex> g(saveLock_);
        if (saveFile_) saveFile_->write(*buffer);
    }
    intoRequest(*buffer, token);
}

bool LegacyDictationEngine::intoRequest(const PCMBuffer& buffer, uint64_t token) {
    // Held over the whole buffer: once stop() has taken the lock and cleared the token, no buffer of
    // this take reaches the levels, the kept samples or a newer take's request.
    std::lock_guard<std::mutex> f(feedLock_);
    if (token == 0 || feedToken_.load() != token) return false;
    kept_.append(buffer);
    reportLevel(buffer);
    std::shared_ptr<platform::Speech::AudioBufferRecognitionRequest> request;
    {
        std::lock_guard<std::mutex> g(lock_);
        request = currentRequest_;
    }
    // Between a request's end and its successor the buffer goes to the ended request and is lost.
    if (request) request->append(buffer);
    return true;
}

void LegacyDictationEngine::startFileFeed(const std::string& url) {
    auto chunks = FileFeed::read(url);  // throws the file's error
    if (!chunks.format) throw DictationError(DictationError::Case::noConverter);
    if (keepAudio) kept_.prepare(chunks.format);
    std::weak_ptr<LegacyDictationEngine> weak = weak_from_this();
    const uint64_t token = feedToken_.load();
    // The feed belongs to this take: it goes on while the start is under way and ends at its first
    // buffer after this take's stop, whatever take runs by then.
    FileFeed::start(std::move(chunks.buffers), [weak, token](size_t, const PCMBuffer& buffer) {
        auto self = weak.lock();
        return self && self->intoRequest(buffer, token);
    });
}

void LegacyDictationEngine::reportLevel(const PCMBuffer& buffer) {
    const auto level = EngineLevels::rms(buffer);
    if (!level) return;
    {
        std::lock_guard<std::mutex> g(levelsLock_);
        if (levels_.size() < EngineLevels::cap) levels_.push_back(*level);
    }
    if (!onLevel) return;
    // One reading per buffer; this engine does not feed the recording display's shared level feed.
    const float reading = std::min(1.0f, *level * EngineLevels::meterScale);
    auto cb = onLevel;
    MainHop::post([cb, reading] { cb(reading); });
}

}  // namespace murmelo
