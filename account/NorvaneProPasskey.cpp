// Passkey sign-in: assertion options from the hub, the platform's passkey ceremony over a window, the
// signed assertion back to the hub, and the sign-in stored as every other route stores it. The relay
// challenge and the token never reach a log or an error text.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneHub.h"
#include "account/NorvanePro.h"
#include "platform/Crypto.h"
#include "platform/JsonText.h"
#include "platform/PasskeyController.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

namespace murmelo {

namespace {

// Keeps strong references to one ceremony's controller, anchor and delegate. The delegate's
// handler sees the controller only through a weak pointer, so this record is what keeps the
// controller alive.
struct LivePasskey {
    std::shared_ptr<platform::PasskeyController> controller;
    std::shared_ptr<NorvanePro::Anchor> anchor;
    std::shared_ptr<NorvanePro::PasskeyDelegate> delegate;
};
// Main loop only: keeps the ceremony alive while its sheet is up.
std::optional<LivePasskey>& livePasskey() {
    // Allocated once and never deleted, so the record stays valid even if something touches it
    // during static destruction at exit.
    static auto* l = new std::optional<LivePasskey>;
    return *l;
}

// A completion that moves to the main loop and answers once.
NorvanePro::SignInCompletion onceOnMain(NorvanePro::SignInCompletion completion) {
    // Every copy of the returned function shares the completion and the answered flag, so only the
    // first answer to reach the main loop gets to the caller.
    auto held = std::make_shared<NorvanePro::SignInCompletion>(std::move(completion));
    auto answered = std::make_shared<bool>(false);
    return [held, answered](std::optional<std::string> token, std::optional<std::string> error) {
        platform::RunLoop::main().post([held, answered, token = std::move(token), error = std::move(error)] {
            // The flag is read and set only on the main loop, so answers posted from different
            // threads are put in order there and each later one is dropped.
            if (*answered) return;
            *answered = true;
            if (*held) (*held)(token, error);
            *held = nullptr;
        });
    };
}

// The body as a JSON object, or nothing.
std::optional<nlohmann::json> objectOf(const platform::HttpResult& result) {
    // An empty body, unparsable text or a JSON value that is not an object, such as an array, all
    // give nothing, and the caller treats them all as an unreadable answer.
    if (result.response.body.empty()) return std::nullopt;
    auto j = platform::JsonText::parse(result.response.body);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

}  // namespace

void NorvanePro::PasskeyDelegate::didComplete(const platform::PasskeyOutcome& outcome) const {
    if (!onResult) return;
    Result r;
    switch (outcome.kind) {
    case platform::PasskeyOutcome::Kind::assertion:
        r.assertion = std::make_shared<platform::PasskeyAssertion>(outcome.assertion);
        break;
    case platform::PasskeyOutcome::Kind::otherCredential:
        // A credential of another kind comes back as an error with unexpectedCredentialText and
        // this code's own domain and code, not the platform's.
        r.error = unexpectedCredentialText;
        r.domain = "NorvaneAccount";
        r.code = -1;
        break;
    case platform::PasskeyOutcome::Kind::error:
        r.error = outcome.errorDescription;
        r.domain = outcome.errorDomain;
        r.code = outcome.errorCode;
        break;
    }
    onResult(r);
}

void NorvanePro::signInWithPasskey(platform::AppWindow* from, SignInCompletion completion) {
    signInWithPasskeyShared(std::make_shared<Anchor>(from), std::move(completion));
}

void NorvanePro::signInPreferringPasskey(platform::AppWindow* from, SignInCompletion completion) {
    // A token is passed on and a failure hands over to the browser sign-in. Neither token nor
    // error means the sheet was closed, and that ends here without a browser attempt.
    signInWithPasskey(from, [from, completion](std::optional<std::string> token, std::optional<std::string> error) {
        if (token) {
            if (completion) completion(token, std::nullopt);
        } else if (error) {
            // The passkey's own failure is not shown: the browser sign-in takes over with the same caller.
            signIn(from, std::nullopt, completion);
        } else if (completion) {
            completion(std::nullopt, std::nullopt);  // the person closed the sheet
        }
    });
}

void NorvanePro::signInWithPasskeyShared(std::shared_ptr<Anchor> anchor, SignInCompletion completion) {
    // The completion is wrapped first, so every exit below, gate and request failures included,
    // answers once and on the main loop.
    completion = onceOnMain(std::move(completion));
    if (!NorvaneAccountGate::admit("passkey sign-in")) {
        completion(std::nullopt, std::string(NorvaneAccountGate::closedMessage));
        return;
    }
    retireBrowserAttempt();
    auto request = NorvaneHub::post("/native/passkey/options", nlohmann::json{{"app", product()}}, std::nullopt,
                                    passkeyOptionsTimeout);
    if (!request) {
        completion(std::nullopt, std::string(passkeyURLText));
        return;
    }
    // The attempt number goes with the ceremony to storeSignInOutcome. That call stores nothing
    // and reports outdated if the ledger no longer holds this attempt as current.
    const uint64_t attempt = beginAuthAttempt();
    NorvaneHub::session().send(std::move(*request), [anchor, attempt, completion](platform::HttpResult result) {
        if (!result.answered()) {
            completion(std::nullopt, std::string(platform::localizedDescription(result.error->code)));
            return;
        }
        const auto options = NorvaneHub::readPasskeyOptions(result);
        // Options that cannot be read end the attempt with passkeyStartText, before any sheet is
        // shown.
        if (!options) {
            completion(std::nullopt, std::string(passkeyStartText));
            return;
        }
        // The controller is built and presented on the main loop. The relay value from the options
        // is kept and later sent back to the hub with the assertion.
        platform::RunLoop::main().post([anchor, attempt, completion, rp = options->relyingParty,
                                        challengeBytes = options->challenge, relay = options->relay] {
            auto controller = platform::PasskeyController::make(rp, challengeBytes);
            auto delegate = std::make_shared<PasskeyDelegate>();
            std::weak_ptr<platform::PasskeyController> weak = controller;
            delegate->onResult = [weak, relay, attempt, completion](const PasskeyDelegate::Result& r) {
                const auto self = weak.lock();
                // The record is cleared only if it still holds this controller, so an older
                // ceremony's answer cannot release a newer ceremony that replaced it.
                if (livePasskey() && livePasskey()->controller == self) livePasskey().reset();
                if (r.assertion) {
                    exchangePasskeyAssertion(*r.assertion, relay, attempt, completion);
                } else if (r.domain == platform::PasskeyController::errorDomain &&
                           r.code == platform::PasskeyController::canceled) {
                    completion(std::nullopt, std::nullopt);  // the person closed the sheet: no message
                } else {
                    // Any other failure shows the platform's description, or passkeyStartText when
                    // it has none.
                    completion(std::nullopt, r.error.value_or(std::string(passkeyStartText)));
                }
            };
            controller->delegate = [delegate](const platform::PasskeyOutcome& outcome) { delegate->didComplete(outcome); };
            // The anchor is resolved now, on the main loop, so if the window was closed after the
            // call another window is used.
            controller->presentationAnchor = anchor->resolve();
            // The record is stored before performRequests, so it already exists when any outcome
            // reaches onResult and tries to clear it.
            livePasskey() = LivePasskey{controller, anchor, delegate};
            controller->performRequests();
        });
    });
}

void NorvanePro::exchangePasskeyAssertion(const platform::PasskeyAssertion& assertion, const std::string& relayChallenge,
                                          uint64_t attempt, SignInCompletion completion) {
    completion = onceOnMain(std::move(completion));
    if (!assertion.rawAuthenticatorData || !assertion.signature) {
        // The platform gave an assertion that cannot be sent.
        completion(std::nullopt, std::string(notCompletedText));
        return;
    }
    const std::string id = platform::Crypto::base64url(assertion.credentialID);
    nlohmann::json response = {
        {"clientDataJSON", platform::Crypto::base64url(assertion.rawClientDataJSON)},
        {"authenticatorData", platform::Crypto::base64url(*assertion.rawAuthenticatorData)},
        {"signature", platform::Crypto::base64url(*assertion.signature)},
    };
    // The user handle is sent only when the platform gave a non-empty one.
    if (assertion.userID && !assertion.userID->empty())
        response["userHandle"] = platform::Crypto::base64url(*assertion.userID);
    const std::string computer = platform::System::computerName();
    const nlohmann::json body = {
        {"app", product()},
        {"challenge", relayChallenge},
        {"response", {{"id", id}, {"rawId", id}, {"type", "public-key"}, {"response", response}}},
        {"platform", "macos"},
        {"device_label", computer.empty() ? std::string("Mac") : computer},
    };
    // No token is passed here. The relay value, not the raw challenge bytes, ties the assertion to
    // its options.
    auto request = NorvaneHub::post("/native/passkey/token", body, std::nullopt, passkeyTokenTimeout);
    if (!request) {
        completion(std::nullopt, std::string(passkeyURLText));
        return;
    }
    NorvaneHub::session().send(std::move(*request), [attempt, completion](platform::HttpResult result) {
        if (!result.answered()) {
            completion(std::nullopt, std::string(platform::localizedDescription(result.error->code)));
            return;
        }
        const auto answer = objectOf(result);
        if (!answer) {
            completion(std::nullopt, std::string(unreadableAnswerText));
            return;
        }
        const auto token = NorvaneHub::text(*answer, "account_token");
        // A missing or empty account_token counts as a refusal: the hub's own error text is shown
        // if it sent one, otherwise passkeyRefusedText.
        if (!token || token->empty()) {
            completion(std::nullopt, NorvaneHub::text(*answer, "error").value_or(passkeyRefusedText));
            return;
        }
        // Only a stored sign-in hands the token to the caller. An outdated attempt ends with
        // neither token nor error, the same as a closed sheet.
        switch (storeSignInOutcome(*answer, attempt)) {
        case Stored::stored: completion(*token, std::nullopt); break;
        case Stored::outdated: completion(std::nullopt, std::nullopt); break;
        case Stored::notKept: completion(std::nullopt, std::string(notKeptText)); break;
        }
    });
}

// True from the moment a ceremony's sheet is presented until its outcome clears the record.
bool NorvanePro::passkeyLive() { return livePasskey().has_value(); }

}  // namespace murmelo
