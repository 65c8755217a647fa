// Token renewal: one request per token at a time with every caller of that token joined to it, the
// ledger snapshot that keeps a late answer from touching a newer sign-in, and the renewal policies.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneHub.h"
#include "account/NorvanePro.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <map>
#include <vector>

namespace murmelo {

// The age a token must reach before keepSignInFresh renews it, measured as Clock::now() minus the
// token's iat claim. Setting it to nullopt turns automatic renewal off, because renewDue then
// answers false.
std::optional<double> NorvanePro::autoRenewAge = 604800;

// Main loop only: an automatic renewal is under way (the keyring file's test reset clears it too).
bool& norvaneAutoRenewFlag() {
    static bool inFlight = false;
    return inFlight;
}

namespace {

// Under renewLock: the completions waiting on each token's renewal, in call order.
std::map<std::string, std::vector<NorvanePro::RenewCompletion>>& renewWaiters() {
    // Keyed by token text. While an entry exists, a request for that token is in flight and later
    // callers only join its list.
    static auto* w = new std::map<std::string, std::vector<NorvanePro::RenewCompletion>>;
    return *w;
}

void answerOnMain(NorvanePro::RenewCompletion completion, NorvanePro::RenewResult result) {
    platform::RunLoop::main().post([completion = std::move(completion), result = std::move(result)] { completion(result); });
}

}  // namespace

void NorvanePro::renewToken(RenewCompletion completion) {
    if (!NorvaneAccountGate::admit("renew")) {
        answerOnMain(std::move(completion), RenewResult::notSignedIn());
        return;
    }
    const auto t = token();
    if (!t) {
        answerOnMain(std::move(completion), RenewResult::notSignedIn());
        return;
    }
    uint64_t snapshot = 0;
    {
        std::lock_guard<std::mutex> hold(renewLock());
        auto& waiters = renewWaiters();
        // A renewal of this token is already under way, so this caller waits for that answer
        // instead of sending another request.
        if (auto joined = waiters.find(*t); joined != waiters.end()) {
            joined->second.push_back(std::move(completion));
            return;
        }
        waiters[*t].push_back(std::move(completion));
        // The ledger position is read under the same lock that storeSignInOutcome holds, so the
        // answer can later tell whether any sign-in happened in between.
        snapshot = heldLedger().current;
    }
    const std::string renewing = *t;
    // Removes the token's entry under the lock and answers every waiter on the main loop in call
    // order. Once the entry is gone, the next call for that token sends a fresh request.
    const auto finish = [renewing](RenewResult result) {
        std::vector<RenewCompletion> list;
        {
            std::lock_guard<std::mutex> hold(renewLock());
            auto& waiters = renewWaiters();
            if (auto it = waiters.find(renewing); it != waiters.end()) {
                list = std::move(it->second);
                waiters.erase(it);
            }
        }
        platform::RunLoop::main().post([list = std::move(list), result = std::move(result)] {
            for (const auto& c : list) c(result);
        });
    };
    auto request = NorvaneHub::post("/native/renew", nlohmann::json{{"app", product()}}, renewing, NorvaneHub::renewTimeout);
    if (!request) {
        finish(RenewResult::failed(noHubText));
        return;
    }
    NorvaneHub::session().send(std::move(*request), [renewing, snapshot, finish](platform::HttpResult result) {
        const auto read = NorvaneHub::readRenewal(result);
        using Kind = NorvaneHub::Renewal::Kind;
        // No answer, or an answer of an unrecognised kind, fails every waiter with the reader's
        // text and changes nothing stored.
        if (read.kind == Kind::noAnswer || read.kind == Kind::other) {
            finish(RenewResult::failed(read.text));
            return;
        }
        // Still the sign-in that was renewed: no attempt, stored sign-in or sign-out since the request,
        // and the stored token is the one sent.
        const auto unchanged = [&] {
            return heldLedger().current == snapshot && NorvaneAccountGate::admit("keychain read of token") &&
                   kcRead(service(), "token") == std::optional<std::string>(renewing);
        };
        // The hub refused the token. All three items are cleared, signing the app out, but only if
        // this is still the stored token. A revoked session or deleted account also sets
        // handoffDeclinedKey, which the next stored sign-in removes.
        if (read.kind == Kind::refused) {
            {
                std::unique_lock<std::mutex> hold(renewLock());
                if (!unchanged()) {
                    hold.unlock();
                    finish(RenewResult::failed(changedWhileRenewingText));
                    return;
                }
                for (const char* name : {"token", "email", "sync"}) (void)kcSave(name, "");
                if (read.text == "session_revoked" || read.text == "account_deleted")
                    platform::Defaults::standard().setBool(handoffDeclinedKey, true);
            }
            publishSignedInAddress();
            platform::RunLoop::main().post([] { platform::NotificationCenter::defaultCenter().post(accountDidChange); });
            finish(RenewResult::refused(read.text));
            return;
        }
        {
            std::unique_lock<std::mutex> hold(renewLock());
            if (!unchanged()) {
                hold.unlock();
                finish(RenewResult::failed(changedNothingSavedText));
                return;
            }
            if (!kcSave("token", read.token)) {
                // The keychain kept the old token: this renewal did not happen.
                hold.unlock();
                finish(RenewResult::failed(renewedNotKeptText));
                return;
            }
            // The email is replaced only when the answer carried one; otherwise the stored address
            // stays.
            if (!read.email.empty()) (void)kcSave("email", read.email);
        }
        publishSignedInAddress();
        finish(RenewResult::renewed());
    });
}

// Example: with age 3600 and a token issued 100 before now, the caller hears renewed and no
// request is sent. With no token or no iat claim, renewToken decides.
void NorvanePro::renewIfOlder(double age, RenewCompletion completion) {
    const auto t = token();
    const auto iat = t ? issuedAt(*t) : std::nullopt;
    if (iat && platform::Clock::now() - *iat < age) {
        answerOnMain(std::move(completion), RenewResult::renewed());
        return;
    }
    renewToken(std::move(completion));
}

// Returns at once while an automatic renewal is in flight. The flag is cleared by that renewal's
// completion, whatever its result.
void NorvanePro::keepSignInFresh() {
    if (norvaneAutoRenewFlag()) return;
    const auto t = token();
    const auto iat = t ? issuedAt(*t) : std::nullopt;
    if (!renewDue(iat, platform::Clock::now(), autoRenewAge)) return;
    norvaneAutoRenewFlag() = true;
    renewToken([](RenewResult) { norvaneAutoRenewFlag() = false; });
}

bool NorvanePro::autoRenewInFlight() { return norvaneAutoRenewFlag(); }

// A token is due once the elapsed time reaches age. With iat 1000, age 100 and now 1100, 100 <=
// 100, so it is due. A missing iat or age is never due.
bool NorvanePro::renewDue(std::optional<double> issuedAt, double now, std::optional<double> age) {
    if (!issuedAt || !age) return false;
    return *age <= now - *issuedAt;
}

}  // namespace murmelo
