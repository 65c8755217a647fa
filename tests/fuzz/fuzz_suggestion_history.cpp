// "suggestions.json" with any content: what loads is written back unchanged, and a file that does not
// load is kept aside, byte for byte, before the first save replaces it.
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/fuzz/FuzzHome.h"
#include "typing/SuggestionHistory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("suggestion-history");
    namespace Files = platform::Files;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string folder = platform::Paths::join(platform::Paths::temporaryDirectory(), "history");
    Files::removeTree(folder);
    Files::makeDirs(folder);
    const std::string path = platform::Paths::join(folder, "suggestions.json");
    if (!Files::atomicWrite(path, bytes)) return 0;
    const auto decoded = murmelo::SuggestionHistory::decode(bytes);
    murmelo::SuggestionHistory h(path);
    if (decoded) {
        if (h.entries() != *decoded) std::abort();
        if (murmelo::SuggestionHistory::decode(murmelo::SuggestionHistory::encode(*decoded)) != decoded) std::abort();
    } else if (!h.entries().empty()) {
        std::abort();
    }
    h.add(murmelo::SuggestionEntry::make(0, "a", "s", "o", "i", "f"));
    bool kept = decoded.has_value();
    for (const auto& name : Files::list(folder))
        if (name.rfind("suggestions.json.unreadable-", 0) == 0 && Files::read(platform::Paths::join(folder, name)) == bytes)
            kept = true;
    if (!kept) std::abort();
    return 0;
}
