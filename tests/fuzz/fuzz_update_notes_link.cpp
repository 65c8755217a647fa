// The release-notes link of the update feed as the toast offers it: only an http or https address
// without spaces or control characters is ever kept, and it is kept as it came.
#include "update/QMUpdateToastPanel.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto link = murmelo::QMUpdateToastPanel::notesLink(text);
    if (!link) return 0;
    if (*link != text) __builtin_trap();
    std::string head;
    for (char c : text.substr(0, 8)) head.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (head.rfind("http://", 0) != 0 && head.rfind("https://", 0) != 0) __builtin_trap();
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) __builtin_trap();
    return 0;
}
