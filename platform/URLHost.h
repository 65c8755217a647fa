#pragma once
// The host of a URL given as text, as Foundation's URL(string:).host answers it: nothing when the text
// is no absolute URL or the URL has no host (a file URL, "about:blank"). Parsed by libcurl's URL parser.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::optional<std::string> urlHost(std::string_view text);

}  // namespace platform
