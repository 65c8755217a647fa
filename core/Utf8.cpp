/*
 * Walks a byte string one UTF-8 sequence at a time and rejects it at the first bad lead byte,
 * missing or wrong continuation byte, or illegal decoded value.
 */
#include "core/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace murmelo {

bool isWellFormedUtf8(std::string_view s) {
    size_t i = 0;
    // ASCII bytes advance by one. Other lead bytes set the sequence length and their payload bits,
    // and a stray continuation byte or a byte of 0xF8 or above is refused.
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence that runs past the end of the input counts as cut short.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Each length has a lowest value it may carry. For example, a two-byte form decoding below
        // 0x80 is overlong and refused, as are UTF-16 surrogate values and values above U+10FFFF.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace murmelo
