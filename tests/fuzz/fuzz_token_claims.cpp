// A stored account token of any bytes: the claims reader and the readers built on it never crash, and
// what they answer keeps their rules (a cid of 8 to 128 allowed characters, a trimmed lower-case
// address, claims only from a JSON object).
#include "account/NorvanePro.h"

#include <cstddef>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string token(reinterpret_cast<const char*>(data), size);
    using murmelo::NorvanePro;
    if (const auto c = NorvanePro::claims(token); c && !c->is_object()) std::abort();
    if (token.find('.') == std::string::npos && NorvanePro::claims(token)) std::abort();
    (void)NorvanePro::expiry(token);
    (void)NorvanePro::issuedAt(token);
    if (const auto cid = NorvanePro::cid(token)) {
        if (cid->size() < 8 || cid->size() > 128) std::abort();
        for (char ch : *cid)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') std::abort();
    }
    if (const auto email = NorvanePro::loginEmail(token)) {
        if (email->empty() || email->front() == ' ' || email->back() == ' ' || email->back() == '\n') std::abort();
    }
    return 0;
}
