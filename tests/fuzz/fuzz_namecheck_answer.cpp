// The gateway's answers to a name check: a 200 body with the transcript, or a refusal's status and body.
#include "speech/NameCheck.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::NameCheck;
    if (size < 2) return 0;
    const int status = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    (void)NameCheck::classify(status, body);
    (void)NameCheck::classify(std::nullopt, body);
    if (const auto text = NameCheck::transcriptOf(body)) (void)NameCheck::plausible(*text, body);
    (void)NameCheck::screen(body);
    return 0;
}
