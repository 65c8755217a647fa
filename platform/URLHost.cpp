/*
 * Reads where a URL points using libcurl's parser. urlHost returns only the host, while
 * urlEndpoint also fills in the scheme, port and path, plus flags for credentials and for a query
 * or fragment. Each call builds its own handle, which the unique_ptr frees on every return.
 */
#include "platform/URLHost.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform {

std::optional<std::string> urlHost(std::string_view text) {
    // A NUL inside would cut the text short where the parser reads it.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    const std::string s(text);
    // Any scheme is a URL here (a page's document may be "file:" or a browser's own scheme); no guessing
    // of a scheme for bare words.
    if (curl_url_set(url.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return std::nullopt;
    std::string out(host);
    curl_free(host);
    // A URL that libcurl accepts but that gives an empty host string answers none, the same as a
    // failed get.
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<URLEndpoint> urlEndpoint(std::string_view text) {
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return std::nullopt;
    const std::string s(text);
    // Unlike urlHost, no CURLU_NON_SUPPORT_SCHEME is passed: a scheme libcurl does not support
    // makes the set fail and answers none, so CURLU_DEFAULT_PORT below has the scheme's default
    // port to give.
    if (curl_url_set(url.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port) return std::nullopt;
    URLEndpoint out;
    out.scheme = *scheme;
    out.host = *host;
    try {
        // stoi throws on text it cannot read or on a value out of int range; the catch turns
        // either case into none.
        out.port = std::stoi(*port);
    } catch (...) {
        return std::nullopt;
    }
    out.userInfo = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value() ||
                   part(CURLUPART_OPTIONS).has_value();
    // If libcurl gives no path, "/" stands in so the path is never empty.
    out.path = part(CURLUPART_PATH).value_or("/");
    out.queryOrFragment = part(CURLUPART_QUERY).has_value() || part(CURLUPART_FRAGMENT).has_value();
    return out;
}

}  // namespace platform
