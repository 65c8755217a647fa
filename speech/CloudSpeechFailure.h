#pragma once
// The one classification of a failed cloud speech request (own key and the maker's gateway alike):
// what it means for the charge (given back when the request was turned away unbilled) and for the key
// (paused when the key itself cannot be used now).
#include "core/RawText.h"
#include "platform/HttpError.h"

#include <optional>
#include <string>
#include <string_view>

namespace murmelo::CloudSpeech {

enum class Failure { auth, quota, rate, badRequest, rejected, server, timeout, transport, offline, unreadable };

// "rejected" for badRequest, else the raw text.
std::string family(Failure f);
// Turned away before any audio could have been billed: the charge is given back.
bool refused(Failure f);
// The key itself cannot be used now (auth, quota).
bool pausesTheCloud(Failure f);

// A request that threw: a URL-loading error with its code, or another kind of error.
struct TransportError {
    std::optional<platform::URLError> urlCode;  // nothing: not a URL-loading error
    static TransportError url(platform::URLError code) { return {code}; }
    static TransportError other() { return {std::nullopt}; }
};

// The class of a failure: the transport error when the request threw, else the status and body of an
// answer that was not a success. Accepts any input.
Failure classify(std::optional<int> status, std::optional<std::string_view> body,
                 std::optional<TransportError> error);

}  // namespace murmelo::CloudSpeech

namespace murmelo {
template <>
struct RawWords<CloudSpeech::Failure> {
    using F = CloudSpeech::Failure;
    static constexpr std::pair<F, std::string_view> table[] = {
        {F::auth, "auth"},           {F::quota, "quota"},         {F::rate, "rate"},   {F::badRequest, "badRequest"},
        {F::rejected, "rejected"},   {F::server, "server"},       {F::timeout, "timeout"},
        {F::transport, "transport"}, {F::offline, "offline"},     {F::unreadable, "unreadable"},
    };
};
}  // namespace murmelo
