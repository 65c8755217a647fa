#pragma once
// The host of a URL given as text, as Foundation's URL(string:).host answers it: nothing when the text
// is no absolute URL or the URL has no host (a file URL, "about:blank"). Parsed by libcurl's URL parser.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> urlHost(std::string_view text);

// Where the HTTP client connects for a URL, read by the URL parser it sends with. The host is as that
// parser settles it: a numeric host it accepts in another form (octal or hexadecimal parts, fewer than
// four parts, one plain number) comes back as the dotted address it dials. The port is the scheme's own
// when none is written. None when the text is no absolute URL or has no host.
struct URLEndpoint {
    std::string scheme;  // lower case
    std::string host;
    int port = 0;
    bool userInfo = false;  // a user name or password before the host
    std::string path;       // "/" at least
    bool queryOrFragment = false;
};
std::optional<URLEndpoint> urlEndpoint(std::string_view text);

}  // namespace platform
