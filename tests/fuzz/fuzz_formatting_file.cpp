// "formatting.json": the person's dictionary and formatting settings.
#include "format/FormatterConfig.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only a file that decodes is encoded again, so the encoder sees only configurations the
    // decoder accepted.
    if (auto c = murmelo::FormatterConfig::decode(std::string_view(reinterpret_cast<const char*>(data), size)))
        (void)c->encoded();
    return 0;
}
