#pragma once
// The maker's AI gateway as every caller reaches it: its base address, the product id and the
// person's account token. The token comes through a hook the application sets to the account area;
// until then there is none, as on a signed-out Mac.
#include <functional>
#include <optional>
#include <string>

namespace murmelo {

class NameCheck {
public:
    // Sent in the header "x-product".
    static constexpr const char* product = "brisol";
    // The gateway's base address (https, or http to loopback in tests) without a trailing slash;
    // nothing when none is configured or the configured one is refused.
    static std::optional<std::string> gateway();
    // The account token while signed in, else nothing. Sent only in the header "x-norvane-account".
    static std::optional<std::string> account();
    // Set by the application to the account area's token; nothing puts back "signed out".
    static void setAccountSource(std::function<std::optional<std::string>()> source);
};

}  // namespace murmelo
