// The name check's monthly ledger file, "name-check-usage.json", as it may be found on disk.
#include "speech/NameCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto u = murmelo::NameCheck::Usage::decode(text)) {
        // A record that decodes must survive being changed and compared.
        auto copy = *u;
        copy.calls = copy.calls > 0 ? copy.calls - 1 : 0;
        (void)(copy == *u);
    }
    return 0;
}
