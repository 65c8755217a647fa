/*
 * Turns the helper's output stream into lines and lines into JSON messages. `append` keeps an
 * unfinished line in `buffer_` across calls, and `discarding_` carries the over-long state until
 * the next newline. `clear` resets both. `decode` keeps no state: it requires valid UTF-8 and the
 * prefix, then parses the rest as one object.
 */
#include "speech/RefinerLines.h"

#include "platform/JsonText.h"

#include <unicode/utf8.h>

namespace murmelo {

std::vector<std::string> RefinerLines::append(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        if (!discarding_) {
            // The size is checked before appending, so `buffer_` never grows past `maxLine`.
            if (buffer_.size() + piece.size() > maxLine) {
                // Over-long: the line will not decode, so its bytes are not kept.
                buffer_.clear();
                discarding_ = true;
            } else {
                buffer_.append(piece);
            }
        }
        if (nl == std::string_view::npos) break;
        if (discarding_) {
            // An empty string takes the long line's place, and decode rejects it because it lacks
            // the prefix.
            lines.emplace_back();  // the over-long line, as one that does not decode
            discarding_ = false;
        } else {
            lines.push_back(std::move(buffer_));
        }
        buffer_.clear();
        bytes.remove_prefix(nl + 1);
    }
    return lines;
}

void RefinerLines::clear() {
    buffer_.clear();
    discarding_ = false;
}

bool RefinerLines::isUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        // U8_NEXT sets `c` negative for a malformed or truncated sequence.
        if (c < 0) return false;
    }
    return true;
}

std::optional<nlohmann::json> RefinerLines::decode(std::string_view line) {
    if (!isUtf8(line) || !line.starts_with(prefix)) return std::nullopt;
    nlohmann::json j = platform::JsonText::parse(line.substr(prefix.size()));
    // Valid JSON that is not an object, such as an array or a number, is rejected.
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

}  // namespace murmelo
