// One line of the dictation history file.
#include "core/TranscriptEntry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A line that decodes is also turned into its receipt and encoded again; the results are
    // discarded, so only a crash counts.
    if (auto e = murmelo::TranscriptEntry::decodeLine(std::string_view(reinterpret_cast<const char*>(data), size))) {
        (void)e->receipt();
        (void)e->encodeLine();
    }
    return 0;
}
