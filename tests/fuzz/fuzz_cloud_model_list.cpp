// The provider's model-list answer ("/v1/models"): read into (id, created) pairs, then the choice.
#include "speech/CloudSpeechConfig.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo::CloudSpeech;
    const std::string body(reinterpret_cast<const char*>(data), size);
    if (const auto models = readModelList(body)) {
        if (const auto chosen = pickModel(*models)) (void)price(*chosen, 60);
    }
    return 0;
}
