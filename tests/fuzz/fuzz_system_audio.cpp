// What the call's stream hands the system-audio tap: any stream description, any frame count, any
// channel layout. The PCM it makes is either nothing or a buffer of exactly the sample buffer's frames
// in a format that description names, with the samples copied unchanged for float formats.
#include "meetings/SystemAudioTap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    namespace SC = platform::ScreenCapture;
    if (size < sizeof(platform::StreamDescription) + 3) return 0;
    platform::StreamDescription d;
    std::memcpy(&d, data, sizeof d);
    data += sizeof d;
    size -= sizeof d;
    const uint32_t channels = data[0] % 5;         // 0 to 4 channels of data, whatever the description says
    const uint32_t frames = (uint32_t(data[1]) << 8 | data[2]) % 4097;
    data += 3;
    size -= 3;
    std::vector<std::vector<float>> samples(channels, std::vector<float>(frames, 0.f));
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t k = 0; k < frames && size > 0; ++k, ++data, --size) samples[c][k] = (int(*data) - 128) / 128.f;
    const auto buffer = SC::SampleBuffer::audio(d, samples);
    const auto pcm = SystemAudioTap::pcm(*buffer);
    if (!pcm) return 0;
    if (pcm->frameLength() != buffer->numSamples() || pcm->frameCapacity() != buffer->numSamples()) std::abort();
    if (pcm->format().channelCount != d.channelsPerFrame || pcm->format().sampleRate != d.sampleRate) std::abort();
    if (const float* const* out = pcm->floatChannelData())
        for (uint32_t c = 0; c < channels; ++c)
            if (std::memcmp(out[c], samples[c].data(), frames * sizeof(float)) != 0) std::abort();
    return 0;
}
