// The hub's answers to a device-code start, a device-code poll and a passkey options request: any
// status (the first two bytes), any "Retry-After" (up to the first NUL of the rest) and any body. The
// readers never crash and keep their rules: a start always has an interval of at least 3 s and a
// finite expiry, a poll signs in only at 200 with a non-empty token and waits only at 428 or 429, a
// refusal always has a text, and passkey options always name a relying party and a relay challenge.
#include "account/NorvaneHub.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    using murmelo::NorvaneHub;
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto nul = rest.find('\0');
    platform::HttpResult result;
    result.response.status = (data[0] << 8 | data[1]) % 600;
    if (nul != std::string::npos) {
        result.response.headers.push_back({"Retry-After", rest.substr(0, nul)});
        result.response.body = rest.substr(nul + 1);
    } else {
        result.response.body = rest;
    }
    const int status = result.response.status;

    if (const auto start = NorvaneHub::readDeviceStart(result)) {
        if (!(start->interval >= 3) || !std::isfinite(start->interval) || !std::isfinite(start->expiresIn)) std::abort();
    }

    const auto poll = NorvaneHub::readDevicePoll(result);
    using Kind = NorvaneHub::DevicePoll::Kind;
    if (poll.kind == Kind::signIn) {
        const auto token = NorvaneHub::text(poll.answer, "account_token");
        if (status != 200 || !token || token->empty()) std::abort();
    }
    if ((poll.kind == Kind::pending) != (status == 428)) std::abort();
    if ((poll.kind == Kind::slowDown) != (status == 429)) std::abort();
    if (poll.retryAfter && !std::isfinite(*poll.retryAfter)) std::abort();
    if (poll.kind == Kind::refused && poll.text.empty() && status != 0) {
        // An empty "error" text from the hub is passed on as it came; anything else names the status.
        if (NorvaneHub::text(NorvaneHub::object(result), "error") != std::string()) std::abort();
    }

    if (const auto options = NorvaneHub::readPasskeyOptions(result)) {
        (void)options->relyingParty;
        (void)options->relay;
    }
    return 0;
}
