/*
 * Splits a URL with libcurl's parser and percent-codes text. parse hands the whole text to libcurl
 * and reads the scheme, host and raw query back through part. It then cuts the query on '&' and
 * '=' itself and decodes each name and value with percentDecode, so one broken escape anywhere in
 * the query rejects the whole URL. hexValue is the digit reader percentDecode relies on.
 */
#include "platform/URLComponents.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {
// Value of one hexadecimal digit in either case; -1 marks any other character, which percentDecode
// treats as a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Copies one part out of the libcurl handle and frees libcurl's buffer. A missing part and any
// other error code both come back as none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}
}  // namespace

std::string percentEncode(std::string_view text, std::string_view keep) {
    // Each byte splits into two nibbles, so 0x2F becomes "%2F" and 0xC3 becomes "%C3"; reading the
    // text as unsigned char keeps bytes above 0x7F from indexing with negative values.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c != 0 && keep.find(static_cast<char>(c)) != std::string_view::npos);
        if (kept) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two characters after it: "ab%4" has i=2 and size 4, 2+2 >= 4, so it fails
        // instead of reading past the end.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%4a" gives 4*16+10 = 74, which is 'J'; lower-case digits are accepted.
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's ++i then moves past the last one.
        i += 2;
    }
    return out;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    // A NUL inside would cut the text short where the parser reads it.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    const std::string s(text);
    // CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot fetch, such as "murmelo", parse. No
    // default-scheme flag is passed, so text without a scheme fails.
    if (curl_url_set(url.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    URLComponents c;
    c.scheme = part(url.get(), CURLUPART_SCHEME);
    c.host = part(url.get(), CURLUPART_HOST);
    // An empty host string counts as no host.
    if (c.host && c.host->empty()) c.host.reset();
    // The query comes back still percent-encoded because no CURLU_URLDECODE is passed, so decoding
    // happens per item after splitting; decoding first would let an encoded '&' or '=' split an
    // item.
    if (const auto query = part(url.get(), CURLUPART_QUERY)) {
        std::vector<URLQueryItem> items;
        std::string_view rest(*query);
        // Each '&' ends an item, so "a=1&&b" yields three items; the middle one has an empty name
        // and no value, and "b" has no value.
        while (true) {
            const size_t amp = rest.find('&');
            const std::string_view piece = rest.substr(0, amp);
            URLQueryItem item;
            // Only the first '=' splits: "k=a=b" gives name "k" and value "a=b".
            const size_t eq = piece.find('=');
            const auto name = percentDecode(piece.substr(0, eq));
            if (!name) return std::nullopt;
            item.name = *name;
            if (eq != std::string_view::npos) {
                item.value = percentDecode(piece.substr(eq + 1));
                if (!item.value) return std::nullopt;
            }
            items.push_back(std::move(item));
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
        c.queryItems = std::move(items);
    }
    return c;
}

// A linear scan in query order, so with repeated names the earliest wins. The returned pointer
// points into queryItems and is valid only while that vector is unchanged.
const URLQueryItem* URLComponents::first(std::string_view name) const {
    if (!queryItems) return nullptr;
    for (const auto& item : *queryItems)
        if (item.name == name) return &item;
    return nullptr;
}

}  // namespace platform
