// What every sign-in route shares: the completion's delivery, the presentation anchor, PKCE, the
// authorize address, the code exchange and storing a sign-in.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneHub.h"
#include "account/NorvanePro.h"
#include "platform/AppWindow.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"

#include <memory>

namespace murmelo {

namespace {

// A completion wrapped so it runs at most once.
NorvanePro::SignInCompletion once(NorvanePro::SignInCompletion completion) {
    // The function is moved out and its cell cleared before it runs, so a second call, even one
    // made from inside the first, finds nothing to call.
    auto shared = std::make_shared<NorvanePro::SignInCompletion>(std::move(completion));
    return [shared](std::optional<std::string> token, std::optional<std::string> error) {
        auto f = std::move(*shared);
        *shared = nullptr;
        if (f) f(std::move(token), std::move(error));
    };
}

// Posts the call to the main loop, with the completion copied into the posted task.
void answerOnMain(const NorvanePro::SignInCompletion& completion, std::optional<std::string> token,
                  std::optional<std::string> error) {
    platform::RunLoop::main().post(
        [completion, token = std::move(token), error = std::move(error)] { completion(token, error); });
}

// Query text as Foundation writes a query item: letters, digits and "-._~!$'()*,;:@/?" stay, the rest
// is percent-encoded ("&", "=", "+" and "#" included, so a value never splits the query).
std::string queryEscaped(const std::string& text) { return platform::percentEncode(text, "-._~!$'()*,;:@/?"); }

// No text under the key gives an empty string, and kcSave treats that as removal, so an answer
// without an email clears the stored one.
std::string textOrEmpty(const nlohmann::json& answer, const char* key) {
    return NorvaneHub::text(answer, key).value_or("");
}

}  // namespace

NorvanePro::Anchor::Anchor(platform::AppWindow* window) : window_(window) {}
NorvanePro::Anchor::~Anchor() = default;

// Prefers the given window while it still exists, then the key window, then the first open window.
// With none open, it makes one borderless window and keeps it for the anchor's lifetime, so
// repeated calls return that same window.
platform::AppWindow* NorvanePro::Anchor::resolve() {
    if (window_ && platform::AppWindows::exists(window_)) return window_;
    if (auto* key = platform::AppWindows::keyWindow()) return key;
    if (const auto all = platform::AppWindows::all(); !all.empty()) return all.front();
    if (!made_) made_ = std::make_unique<platform::AppWindow>(platform::Rect{}, platform::WindowStyle::borderless);
    return made_.get();
}

std::string NorvanePro::callback() { return urlScheme() + "://auth"; }

std::string NorvanePro::pkceVerifier() {
    // The system's secure random source or nothing: a weaker source would let a stolen code be traded.
    const auto bytes = platform::Crypto::randomBytes(32);
    return platform::Crypto::base64url(std::string(bytes.begin(), bytes.end()));
}

// The S256 challenge: the SHA-256 of the verifier's text, base64url-encoded, matching the method
// named in authorizeURL.
std::string NorvanePro::pkceChallenge(const std::string& verifier) {
    const auto digest = platform::Crypto::sha256(verifier);
    return platform::Crypto::base64url(std::string(digest.begin(), digest.end()));
}

std::optional<std::string> NorvanePro::authorizeURL(const std::string& state, const std::string& verifier,
                                                    std::optional<NorvaneSignInMethod> method,
                                                    const std::optional<std::string>& callbackText) {
    auto base = platform::HttpConfig::url(platform::HttpConfig::Service::hub, "/native/authorize");
    // With no configured hub address there is no URL at all.
    if (!base) return std::nullopt;
    std::vector<platform::URLQueryItem> items = {
        {"app", product()},
        {"callback", callbackText.value_or(callback())},
        {"state", state},
        {"code_challenge", pkceChallenge(verifier)},
        {"code_challenge_method", "S256"},
    };
    if (method)
        for (auto& hint : SignInMethods::hubHint(*method)) items.push_back(std::move(hint));
    std::string url = *base;
    // The first item follows '?' and the rest follow '&'. An item without a value is written as
    // its name alone, as in ?app=X&callback=Y&state=Z.
    char joiner = '?';
    for (const auto& item : items) {
        url += joiner;
        url += queryEscaped(item.name);
        if (item.value) url += "=" + queryEscaped(*item.value);
        joiner = '&';
    }
    return url;
}

platform::HttpSession& NorvanePro::noRedirects() { return NorvaneHub::session(); }

void NorvanePro::exchange(const std::string& code, const std::optional<std::string>& verifier, uint64_t attempt,
                          SignInCompletion completion) {
    // Wrapped with once only, because answerOnMain posts each answer below to the main loop.
    completion = once(std::move(completion));
    nlohmann::json body = {{"code", code}, {"app", product()}};
    // With no verifier, the code_verifier field is left out of the body.
    if (verifier) body["code_verifier"] = *verifier;
    auto request = NorvaneHub::post("/native/token", body, std::nullopt, NorvaneHub::exchangeTimeout);
    if (!request) {
        answerOnMain(completion, std::nullopt, std::string(noHubText));
        return;
    }
    NorvaneHub::session().send(std::move(*request), [completion, attempt](platform::HttpResult result) {
        auto read = NorvaneHub::readExchange(result);
        if (!read.answer) {
            answerOnMain(completion, std::nullopt, read.error);
            return;
        }
        // Read before storing; the caller receives it only when the store reports stored.
        const std::string token = textOrEmpty(*read.answer, "account_token");
        switch (storeSignInOutcome(*read.answer, attempt)) {
            case Stored::stored: answerOnMain(completion, token, std::nullopt); break;
            case Stored::outdated: answerOnMain(completion, std::nullopt, std::nullopt); break;
            case Stored::notKept: answerOnMain(completion, std::nullopt, std::string(notKeptText)); break;
        }
    });
}

bool NorvanePro::storeSignIn(const nlohmann::json& answer, std::optional<uint64_t> attempt) {
    return storeSignInOutcome(answer, attempt) == Stored::stored;
}

// Runs under renewLock, the lock a renewal holds while it checks and writes, so storing a sign-in
// and handling a renewal's answer never write the keychain at the same time.
NorvanePro::Stored NorvanePro::storeSignInOutcome(const nlohmann::json& answer, std::optional<uint64_t> attempt) {
    bool changed = false;
    Stored outcome = Stored::stored;
    {
        std::lock_guard<std::mutex> hold(renewLock());
        // An attempt the ledger no longer holds as current returns outdated before anything is
        // written. Passing no attempt skips this check.
        if (attempt && !heldLedger().isCurrent(*attempt)) return Stored::outdated;
        // A token the keychain refuses leaves the earlier sign-in whole: nothing else is written.
        if (!kcSave("token", textOrEmpty(answer, "account_token"))) return Stored::notKept;
        changed = true;
        // The && stops at the first failure, so sync is not written when the email write fails.
        const bool rest = kcSave("email", textOrEmpty(answer, "email")) && kcSave("sync", textOrEmpty(answer, "sync_token"));
        if (!rest) {
            // The new token beside the earlier address or sync token would be a mixed sign-in: none is kept.
            for (const char* name : {"token", "email", "sync"}) (void)kcSave(name, "");
            outcome = Stored::notKept;
        } else {
            // The keyring token is saved only when the answer carries a non-empty one.
            if (const auto keyring = NorvaneHub::text(answer, "keyring_token"); keyring && !keyring->empty())
                keyringSave(*keyring);
            // A stored sign-in removes handoffDeclinedKey, which a refused renewal may have set.
            platform::Defaults::standard().remove(handoffDeclinedKey);
        }
        // Reached only after the token was written, whether or not the rest was kept. Both early
        // returns leave the ledger as it was.
        heldLedger().end();
    }
    // The address is published and the change announced outside the lock, and only when something
    // was written.
    if (changed) {
        publishSignedInAddress();
        platform::RunLoop::main().post([] { platform::NotificationCenter::defaultCenter().post(accountDidChange); });
    }
    return outcome;
}

}  // namespace murmelo
