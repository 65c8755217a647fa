// Every JSON file from outside goes through this reader first.
#include "platform/JsonText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json j = platform::JsonText::parse(text);
    if (!j.is_discarded()) {
        nlohmann::json copy = j;  // copying recurses once per level: must stay shallow enough
        (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
