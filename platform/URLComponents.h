#pragma once
// A URL split into its parts as Foundation's URLComponents reads it (no base URL): the scheme, the
// host exactly as written, and the query items in order with percent-decoded names and values. An item
// written without "=" has no value. Parsed by libcurl's URL parser, as the host of `urlHost` is.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;
};

struct URLComponents {
    std::optional<std::string> scheme;  // lower-cased by the parser
    std::optional<std::string> host;    // as written
    std::optional<std::vector<URLQueryItem>> queryItems;  // none when the URL has no query

    // None when the text is no absolute URL, or a query item holds a broken percent escape.
    static std::optional<URLComponents> parse(std::string_view text);
    // The first item of that name (names compare exactly).
    const URLQueryItem* first(std::string_view name) const;
};

// "%41" -> "A"; none when a "%" is not followed by two hexadecimal digits. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);
// ASCII letters, digits and the characters of `keep` stay; every other byte becomes "%XX" (upper case).
std::string percentEncode(std::string_view text, std::string_view keep);

}  // namespace platform
