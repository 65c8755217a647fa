// The update feed "appcast.json" as the server (or anyone between) sends it: any bytes give an entry
// that keeps every rule (dotted version, https address, 64-character lower-case digest, https notes
// link) or none. Version texts from it compare in one order and any minimum macOS text is answered.
#include "update/QMUpdate.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace murmelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Any two version texts order one way only, and any minimum macOS text gets an answer.
    const std::string first(bytes.substr(0, size / 2)), second(bytes.substr(size / 2));
    if (QMUpdate::compareVersions(first, second) != (0 <=> QMUpdate::compareVersions(second, first))) std::abort();
    if (QMUpdate::compareVersions(first, first) != 0) std::abort();
    (void)QMUpdate::osAtLeast(first);

    const auto entry = QMUpdate::parseAppcast(bytes);
    if (!entry) return 0;
    if (entry->version.empty() || entry->version.find_first_not_of("0123456789.") != std::string::npos ||
        entry->version.find("..") != std::string::npos)
        std::abort();
    if (entry->url.rfind("https://", 0) != 0) std::abort();
    if (entry->sha256.size() != 64) std::abort();
    for (const char c : entry->sha256)
        if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    if (entry->notesURL && entry->notesURL->rfind("https://", 0) != 0) std::abort();
    if (entry->notes && entry->notes->empty()) std::abort();
    return 0;
}
