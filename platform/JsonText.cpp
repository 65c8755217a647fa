/*
 * Guards JSON parsing with a depth scan over the raw text, done before the recursive parser runs.
 */
#include "platform/JsonText.h"

namespace platform::JsonText {

bool nestsWithin(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // A stray closer never takes the depth below zero. With limit 1, "]][[" stays at
                // 0, then reaches 1 and 2, and is refused.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

nlohmann::json parse(std::string_view text) {
    // With exceptions turned off, a syntax error also yields a discarded value.
    if (!nestsWithin(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace platform::JsonText
