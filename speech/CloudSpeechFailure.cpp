/*
 * Maps a failed cloud speech request to one Failure value, then derives what that value means. A
 * transport error takes precedence over any status. Without one, the HTTP status decides, and the
 * JSON error body's "type" and "code" only split a 429 into quota or rate. family, refused and
 * pausesTheCloud are plain mappings over the Failure that classify returns.
 */
#include "speech/CloudSpeechFailure.h"

#include <nlohmann/json.hpp>

namespace murmelo::CloudSpeech {

namespace {

// Billing codes that mean the account behind the key has no credit left (read at 429 only).
constexpr std::string_view kNoCredit[] = {"insufficient_quota", "credit_balance_exhausted", "billing_hard_limit_reached"};

// A missing word never matches; otherwise it is an exact comparison against each no-credit code.
bool isNoCredit(const std::optional<std::string>& word) {
    if (!word) return false;
    for (auto c : kNoCredit)
        if (*word == c) return true;
    return false;
}

}  // namespace

std::string family(Failure f) { return f == Failure::badRequest ? "rejected" : rawValue(f); }

// server, timeout, transport and unreadable are left out: those requests may have reached the
// provider and been billed, so the charge stays.
bool refused(Failure f) {
    switch (f) {
        case Failure::auth:
        case Failure::quota:
        case Failure::rate:
        case Failure::badRequest:
        case Failure::rejected:
        case Failure::offline: return true;
        default: return false;
    }
}

bool pausesTheCloud(Failure f) { return f == Failure::auth || f == Failure::quota; }

Failure classify(std::optional<int> status, std::optional<std::string_view> body, std::optional<TransportError> error) {
    using platform::URLError;
    if (error) {
        // An error with no URL-loading code is classed as transport.
        if (!error->urlCode) return Failure::transport;
        switch (*error->urlCode) {
            case URLError::timedOut: return Failure::timeout;
            case URLError::notConnectedToInternet:
            case URLError::cannotFindHost:
            case URLError::cannotConnectToHost:
            case URLError::dnsLookupFailed:
            case URLError::internationalRoamingOff:
            case URLError::dataNotAllowed: return Failure::offline;
            default: return Failure::transport;
        }
    }
    // With no error and no status, nothing can be read, so this is also transport.
    if (!status) return Failure::transport;

    std::optional<std::string> type, code;
    if (body) {
        // Parsing without exceptions turns malformed JSON into a discarded value, and the
        // is_object test below skips it.
        const auto doc = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
        if (doc.is_object()) {
            const auto it = doc.find("error");
            if (it != doc.end() && it->is_object()) {
                if (auto t = it->find("type"); t != it->end() && t->is_string()) type = t->get<std::string>();
                if (auto c = it->find("code"); c != it->end() && c->is_string()) code = c->get<std::string>();
            }
        }
    }
    const int s = *status;
    if (s == 401 || s == 403) return Failure::auth;
    // A no-credit word in either field makes it quota; a 429 with no body, or with other codes, is
    // rate.
    if (s == 429) return isNoCredit(type) || isNoCredit(code) ? Failure::quota : Failure::rate;
    if (s == 400) return Failure::badRequest;
    // 401 and 403 were taken above, so this covers 402 and 404 to 499, for example 413.
    if (s >= 401 && s <= 499) return Failure::rejected;
    if (s >= 500 && s <= 599) return Failure::server;
    // Anything outside these ranges, such as 200 or 302 reaching here, is unreadable.
    return Failure::unreadable;
}

}  // namespace murmelo::CloudSpeech
