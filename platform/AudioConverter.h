#pragma once
// AVAudioConverter: converts PCM buffers from one format to another (rate, channel count, float or
// 16-bit). The input is pulled through a block that answers a buffer with "have data", or nothing with
// "no data now" (the converter keeps its state and waits for more) or "end of stream". Channels are
// reduced to the first one and copied out to every output channel. A conversion may yield zero frames
// (the rate filter's delay).
#include "platform/AudioPCM.h"
#include "platform/RateConverter.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class AudioConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };
    enum class OutputStatus { haveData, inputRanDry, endOfStream, error };
    using InputBlock = std::function<std::shared_ptr<const PCMBuffer>(InputStatus& status)>;

    // nullptr when the two formats cannot be converted (a rate the rate converter refuses, no channels).
    static std::unique_ptr<AudioConverter> make(std::shared_ptr<const AudioFormat> from,
                                                std::shared_ptr<const AudioFormat> to);

    // Fills `out` (of the output format) with what the input yields, up to its capacity; what does not
    // fit waits for the next call. `out`'s frame length is set to the frames written.
    OutputStatus convert(PCMBuffer& out, const InputBlock& input);

    const AudioFormat& inputFormat() const { return *from_; }
    const AudioFormat& outputFormat() const { return *to_; }

    struct Script {
        static void failNextConverts(int n);   // the next n convert() calls answer error
        static void yieldNothingNext(int n);   // the next n convert() calls swallow their input, yield 0 frames
        static void reset();
    };

private:
    AudioConverter() = default;
    std::shared_ptr<const AudioFormat> from_, to_;
    std::unique_ptr<RateConverter> rate_;  // none when the rates are equal
    std::vector<float> pending_;           // converted frames that did not fit yet
};

}  // namespace platform
