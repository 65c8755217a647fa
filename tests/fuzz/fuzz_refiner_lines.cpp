// The accuracy helper's output: any bytes, in pieces of any size, cut into lines and decoded.
#include "speech/RefinerLines.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how the rest is split into reads.
    const size_t piece = 1 + data[0] % 64;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    murmelo::RefinerLines lines;
    while (!rest.empty()) {
        const size_t n = std::min(piece, rest.size());
        for (const std::string& line : lines.append(rest.substr(0, n))) {
            if (auto message = murmelo::RefinerLines::decode(line)) (void)message->dump();
        }
        rest.remove_prefix(n);
    }
    if (lines.pending() > murmelo::RefinerLines::maxLine) __builtin_trap();  // the cap must hold
    return 0;
}
