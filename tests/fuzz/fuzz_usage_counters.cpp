// "stats.json": the usage counters.
#include "core/Stats.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only input that decodes is encoded again; the encoded text is discarded and never compared
    // with the input.
    if (auto s = murmelo::Stats::decode(std::string_view(reinterpret_cast<const char*>(data), size)))
        (void)murmelo::Stats::encode(*s);
    return 0;
}
