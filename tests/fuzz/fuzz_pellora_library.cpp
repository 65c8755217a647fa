// The snippet app's library, written by another app: every conversion ends, stays within its limits,
// and gives no empty text.
#include "dictionary/PelloraBridge.h"
#include "platform/JsonText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const nlohmann::json doc = platform::JsonText::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (doc.is_discarded()) return 0;
    const nlohmann::json& snippets = doc.is_object() && doc.contains("snippets") ? doc["snippets"] : doc;
    const auto out = murmelo::PelloraBridge::convert(snippets);
    if (out.size() > static_cast<size_t>(murmelo::PelloraBridge::maxSnippets)) std::abort();
    for (const auto& s : out)
        if (s.text.empty() || s.trigger.empty()) std::abort();
    return 0;
}
