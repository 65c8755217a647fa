/*
 * Builds the POST requests sent to the account hub and turns its answers into plain result
 * structs, with one reader for each kind of answer. A request takes its address from
 * platform::HttpConfig and is meant to go out through the one shared session. Each reader decides
 * by the status, by whether a non-empty "account_token" is present, or by both. object and text
 * are the shared helpers: a missing, unparsable or non-object body reads as the empty object, so
 * readers only ever test keys. None of the readers touch the network or keep state.
 */
#include "account/NorvaneHub.h"

#include "platform/HttpConfig.h"
#include "platform/Crypto.h"
#include "platform/JsonText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace murmelo {

std::optional<platform::HttpRequest> NorvaneHub::post(const std::string& path, const std::optional<nlohmann::json>& body,
                                                      const std::optional<std::string>& bearer, double timeout) {
    const auto url = platform::HttpConfig::url(platform::HttpConfig::Service::hub, path);
    // With no usable hub address the caller gets nothing instead of a request, so it must check
    // before sending.
    if (!url) return std::nullopt;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = timeout;
    // Without a body no Content-Type is added. When both headers are present, Content-Type comes
    // before Authorization.
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = body->dump();
    }
    if (bearer) request.headers.push_back({"Authorization", "Bearer " + *bearer});
    // A hub answer is a small JSON object; anything larger is not one.
    request.maxAnswerBytes = 1u << 20;
    return request;
}

platform::HttpSession& NorvaneHub::session() {
    // Built on the first call as a function-local static and never deleted, so no static
    // destructor ever tears it down.
    static auto* s = new platform::HttpSession({"norvane.hub", true, false});
    return *s;
}

nlohmann::json NorvaneHub::object(const platform::HttpResult& result) {
    // A failed request, a missing answer and an empty body all give {}. text() on {} yields
    // nothing for every key, so each reader falls through to its defaults.
    if (!result.answered() || result.response.body.empty()) return nlohmann::json::object();
    auto j = platform::JsonText::parse(result.response.body);
    if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
    return j;
}

std::optional<std::string> NorvaneHub::text(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    const auto f = object.find(key);
    // A number or null under the key counts as missing; for example {"error": 5} gives nothing.
    if (f == object.end() || !f->is_string()) return std::nullopt;
    return f->get<std::string>();
}

namespace {
// A text the hub sent for the person to read; an empty one counts as none, so a fallback takes its
// place and no error line is ever blank.
std::optional<std::string> said(const nlohmann::json& object, const char* key) {
    auto t = NorvaneHub::text(object, key);
    if (t && t->empty()) return std::nullopt;
    return t;
}
}  // namespace

NorvaneHub::Exchange NorvaneHub::readExchange(const platform::HttpResult& result) {
    // A transport failure reports the platform's description of the error code. An empty body is
    // treated like unparsable JSON, so both give the unreadable-response text.
    if (!result.answered()) return {std::nullopt, std::string(platform::localizedDescription(result.error->code))};
    auto j = result.response.body.empty() ? nlohmann::json(nlohmann::json::value_t::discarded)
                                          : platform::JsonText::parse(result.response.body);
    if (j.is_discarded() || !j.is_object()) return {std::nullopt, "The account service returned an unreadable response"};
    // The status is never checked: a 500 with a non-empty token is still a sign-in, and a 200
    // without one is a refusal. The whole object is returned as the answer, not just the token.
    if (const auto token = text(j, "account_token"); token && !token->empty()) return {std::move(j), std::nullopt};
    return {std::nullopt, said(j, "error").value_or("The account service refused the sign-in")};
}

NorvaneHub::Renewal NorvaneHub::readRenewal(const platform::HttpResult& result) {
    Renewal r;
    if (!result.answered()) {
        r.kind = Renewal::Kind::noAnswer;
        r.text = std::string(platform::localizedDescription(result.error->code));
        return r;
    }
    const int status = result.response.status;
    const auto j = object(result);
    // 400 and 401 are refusals whatever the body holds. "reason" wins over "error":
    // {"reason":"revoked","error":"x"} gives "revoked", and an empty body gives "refused".
    if (status == 400 || status == 401) {
        r.kind = Renewal::Kind::refused;
        r.text = said(j, "reason").value_or(said(j, "error").value_or("refused"));
        return r;
    }
    // A token only counts with status 200, so a 201 that carries a token falls through to other.
    if (const auto token = text(j, "account_token"); status == 200 && token && !token->empty()) {
        r.kind = Renewal::Kind::newToken;
        r.token = *token;
        r.email = text(j, "email").value_or("");
        return r;
    }
    r.kind = Renewal::Kind::other;
    // For example, a 503 with no usable error text gives "The account service answered 503".
    r.text = said(j, "error").value_or("The account service answered " + std::to_string(status));
    return r;
}

NorvaneHub::Handoff NorvaneHub::readHandoff(const platform::HttpResult& result) {
    Handoff h;
    // With no answer, kind stays none, the same as for any status this reader doesn't recognise.
    if (!result.answered()) return h;
    const int status = result.response.status;
    auto j = object(result);
    if (status == 401) {
        const auto reason = text(j, "reason");
        // A 401 is dead only for these three reasons; a 401 with any other reason, or none, stays
        // none.
        if (reason && (*reason == "revoked" || *reason == "max_session_age" || *reason == "unknown"))
            h.kind = Handoff::Kind::dead;
        return h;
    }
    if (const auto token = text(j, "account_token"); status == 200 && token && !token->empty()) {
        h.kind = Handoff::Kind::signIn;
        h.answer = std::move(j);
    }
    return h;
}

namespace {

std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
    const auto f = object.find(key);
    if (f == object.end() || !f->is_number()) return std::nullopt;
    // Integers and floating-point numbers both pass; an infinite or NaN value counts as missing.
    const double v = f->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// "Retry-After" as a number of seconds; a date or anything else reads as nothing.
std::optional<double> secondsOf(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    // For example, " 120 " gives 120, while "120s", an HTTP date, "" or all spaces give nothing.
    const auto first = header->find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = header->find_last_not_of(" \t");
    const std::string trimmed = header->substr(first, last - first + 1);
    char* end = nullptr;
    const double v = std::strtod(trimmed.c_str(), &end);
    // end must reach the last character, so any trailing text rejects the whole value.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<NorvaneHub::DeviceStart> NorvaneHub::readDeviceStart(const platform::HttpResult& result) {
    const auto j = object(result);
    const auto deviceCode = text(j, "device_code");
    const auto userCode = text(j, "user_code");
    const auto verification = text(j, "verification_url");
    if (!deviceCode || !userCode || !verification) return std::nullopt;
    DeviceStart s{*deviceCode, *userCode, *verification};
    // The interval is raised to at least 3: a hub sending 1 gives 3, and a missing or non-numeric
    // one gives 5. expires_in gets no floor, so 0 or a negative value passes through.
    s.interval = std::max(3.0, finiteNumber(j, "interval").value_or(5));
    s.expiresIn = finiteNumber(j, "expires_in").value_or(600);
    return s;
}

NorvaneHub::DevicePoll NorvaneHub::readDevicePoll(const platform::HttpResult& result) {
    DevicePoll p;
    const int status = result.response.status;
    const auto j = object(result);
    // Only a 200 looks at the body's token; 410, 428 and 429 ignore the body entirely.
    switch (status) {
    case 200:
        if (const auto token = text(j, "account_token"); token && !token->empty()) {
            p.kind = DevicePoll::Kind::signIn;
            p.answer = j;
        } else {
            p.kind = DevicePoll::Kind::noToken;
        }
        break;
    case 410: p.kind = DevicePoll::Kind::expired; break;
    case 428: p.kind = DevicePoll::Kind::pending; break;
    case 429:
        p.kind = DevicePoll::Kind::slowDown;
        p.retryAfter = secondsOf(result.response.header("Retry-After"));
        break;
    default:
        p.kind = DevicePoll::Kind::refused;
        // This uses text rather than said, so an "error" of "" comes back as empty text instead of
        // the fallback.
        p.text = text(j, "error").value_or("The account service answered " + std::to_string(status));
    }
    return p;
}

std::optional<NorvaneHub::PasskeyOptions> NorvaneHub::readPasskeyOptions(const platform::HttpResult& result) {
    // Parses the body directly instead of going through object, and the status is ignored.
    if (result.response.body.empty()) return std::nullopt;
    const auto j = platform::JsonText::parse(result.response.body);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto options = j.find("options");
    if (options == j.end() || !options->is_object()) return std::nullopt;
    const auto rp = text(*options, "rpId");
    auto challenge = text(*options, "challenge");
    // There are two challenges: the one inside options is decoded to bytes, and the top-level one
    // is kept as text for the relay.
    const auto relay = text(j, "challenge");
    if (!rp || !challenge || !relay) return std::nullopt;
    // base64url without padding as the hub writes it: "-" and "_" back, the padding restored.
    for (auto& ch : *challenge) {
        if (ch == '-') ch = '+';
        else if (ch == '_') ch = '/';
    }
    while (challenge->size() % 4) *challenge += '=';
    auto decoded = platform::Crypto::unbase64(*challenge);
    // A challenge with characters outside the base64 alphabet fails to decode, and then the whole
    // answer reads as nothing.
    if (!decoded) return std::nullopt;
    return PasskeyOptions{*rp, std::move(*decoded), *relay};
}

}  // namespace murmelo
