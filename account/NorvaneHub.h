#pragma once
// The account hub's wire: the requests the client sends (address from the hub setting, JSON body,
// credential only in the "Authorization" header, time limit) and the readers of its answers. The
// readers are pure, so every answer the hub may give is checked without a network.
#include "platform/Http.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace murmelo {

class NorvaneHub {
public:
    static constexpr double exchangeTimeout = 30;
    static constexpr double renewTimeout = 30;
    static constexpr double handoffTimeout = 20;
    static constexpr double revokeTimeout = 15;

    // A POST to the hub's base address + `path`; nothing when no usable hub address is set. `body`
    // nothing sends no body and no "Content-Type"; `bearer` nothing sends no credential.
    static std::optional<platform::HttpRequest> post(const std::string& path, const std::optional<nlohmann::json>& body,
                                                     const std::optional<std::string>& bearer, double timeout);
    // The session every hub request goes through: ephemeral, and a redirect is handed back as it came,
    // so a code, verifier or token never follows one to another address.
    static platform::HttpSession& session();
    // The answer's body as a JSON object; no body or anything else reads as the empty object.
    static nlohmann::json object(const platform::HttpResult& result);
    // A text value of `key`, or nothing when missing or of another type.
    static std::optional<std::string> text(const nlohmann::json& object, const char* key);

    // ---- answers ----
    // The code exchange: the status is not looked at. An answer holding a non-empty "account_token"
    // is a sign-in answer (`answer`); otherwise `error` is the text for the person.
    struct Exchange {
        std::optional<nlohmann::json> answer;
        std::optional<std::string> error;
    };
    static Exchange readExchange(const platform::HttpResult& result);

    // The renewal answer.
    struct Renewal {
        enum class Kind { noAnswer, refused, newToken, other };
        Kind kind = Kind::other;
        std::string text;   // noAnswer: the failure's description; refused: the reason; other: the message
        std::string token;  // newToken: the new account token
        std::string email;  // newToken: the address, "" when none was given
    };
    static Renewal readRenewal(const platform::HttpResult& result);

    // The hand-off answer.
    struct Handoff {
        enum class Kind { signIn, dead, none };
        Kind kind = Kind::none;
        nlohmann::json answer;  // signIn: the sign-in answer
    };
    static Handoff readHandoff(const platform::HttpResult& result);

    // The device-code start answer (the status is not looked at): nothing without the three texts.
    // The interval is at least 3 s (5 when missing); the expiry 600 s when missing.
    struct DeviceStart {
        std::string deviceCode;
        std::string userCode;
        std::string verificationURL;
        double interval = 5;
        double expiresIn = 600;
    };
    static std::optional<DeviceStart> readDeviceStart(const platform::HttpResult& result);

    // A device-code poll answer, by its status.
    struct DevicePoll {
        enum class Kind { signIn, noToken, expired, pending, slowDown, refused };
        Kind kind = Kind::refused;
        nlohmann::json answer;           // signIn: the sign-in answer
        std::optional<double> retryAfter;  // slowDown: "Retry-After" as seconds, when it is a number
        std::string text;                // refused: the hub's "error", else "The account service answered <status>"
    };
    static DevicePoll readDevicePoll(const platform::HttpResult& result);

    // The passkey options answer (the status is not looked at): nothing unless it holds the relying
    // party, a challenge that decodes from base64url and the relay challenge.
    struct PasskeyOptions {
        std::string relyingParty;
        std::string challenge;  // decoded bytes
        std::string relay;
    };
    static std::optional<PasskeyOptions> readPasskeyOptions(const platform::HttpResult& result);
};

}  // namespace murmelo
