/*
 * Resamples one input buffer into a fresh buffer of the target format through a converter the
 * caller keeps between calls. The input is handed over on the first request only; later requests
 * are told "no data now", so the converter keeps its state for the next buffer.
 */
#include "speech/BufferConvert.h"

namespace murmelo {

std::shared_ptr<platform::PCMBuffer> convertBuffer(const platform::PCMBuffer& buffer, platform::AudioConverter& converter,
                                                   std::shared_ptr<const platform::AudioFormat> target) {
    if (!target) return nullptr;
    // A zero or negative input rate counts as 1, so the room estimate never divides by zero.
    const double inRate = buffer.format().sampleRate > 0 ? buffer.format().sampleRate : 1;
    const auto capacity = uint32_t(target->sampleRate / inRate * double(buffer.frameLength())) + 1024;
    auto out = platform::PCMBuffer::make(target, capacity);
    if (!out) return nullptr;
    // A non-owning handle: the converter asks for the buffer once, during this call.
    std::shared_ptr<const platform::PCMBuffer> in(&buffer, [](const platform::PCMBuffer*) {});
    // The callback may be asked more than once in one call; this flag makes only the first request
    // receive the buffer.
    bool given = false;
    const auto status = converter.convert(*out, [&](platform::AudioConverter::InputStatus& s) {
        if (given) {
            s = platform::AudioConverter::InputStatus::noDataNow;
            return std::shared_ptr<const platform::PCMBuffer>();
        }
        given = true;
        s = platform::AudioConverter::InputStatus::haveData;
        return in;
    });
    if (status == platform::AudioConverter::OutputStatus::error || out->frameLength() == 0) return nullptr;
    return out;
}

}  // namespace murmelo
