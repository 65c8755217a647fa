// The synced dictionary document from the account or the base file, and the hub's answer around it:
// what reads writes back and reads again the same, and merges without breaking its promises.
#include "dictionary/DictionarySync.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::DictionarySync;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto remote = DictionarySync::decodeRemote(text);
    if (remote.kind == DictionarySync::Remote::Kind::document && !remote.blob) std::abort();
    const auto blob = DictionarySync::decoder.decode(text);
    if (!blob) return 0;
    if (const auto again = DictionarySync::encoder.encode(*blob)) {
        const auto back = DictionarySync::decoder.decode(*again);
        if (!back) std::abort();  // what the writer writes, the reader reads
    }
    const double now = 1'800'000'000.0;
    const auto merged = DictionarySync::merge(*blob, blob->config, *blob, now);
    for (const auto& w : merged.config.vocabulary)
        if (merged.isGone(murmelo::FormatterConfig::wordKey(w))) std::abort();  // nothing gone survives
    (void)DictionarySync::merge(std::nullopt, murmelo::FormatterConfig(), blob, now);
    return 0;
}
