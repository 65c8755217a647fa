// Tavelin's bindings file with any content (`TransformHotkeys::ownedDigits`): only digits 1 to 9 are
// ever owned, and the answer does not depend on the order it is asked in.
#include "transforms/TransformHotkeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto owned = murmelo::TransformHotkeys::ownedDigits(text);
    for (const auto& d : owned)
        if (d.size() != 1 || d[0] < '1' || d[0] > '9' || !murmelo::TransformHotkeys::keyCode(d)) std::abort();
    if (murmelo::TransformHotkeys::ownedDigits(text) != owned) std::abort();
    return 0;
}
