/*
 * Keeps the account client's configuration, product and URL scheme, in one process-wide record
 * behind a mutex and answers every signed-in question from a fresh keychain read. configure() sets
 * both values and posts the keyring launch check to the main loop. Sign-out and sign-in attempts
 * share renewLock: clearing the items and moving the attempt ledger happen under one hold, so a
 * renewal or sign-in that checks its attempt under the same lock cannot store afterwards. The
 * signed-in address and the last sign-in method are mirrored into the standard defaults.
 */
#include "account/NorvanePro.h"

#include "account/NorvaneAccountGate.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <atomic>

namespace murmelo {

namespace {

struct Configuration {
    std::mutex lock;
    std::optional<std::string> product;
    std::optional<std::string> urlScheme;
};
// Allocated once and never deleted, so calls made while statics are being destroyed at exit still
// find it.
Configuration& config() {
    static Configuration* c = new Configuration;
    return *c;
}

// A missing or empty identifier both give "unknown", so an unconfigured product reads
// "UNCONFIGURED-unknown".
std::string bundleIdOrUnknown() {
    const auto id = platform::Bundle::info("CFBundleIdentifier");
    return id && !id->empty() ? *id : "unknown";
}

}  // namespace

// Both values are set under one hold, so isConfigured() never sees one without the other.
void NorvanePro::configure(const std::string& product, const std::string& urlScheme) {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    c.product = product;
    c.urlScheme = urlScheme;
    // The first run with the gate open signs in from the keyring and starts keeping the sign-in fresh.
    platform::RunLoop::main().post([] { keyringLaunchCheck(); });
}

// The lock is released before logging; the placeholder is built fresh on each unconfigured read,
// with one console line each time.
std::string NorvanePro::product() {
    {
        auto& c = config();
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.product) return *c.product;
    }
    platform::Log::line(
        "NorvaneAccount: product read before configure(). Call NorvanePro.configure(product:urlScheme:) at launch.");
    return "UNCONFIGURED-" + bundleIdOrUnknown();
}

// Unlike configure(), the setters post no launch check.
void NorvanePro::setProduct(const std::string& product) {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    c.product = product;
}

std::string NorvanePro::urlScheme() {
    {
        auto& c = config();
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.urlScheme) return *c.urlScheme;
    }
    platform::Log::line("NorvaneAccount: urlScheme read before configure().");
    return "unconfigured";
}

void NorvanePro::setURLScheme(const std::string& urlScheme) {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    c.urlScheme = urlScheme;
}

bool NorvanePro::isConfigured() {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.product.has_value() && c.urlScheme.has_value();
}

std::string NorvanePro::hub() {
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::hub).value_or("");
}

bool NorvanePro::setHub(const std::string& address) {
    return platform::HttpConfig::setBaseAddress(platform::HttpConfig::Service::hub, address);
}

std::optional<std::string> NorvanePro::accountURL() {
    return platform::HttpConfig::url(platform::HttpConfig::Service::hub, "/account");
}

std::pair<std::optional<std::string>, std::optional<std::string>> NorvanePro::configurationSnapshot() {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    return {c.product, c.urlScheme};
}

// Puts back absent values as absent, so a borrowed product leaves isConfigured() as it was.
void NorvanePro::restoreConfiguration(const std::pair<std::optional<std::string>, std::optional<std::string>>& saved) {
    auto& c = config();
    std::lock_guard<std::mutex> hold(c.lock);
    c.product = saved.first;
    c.urlScheme = saved.second;
}

// Example: with "exp" 1000 and now 940, 940 + 60 = 1000 is at or before 1000, so nothing is
// returned. A token whose expiry cannot be read is handed out.
std::optional<std::string> NorvanePro::token() {
    auto stored = kcLoad("token");
    if (!stored) return std::nullopt;
    // A token about to expire is not handed out; the item stays for renewal to replace.
    if (const auto exp = expiry(*stored); exp && *exp <= platform::Clock::now() + expiryMargin) return std::nullopt;
    return stored;
}

bool NorvanePro::signedIn() { return token().has_value(); }

std::string NorvanePro::email() { return kcLoad("email").value_or(""); }

std::optional<std::string> NorvanePro::syncToken() { return kcLoad("sync"); }

// A gate refusal gives the same line as being signed out.
std::string NorvanePro::signedInLine() {
    if (!NorvaneAccountGate::admit("signedInLine")) return notSignedInLine;
    if (!token()) return notSignedInLine;
    const std::string address = email();
    if (address.empty()) return "Signed into your Norvane account.";
    return "Signed into your Norvane account with " + address + ".";
}

std::optional<double> NorvanePro::tokenIssuedAt() {
    const auto t = token();
    return t ? issuedAt(*t) : std::nullopt;
}

// Reads the item directly, so an expired or nearly expired token still yields its cid.
std::optional<std::string> NorvanePro::cid() {
    const auto t = kcLoad("token");
    return t ? cid(*t) : std::nullopt;
}

NorvaneAuthLedger& NorvanePro::heldLedger() {
    static NorvaneAuthLedger l;
    return l;
}

// Never deleted, like the configuration record, so it stays lockable during exit.
std::mutex& NorvanePro::renewLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Each call outdates every attempt begun before it; the returned number is the only current one.
uint64_t NorvanePro::beginAuthAttempt() {
    std::lock_guard<std::mutex> hold(renewLock());
    return heldLedger().begin();
}

NorvaneAuthLedger NorvanePro::authLedger() {
    std::lock_guard<std::mutex> hold(renewLock());
    return heldLedger();
}

// Saving "" removes each item; the ledger moves on in the same hold, so a renewal or sign-in
// waiting on the lock finds its attempt outdated and stores nothing.
void NorvanePro::signOut() {
    if (!NorvaneAccountGate::admit("sign out")) return;
    {
        std::lock_guard<std::mutex> hold(renewLock());
        for (const char* name : {"token", "email", "sync"}) kcSave(name, "");
        // Any sign-in or renewal still under way is outdated and stores nothing.
        heldLedger().end();
        // The next launch must not sign in again from the shared keyring on its own.
        platform::Defaults::standard().setBool(handoffDeclinedKey, true);
    }
    // Runs after the lock is released; with the items gone it removes the published address.
    publishSignedInAddress();
    platform::RunLoop::main().post([] { platform::NotificationCenter::defaultCenter().post(accountDidChange); });
}

// Writes only when the stored value differs and removes only when one exists, so a call with
// nothing changed writes nothing.
void NorvanePro::publishSignedInAddress() {
    if (!NorvaneAccountGate::isOpen()) return;
    const std::string address = kcLoad("email").value_or("");
    auto& d = platform::Defaults::standard();
    if (!address.empty()) {
        if (d.string(publishedEmailKey) != address) d.setString(publishedEmailKey, address);
    } else if (d.object(publishedEmailKey)) {
        d.remove(publishedEmailKey);
    }
}

std::optional<NorvaneSignInMethod> NorvanePro::lastSignInMethod() {
    const auto word = platform::Defaults::standard().string(lastSignInMethodKey);
    return word ? enumFromRaw<NorvaneSignInMethod>(*word) : std::nullopt;
}

// Nothing clears the key rather than storing an empty word.
void NorvanePro::setLastSignInMethod(std::optional<NorvaneSignInMethod> method) {
    auto& d = platform::Defaults::standard();
    if (method)
        d.setString(lastSignInMethodKey, rawValue(*method));
    else
        d.remove(lastSignInMethodKey);
}

}  // namespace murmelo
