#pragma once
// The client of the maker's account platform: its configuration, the sign-in kept in the keychain (the
// items "token", "email" and "sync" under the app's own service), the claims the token carries, the
// signed-in state read from the keychain at every call (never cached, so a sign-in, renewal or
// sign-out is seen at once), sign-out, the attempt ledger and the account-change announcement.
// Every keychain read and write asks the process gate first.
#include "account/NorvaneSignInMethod.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace murmelo {

// Whether a sign-in attempt is still the current one: a newer attempt, a stored sign-in or a sign-out
// outdates every attempt begun before it.
struct NorvaneAuthLedger {
    uint64_t current = 0;
    uint64_t begin() { return ++current; }
    void end() { ++current; }
    bool isCurrent(uint64_t attempt) const { return attempt == current; }
};

class NorvanePro {
public:
    static constexpr const char* accountDidChange = "NorvaneAccountDidChange";
    static constexpr const char* notSignedInLine = "Not signed in on this Mac.";
    static constexpr const char* accountDeletedLine = "Your Norvane account is deleted and this app is signed out.";
    static constexpr const char* publishedEmailKey = "norvane.account.email";
    static constexpr const char* handoffDeclinedKey = "norvane.account.keyringHandoffDeclined";
    static constexpr const char* lastSignInMethodKey = "NorvaneLastSignInMethod";
    // How long before its "exp" a token stops being handed out.
    static constexpr double expiryMargin = 60;

    // ---- configuration ----
    static void configure(const std::string& product, const std::string& urlScheme);
    // Read before configure(): a console line, then a placeholder ("UNCONFIGURED-<bundle id>",
    // "unconfigured"); never fatal.
    static std::string product();
    static void setProduct(const std::string& product);
    static std::string urlScheme();
    static void setURLScheme(const std::string& urlScheme);
    static bool isConfigured();
    // The account hub's base address (the `hub` service of the address table): https, or http to
    // loopback; "" when none is configured. Setting a refused address changes nothing (false).
    static std::string hub();
    static bool setHub(const std::string& address);
    // The account page: hub + "/account"; nothing without a usable hub.
    static std::optional<std::string> accountURL();
    // The browser sign-in's return through the URL scheme is wired (set at launch).
    static bool browserReturnWired();
    static void setBrowserReturnWired(bool wired);

    // ---- signed-in state (one keychain read each) ----
    // The usable account token: nothing when absent or when its "exp" is at or before now + 60 s.
    static std::optional<std::string> token();
    static bool signedIn();
    static std::string email();                  // "" when none
    static std::optional<std::string> syncToken();
    static std::string signedInLine();
    static std::optional<double> tokenIssuedAt();
    static std::optional<std::string> cid();     // of the stored token, without the expiry test

    // Forgets this Mac's sign-in: the three items go, the ledger moves on, the keyring hand-off is
    // declined for the next launch, the published address goes, one accountDidChange is posted.
    static void signOut();
    static uint64_t beginAuthAttempt();
    static NorvaneAuthLedger authLedger();       // a copy, read under renewLock
    // Brings "norvane.account.email" in line with the "email" item (only with the gate open).
    static void publishSignedInAddress();
    // Guards the ledger and every write of the account items.
    static std::mutex& renewLock();

    // ---- sign-in methods ----
    static std::optional<NorvaneSignInMethod> lastSignInMethod();
    static void setLastSignInMethod(std::optional<NorvaneSignInMethod> method);

    // ---- token keeping ----
    // The keychain service of the account items: bundle id + ".account" ("com.norvane.app" without one).
    static std::string service();
    // Counts one keychain call; asks no admission. The stored text only when it is non-empty UTF-8.
    static std::optional<std::string> kcRead(const std::string& service, const std::string& account);
    static std::optional<std::string> kcLoad(const std::string& name);
    // Writes an item in place (adds it when missing); the empty value removes it. A failed write keeps
    // the item's previous value and writes a console line with the status. One counted call.
    static void kcSave(const std::string& name, const std::string& value);
    // The JSON object of the token's payload (the text before its last "."), or nothing.
    static std::optional<nlohmann::json> claims(const std::string& token);
    static std::optional<double> expiry(const std::string& token);    // seconds since 1970
    static std::optional<double> issuedAt(const std::string& token);
    static std::optional<std::string> cid(const std::string& token);
    static std::optional<std::string> loginEmail(const std::string& token);
    // The gate self-test's control: a read of an item nobody has, counted, always nothing.
    static std::optional<std::string> absentKeychainProbeForSelfTest();

    // ---- seams (self-test decoys and tests) ----
    // Replaces the gate's answer for kcLoad only; nothing means the gate decides.
    static std::function<bool(const std::string& label)> kcLoadAdmit;
};

}  // namespace murmelo
