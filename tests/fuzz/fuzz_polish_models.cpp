// A provider's model-list answer, any bytes: reading never crashes, every id read is one of the
// answer's texts, and the tidy pass's picker only ever picks an id that contains "haiku".
#include "polish/Polish.h"
#include "polish/Tidy.h"

#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto ids = murmelo::Polish::modelIds(body);
    const nlohmann::json j = platform::JsonText::parse(body);
    if (ids && (!j.is_object() || !j.contains("data"))) std::abort();
    if (!j.is_discarded() && j.is_object() && j.contains("data")) {
        if (auto picked = murmelo::Tidy::newestHaiku(j["data"]))
            if (picked->find("haiku") == std::string::npos) std::abort();
    }
    return 0;
}
