// The remembered offer record (a dictionary in the user defaults, which other tools can write) and the
// gateway's answer to the offer question.
#include "platform/JsonText.h"
#include "speech/NameCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::NameCheck;
    if (size < 2) return 0;
    const int status = static_cast<int16_t>(data[0] | (data[1] << 8));
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    (void)NameCheck::offerAnswer(status, body);
    (void)NameCheck::offerAnswer(200, body);
    const auto record = platform::JsonText::parse(body);
    if (!record.is_discarded()) (void)NameCheck::readOffer(record, "0123456789ab", 1'800'000'000.0);
    return 0;
}
