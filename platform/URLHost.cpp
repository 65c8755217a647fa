#include "platform/URLHost.h"

#include <curl/curl.h>

#include <memory>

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
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace platform
