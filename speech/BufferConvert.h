#pragma once
// One buffer through a converter that keeps its state from buffer to buffer: the converter is handed
// the buffer once and then told "no data now", never "end of stream", so a take is resampled as one
// continuous signal.
#include "platform/AudioConverter.h"

#include <memory>

namespace murmelo {

// A new buffer of `target`, or nullptr (no room could be made, a conversion error, zero frames out).
// Room: target rate / input rate x input frames, plus 1024 frames.
std::shared_ptr<platform::PCMBuffer> convertBuffer(const platform::PCMBuffer& buffer, platform::AudioConverter& converter,
                                                   std::shared_ptr<const platform::AudioFormat> target);

}  // namespace murmelo
