// The transcription provider's answer body (and status) when a request did not succeed.
#include "speech/CloudSpeechFailure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo::CloudSpeech;
    if (size < 2) return 0;
    // Two bytes of status (any int the transport hands over, 0 and negatives included), then the body.
    const int status = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Failure f = classify(status, body, std::nullopt);
    (void)pausesTheCloud(f);
    (void)classify(std::nullopt, body, std::nullopt);
    (void)classify(status, std::nullopt, TransportError::other());
    return 0;
}
