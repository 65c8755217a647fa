// The shared keyring item of the maker's apps, the hand-off that turns its token into a sign-in of this
// app, the launch check that runs the hand-off and the automatic renewal, and forgetting the keyring.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneHub.h"
#include "account/NorvanePro.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <memory>

namespace murmelo {

// The automatic-renewal flag; resetKeyringForTests sets it back to false.
bool& norvaneAutoRenewFlag();

namespace {

namespace S = platform::KeychainStatus;
using platform::Keychain;

// The access group, found once per process: not yet found, found to be nothing, or the group.
struct GroupCache {
    std::mutex lock;
    // `found` separates "not searched yet" from "searched and got nothing", so a failed lookup is
    // not repeated and `group` stays empty for the rest of the process.
    bool found = false;
    std::optional<std::string> group;
};
GroupCache& groupCache() {
    static auto* c = new GroupCache;
    return *c;
}

// Main loop only.
struct LaunchCheck {
    // Makes keyringLaunchCheck do its setup only once, until resetKeyringForTests clears it.
    bool checked = false;
    // Set while one hand-off is outstanding, so a foreground or hourly tick does not start a
    // second one. It is cleared in the hand-off's completion, which arrives on the main loop.
    bool handoffInFlight = false;
    // The observer and timer are kept only so that resetKeyringForTests can remove and cancel
    // them.
    std::optional<platform::NotificationCenter::Token> foregroundObserver;
    std::optional<platform::RunLoop::TimerId> hourlyTimer;
};
LaunchCheck& launch() {
    static auto* l = new LaunchCheck;
    return *l;
}

// Uses the group from bundle info when it is non-empty and holds no unexpanded "$(" build
// variable. Otherwise it reads the attributes of a probe item to learn the access group the system
// assigns, and keeps the part before the first dot joined to the shared suffix. For example,
// "AB12.x.y" becomes "AB12." plus the suffix.
std::optional<std::string> findGroup() {
    if (const auto info = platform::Bundle::info(NorvanePro::keyringGroupInfoKey);
        info && !info->empty() && info->find("$(") == std::string::npos)
        return *info;
    Keychain::Query probe;
    probe.service = NorvanePro::teamProbeService;
    probe.account = "probe";
    probe.dataProtection = true;
    Keychain::Item attributes;
    int32_t status = NorvanePro::kcShared([&] { return Keychain::copyAttributes(probe, &attributes); });
    // With no probe item yet, one is added and read again. Any other status goes straight to the
    // failure branch.
    if (status == S::itemNotFound) {
        Keychain::Item item;
        item.service = NorvanePro::teamProbeService;
        item.account = "probe";
        item.dataProtection = true;
        item.accessible = "cku";  // after first unlock, this device only
        item.value = "probe";
        status = NorvanePro::kcShared([&] { return Keychain::add(item); });
        if (status == S::success) status = NorvanePro::kcShared([&] { return Keychain::copyAttributes(probe, &attributes); });
    }
    if (status != S::success) {
        platform::Log::line("Norvane keyring off in this build (keychain OSStatus " + std::to_string(status) +
                            "): the app signs in on its own.");
        return std::nullopt;
    }
    const std::string group = attributes.accessGroup.value_or("");
    const auto dot = group.find('.');
    // An empty group, or one without a dot or starting with one, has no prefix, so the keyring
    // counts as off.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return group.substr(0, dot) + "." + NorvanePro::keyringGroupSuffix;
}

// Runs at launch, on each foreground and on the hourly timer. It starts a hand-off only if none is
// outstanding, and asks for renewal every time regardless.
void handoffTick() {
    auto& l = launch();
    if (!l.handoffInFlight) {
        l.handoffInFlight = true;
        NorvanePro::signInFromKeyring([](bool) { launch().handoffInFlight = false; });
    }
    NorvanePro::keepSignInFresh();
}

}  // namespace

// The lock makes concurrent first callers run findGroup once; its keychain calls happen while the
// lock is held.
std::optional<std::string> NorvanePro::keyringAccessGroup() {
    auto& c = groupCache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.found) {
        c.group = findGroup();
        c.found = true;
    }
    return c.group;
}

Keychain::Query NorvanePro::keyringQuery(const std::string& group) {
    Keychain::Query q;
    q.service = keyringService;
    q.account = keyringAccount;
    q.accessGroup = group;
    // `any` lets the query match both synchronised and device-only items.
    q.sync = Keychain::Sync::any;
    q.dataProtection = true;
    return q;
}

// Every shared keychain call passes through the gate. A closed gate returns interactionNotAllowed
// without making the call, and an admitted call is noted before it runs.
int32_t NorvanePro::kcShared(const std::function<int32_t()>& call) {
    if (!NorvaneAccountGate::admit("keyring keychain call")) return S::interactionNotAllowed;
    NorvaneAccountGate::noteKeychainCall();
    return call();
}

// Returns nothing if the gate is closed, there is no group, the read fails, or the value lacks the
// token prefix, so a foreign value in the item is ignored.
std::optional<std::string> NorvanePro::keyringLoad() {
    if (!NorvaneAccountGate::isOpen()) return std::nullopt;
    const auto group = keyringAccessGroup();
    if (!group) return std::nullopt;
    std::string value;
    if (kcShared([&] { return Keychain::copyData(keyringQuery(*group), &value); }) != S::success) return std::nullopt;
    if (value.rfind(keyringTokenPrefix, 0) != 0) return std::nullopt;
    return value;
}

// Tries an update first and adds the item only when none exists. If another writer adds the item
// between those two steps, duplicateItem leads to one more update. Any other failure is only
// logged.
void NorvanePro::keyringSave(const std::string& token) {
    if (!NorvaneAccountGate::isOpen()) return;
    const auto group = keyringAccessGroup();
    if (!group) return;
    const auto query = keyringQuery(*group);
    const Keychain::Changes changes{token, std::nullopt, std::nullopt};
    int32_t status = kcShared([&] { return Keychain::update(query, changes); });
    if (status == S::itemNotFound) {
        Keychain::Item item;
        item.service = keyringService;
        item.account = keyringAccount;
        item.accessGroup = *group;
        item.synchronizable = true;
        item.dataProtection = true;
        item.accessible = "ck";  // after first unlock
        item.label = "Norvane account";
        item.value = token;
        status = kcShared([&] { return Keychain::add(item); });
        if (status == S::duplicateItem) status = kcShared([&] { return Keychain::update(query, changes); });
    }
    if (status != S::success)
        platform::Log::line("Norvane keyring not saved (OSStatus " + std::to_string(status) +
                            "); other apps will ask for a sign-in.");
}

// Its status is discarded: a missing item and a refused call end the same way.
void NorvanePro::keyringDelete() {
    if (!NorvaneAccountGate::isOpen()) return;
    const auto group = keyringAccessGroup();
    if (!group) return;
    (void)kcShared([&] { return Keychain::remove(keyringQuery(*group)); });
}

// Costs a keychain read, and counts only a value that keyringLoad accepts.
bool NorvanePro::keyringAvailable() { return keyringLoad().has_value(); }

// Every path calls `answer` once, so the completion runs exactly once on the main loop, with true
// only when storeSignIn reports it stored the hand-off.
void NorvanePro::signInFromKeyring(std::function<void(bool)> completion) {
    auto answer = [completion = std::move(completion)](bool stored) {
        platform::RunLoop::main().post([completion, stored] {
            if (completion) completion(stored);
        });
    };
    // Skips when the gate is closed, the app is not configured, a token already exists, or the
    // hand-off was declined earlier.
    if (!NorvaneAccountGate::isOpen() || !isConfigured() || token() ||
        platform::Defaults::standard().boolean(handoffDeclinedKey).value_or(false)) {
        answer(false);
        return;
    }
    const auto k = keyringLoad();
    if (!k) {
        answer(false);
        return;
    }
    // Taken before the request and passed to storeSignIn together with the hub's answer.
    const uint64_t attempt = beginAuthAttempt();
    std::string label = platform::System::computerName();
    if (label.empty()) label = "Mac";
    auto request = NorvaneHub::post("/native/handoff",
                                    nlohmann::json{{"app", product()}, {"platform", "macos"}, {"device_label", label}}, *k,
                                    NorvaneHub::handoffTimeout);
    if (!request) {
        answer(false);
        return;
    }
    // A copy of the token that was sent, so that a dead answer deletes only that value.
    const std::string sent = *k;
    NorvaneHub::session().send(std::move(*request), [answer, sent, attempt](platform::HttpResult result) {
        auto read = NorvaneHub::readHandoff(result);
        using Kind = NorvaneHub::Handoff::Kind;
        if (read.kind == Kind::dead) {
            // Only the token that was found dead goes; one another app wrote meanwhile stays.
            platform::RunLoop::main().post([sent] {
                // The comparison and the deletion both run on the main loop, reading the keyring
                // as it is at that moment.
                if (keyringLoad() == std::optional<std::string>(sent)) keyringDelete();
            });
            answer(false);
            return;
        }
        // Any other outcome leaves the keyring untouched.
        if (read.kind != Kind::signIn) {
            answer(false);
            return;
        }
        // Checking token() and storing both happen on the main loop, so no other main-loop sign-in
        // can slip between them.
        platform::RunLoop::main().post([answer, attempt, signIn = std::move(read.answer)] {
            // Another sign-in finished meanwhile: it stands.
            if (token()) {
                answer(false);
                return;
            }
            answer(storeSignIn(signIn, attempt));
        });
    });
}

// Returns early, without setting `checked`, when not configured or when the gate is closed, so a
// later call can still run it. Otherwise it ticks once at once and then on each foreground and on
// a repeating timer.
void NorvanePro::keyringLaunchCheck() {
    auto& l = launch();
    if (!isConfigured() || !NorvaneAccountGate::isOpen() || l.checked) return;
    l.checked = true;
    handoffTick();
    l.foregroundObserver = platform::NotificationCenter::defaultCenter().addObserverOnMain(
        platform::Application::didBecomeActiveNotification, [](const platform::Notification&) { handoffTick(); });
    l.hourlyTimer = platform::RunLoop::main().addTimer(keyringTickInterval, true, [] { handoffTick(); });
}

bool NorvanePro::keyringHandoffInFlight() { return launch().handoffInFlight; }

// Deletes the local item first, then asks the hub to revoke the token read before the deletion.
// With nothing stored, the completion runs directly on the caller's thread; otherwise it is posted
// to the main loop once the request ends, whatever the result.
void NorvanePro::forgetKeyring(std::function<void()> completion) {
    const auto k = keyringLoad();
    if (!k) {
        if (completion) completion();
        return;
    }
    keyringDelete();
    auto request = NorvaneHub::post("/native/keyring/revoke", std::nullopt, *k, NorvaneHub::revokeTimeout);
    const auto done = [completion] {
        if (completion) platform::RunLoop::main().post(completion);
    };
    if (!request) {
        done();
        return;
    }
    NorvaneHub::session().send(std::move(*request), [done](platform::HttpResult) { done(); });
}

// Clearing the cache makes the next access run findGroup again. The observer and timer are removed
// before the state is replaced, so none of them fires against the fresh state.
void NorvanePro::resetKeyringForTests() {
    {
        auto& c = groupCache();
        std::lock_guard<std::mutex> hold(c.lock);
        c.found = false;
        c.group.reset();
    }
    auto& l = launch();
    if (l.foregroundObserver) platform::NotificationCenter::defaultCenter().removeObserver(*l.foregroundObserver);
    if (l.hourlyTimer) platform::RunLoop::main().cancel(*l.hourlyTimer);
    l = LaunchCheck{};
    norvaneAutoRenewFlag() = false;
}

}  // namespace murmelo
