#pragma once
// The system's passkey ceremony (an authorization controller with one public-key credential assertion
// request): a sheet in which the person confirms a passkey kept for the relying party. Here a test
// scripts each ceremony's outcome, worked out from what it was asked (relying-party id, challenge,
// anchor): an assertion (credential id, client data, authenticator data, signature, optional user id),
// a cancel (code 1001), another error with its description, or a credential of another kind; a
// ceremony left without an outcome stays up until the test ends it. No key signs anything: the
// assertion holds the bytes the test gave it. Every ceremony is recorded.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AppWindow;

struct PasskeyAssertion {
    std::string credentialID;
    std::string rawClientDataJSON;
    std::optional<std::string> rawAuthenticatorData;
    std::optional<std::string> signature;
    std::optional<std::string> userID;
};

struct PasskeyOutcome {
    enum class Kind { assertion, otherCredential, error };
    Kind kind = Kind::error;
    PasskeyAssertion assertion;
    std::string errorDomain;
    int errorCode = 0;
    std::string errorDescription;
};

class PasskeyController : public std::enable_shared_from_this<PasskeyController> {
public:
    static constexpr const char* errorDomain = "com.apple.AuthenticationServices.AuthorizationError";
    static constexpr int canceled = 1001;

    // Called once, on the main loop, after performRequests returned.
    using Delegate = std::function<void(const PasskeyOutcome& outcome)>;

    static std::shared_ptr<PasskeyController> make(std::string relyingParty, std::string challenge);
    AppWindow* presentationAnchor = nullptr;
    Delegate delegate;
    void performRequests();

    // ---- script and observe (tests) ----
    struct Call {
        std::string relyingParty;
        std::string challenge;  // the raw bytes asked to be signed
        AppWindow* anchor = nullptr;
    };
    static PasskeyOutcome assertion(PasskeyAssertion a) { return {PasskeyOutcome::Kind::assertion, std::move(a), {}, 0, {}}; }
    static PasskeyOutcome cancel() {
        return {PasskeyOutcome::Kind::error, {}, errorDomain, canceled, "The operation couldn\u2019t be completed. (com.apple.AuthenticationServices.AuthorizationError error 1001.)"};
    }
    static PasskeyOutcome failure(std::string description, int code = 1004) {
        return {PasskeyOutcome::Kind::error, {}, errorDomain, code, std::move(description)};
    }
    static PasskeyOutcome otherCredential() { return {PasskeyOutcome::Kind::otherCredential, {}, {}, 0, {}}; }
    struct Script {
        static void setResponder(std::function<std::optional<PasskeyOutcome>(const Call&)> responder);
        // Ends the newest ceremony still up; false when none is.
        static bool endLive(const PasskeyOutcome& outcome);
        static std::vector<Call> calls();
        static void reset();
    };

private:
    PasskeyController(std::string relyingParty, std::string challenge);
    void end(const PasskeyOutcome& outcome);
    std::string relyingParty_;
    std::string challenge_;
    bool performed_ = false;
    bool ended_ = false;
};

}  // namespace platform
