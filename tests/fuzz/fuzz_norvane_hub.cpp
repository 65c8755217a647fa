// The account hub's answer to a code exchange, a renewal and a hand-off: any status (the first two
// bytes) and any body (the rest). The readers never crash, and what they answer keeps their rules: a
// sign-in only with a non-empty text token, a refusal only for 400 or 401, a dead keyring token only
// for 401, and an error text for the person that is never empty.
#include "account/NorvaneHub.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    using murmelo::NorvaneHub;
    platform::HttpResult result;
    result.response.status = (data[0] << 8 | data[1]) % 600;
    result.response.body.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    const int status = result.response.status;

    const auto exchange = NorvaneHub::readExchange(result);
    if (exchange.answer.has_value() == exchange.error.has_value()) std::abort();
    if (exchange.answer) {
        const auto token = NorvaneHub::text(*exchange.answer, "account_token");
        if (!token || token->empty()) std::abort();
    } else if (exchange.error->empty()) {
        std::abort();
    }

    const auto renewal = NorvaneHub::readRenewal(result);
    using R = NorvaneHub::Renewal::Kind;
    if (renewal.kind == R::noAnswer) std::abort();  // an answer came
    if ((renewal.kind == R::refused) != (status == 400 || status == 401)) std::abort();
    if (renewal.kind == R::newToken && (status != 200 || renewal.token.empty())) std::abort();
    if (renewal.kind != R::newToken && renewal.text.empty()) std::abort();

    const auto handoff = NorvaneHub::readHandoff(result);
    using H = NorvaneHub::Handoff::Kind;
    if (handoff.kind == H::dead && status != 401) std::abort();
    if (handoff.kind == H::signIn) {
        const auto token = NorvaneHub::text(handoff.answer, "account_token");
        if (status != 200 || !token || token->empty()) std::abort();
    }
    return 0;
}
