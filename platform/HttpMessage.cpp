/*
 * Checks an outgoing request before it is sent, hides secret header values for the log, and
 * rebuilds the answer's head from the lines libcurl reports. check tests the method, the URL
 * shape, the time limit and then each header, in that order, and returns the first failure it
 * finds. Header names are compared without regard to case throughout.
 */
#include "platform/HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool endsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && equalsNoCase(s.substr(s.size() - tail.size()), tail);
}

// RFC 9110 token characters: what a header name may hold.
bool isTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// scheme "://" authority, with an authority that holds a host; nothing is sent for anything else.
std::optional<HttpError> checkURL(std::string_view url) {
    const auto sep = url.find("://");
    // sep == 0 refuses "://host", which has no scheme at all.
    if (sep == std::string_view::npos || sep == 0) return HttpError{URLError::badURL, "the address has no scheme"};
    std::string scheme(url.substr(0, sep));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return HttpError{URLError::unsupportedURL, "only http and https addresses are sent"};
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return HttpError{URLError::badURL, "the address holds a space or control character"};
    auto rest = url.substr(sep + 3);
    const auto end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() == ':') return HttpError{URLError::badURL, "the address has no host"};
    return std::nullopt;
}

}  // namespace

// When a header is repeated, the first one wins.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& h : headers)
        if (equalsNoCase(h.name, name)) return h.value;
    return std::nullopt;
}

namespace HttpMessage {

std::optional<HttpError> check(const HttpRequest& request) {
    // Compared exactly, so "get" is refused.
    static constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    if (std::find(std::begin(kMethods), std::end(kMethods), request.method) == std::end(kMethods))
        return HttpError{URLError::badURL, "method \"" + request.method + "\" is not one this client sends"};
    if (auto bad = checkURL(request.url)) return bad;
    // Written as a negation so that a NaN limit is refused too.
    if (!(request.timeout > 0)) return HttpError{URLError::badURL, "the time limit is not positive"};
    for (const auto& h : request.headers) {
        if (h.name.empty() || !std::all_of(h.name.begin(), h.name.end(), [](char c) {
                return isTokenChar(static_cast<unsigned char>(c));
            }))
            return HttpError{URLError::badURL, "header name \"" + h.name + "\" is not a token"};
        // The three-character view includes the NUL, which a plain string literal would end
        // before.
        if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return HttpError{URLError::badURL, "header " + h.name + " holds a line break"};
    }
    return std::nullopt;
}

// Any name ending in "-api-key" counts, whatever its prefix or case.
bool isSecretHeader(std::string_view name) {
    return equalsNoCase(name, "authorization") || equalsNoCase(name, "x-norvane-account") ||
           equalsNoCase(name, "x-fb-key") || endsWithNoCase(name, "-api-key");
}

std::string redactedHeaders(const HttpHeaders& headers) {
    std::string out;
    for (const auto& h : headers) {
        if (!out.empty()) out += "; ";
        out += h.name + ": " + (isSecretHeader(h.name) ? std::string("<redacted>") : h.value);
    }
    return out;
}

// Returns whether the line was taken. Line ends are stripped first, so "\r\n" alone counts as the
// blank line that ends a head.
bool HeadReader::feed(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line starts a new head: after a redirect or a 100 Continue, only the last
    // head's headers are kept.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        headers_.clear();
        sawStatus_ = true;
        complete_ = false;
        return true;
    }
    // A blank line completes the head only after a status line has been seen.
    if (line.empty()) {
        complete_ = sawStatus_;
        return sawStatus_;
    }
    const auto colon = line.find(':');
    // A header line before any status line, without a colon, or with an empty name is ignored and
    // reported as not taken.
    if (!sawStatus_ || colon == std::string_view::npos || colon == 0) return false;
    headers_.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return true;
}

}  // namespace HttpMessage

}  // namespace platform
