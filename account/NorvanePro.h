#pragma once
// The client of the maker's account platform: its configuration, the sign-in kept in the keychain (the
// items "token", "email" and "sync" under the app's own service), the claims the token carries, the
// signed-in state read from the keychain at every call (never cached, so a sign-in, renewal or
// sign-out is seen at once), sign-out, the attempt ledger and the account-change announcement.
// Every keychain read and write asks the process gate first.
#include "account/NorvaneSignInMethod.h"
#include "platform/Keychain.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class AppWindow;
class HttpSession;
struct PasskeyAssertion;
struct PasskeyOutcome;
}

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
    // the item's previous value and writes a console line with the status. One counted call. True when
    // the item now holds the value (or is gone, for the empty value); false when the gate or the
    // keychain refused.
    static bool kcSave(const std::string& name, const std::string& value);
    // The JSON object of the token's payload (the text before its last "."), or nothing.
    static std::optional<nlohmann::json> claims(const std::string& token);
    static std::optional<double> expiry(const std::string& token);    // seconds since 1970
    static std::optional<double> issuedAt(const std::string& token);
    static std::optional<std::string> cid(const std::string& token);
    static std::optional<std::string> loginEmail(const std::string& token);
    // The gate self-test's control: a read of an item nobody has, counted, always nothing.
    static std::optional<std::string> absentKeychainProbeForSelfTest();

    // ---- sign-in completion, PKCE, the code exchange, storing a sign-in ----
    // Every sign-in route's completion, called once, asynchronously, on the main loop: (token, nothing)
    // once the sign-in is stored; (nothing, text for the person) on failure; (nothing, nothing) for a
    // quiet end (cancelled, replaced, or a sign-out or another sign-in came first).
    using SignInCompletion = std::function<void(std::optional<std::string> token, std::optional<std::string> error)>;
    static constexpr const char* unreadableAnswerText = "The account service returned an unreadable response";
    static constexpr const char* refusedSignInText = "The account service refused the sign-in";
    // The hub answered with a sign-in that this Mac's keychain would not keep.
    static constexpr const char* notKeptText = "This Mac's keychain did not keep the sign-in. Unlock it and try again.";
    // No account service address is set in this build.
    static constexpr const char* noHubText = "The account service is not set up in this copy of the app.";

    // Where the web sign-in sheets and the passkey controller are shown: the held window while it
    // lives, else the key window, else the first window, else a new empty window the anchor keeps.
    class Anchor {
    public:
        explicit Anchor(platform::AppWindow* window = nullptr);
        ~Anchor();
        platform::AppWindow* resolve();

    private:
        platform::AppWindow* window_;
        std::unique_ptr<platform::AppWindow> made_;
    };

    // urlScheme + "://auth": the app's sign-in return address.
    static std::string callback();
    // 32 bytes of the system's secure random source in base64url without padding (43 characters).
    static std::string pkceVerifier();
    // The S256 challenge of a verifier: SHA-256 of its bytes, base64url without padding.
    static std::string pkceChallenge(const std::string& verifier);
    // hub + "/native/authorize" with "app", "callback", "state", "code_challenge",
    // "code_challenge_method" and the method's hint; nothing without a usable hub. The verifier
    // itself never goes into the address.
    static std::optional<std::string> authorizeURL(const std::string& state, const std::string& verifier,
                                                   std::optional<NorvaneSignInMethod> method,
                                                   const std::optional<std::string>& callbackText = std::nullopt);
    // Trades a one-time code for a sign-in at "/native/token" and stores it under `attempt`.
    static void exchange(const std::string& code, const std::optional<std::string>& verifier, uint64_t attempt,
                         SignInCompletion completion);
    // Stores a hub sign-in answer ("account_token", "email", "sync_token", "keyring_token") when the
    // attempt is nothing or still current; false when it is outdated or the keychain did not keep it.
    static bool storeSignIn(const nlohmann::json& answer, std::optional<uint64_t> attempt);
    enum class Stored { stored, outdated, notKept };
    static Stored storeSignInOutcome(const nlohmann::json& answer, std::optional<uint64_t> attempt);
    // The session that hands a redirect back as it came (the hub preflight's).
    static platform::HttpSession& noRedirects();

    // ---- browser sign-in: the URL-scheme return and the web sign-in sheet ----
    // The sign-in waiting for its return through the URL scheme (main loop only).
    struct BrowserAttempt {
        std::string state;
        std::string verifier;
        uint64_t attempt = 0;
        SignInCompletion completion;
    };
    static constexpr const char* noSignInURLText = "Could not build the sign-in URL";
    static constexpr const char* sheetNotOpenedText = "Could not open the sign-in window";
    static constexpr const char* browserNotOpenedText = "Could not open your browser";
    static constexpr const char* notVerifiedText = "Sign-in could not be verified";
    static constexpr const char* notCompletedText = "Sign-in did not complete";
    // The sheet asks for a browser session that keeps nothing.
    static constexpr bool sheetIsEphemeral = true;

    // Main loop. Chooses the route: the loopback return when switched on, else the URL scheme when the
    // return is wired and the bundle claims the scheme, else the web sign-in sheet over `from`.
    static void signIn(platform::AppWindow* from, SignInCompletion completion);
    static void signIn(platform::AppWindow* from, std::optional<NorvaneSignInMethod> method, SignInCompletion completion);
    // The loopback return when switched on, otherwise always the URL-scheme route.
    static void signInInBrowser(SignInCompletion completion);
    static void signInInBrowser(std::optional<NorvaneSignInMethod> method, SignInCompletion completion);
    static void signInInBrowserByScheme(std::optional<NorvaneSignInMethod> method, SignInCompletion completion);
    // The web sign-in sheet; the link method also waits for an emailed link's return through the scheme.
    static void signInShared(std::shared_ptr<Anchor> anchor, std::optional<NorvaneSignInMethod> method,
                             SignInCompletion completion);
    // Main loop: true when the URL is the app's sign-in return (scheme `urlScheme`, host "auth", any
    // case), whether or not it finished a sign-in; false for every other URL.
    static bool handleBrowserCallback(const std::string& url);
    // Ends the pending browser attempt (answered quietly) and the pending loopback return.
    static void retireBrowserAttempt();
    // The bundle's URL types claim `urlScheme` (lower case compared); false before configure.
    static bool callbackSchemeRegistered();
    static bool prefersBrowserTab(bool wired, bool schemeRegistered) { return wired && schemeRegistered; }
    // Why one-click sign-in cannot work in this build: one line per problem.
    static std::vector<std::string> macOneClickProblems(const std::optional<std::string>& scheme = std::nullopt);
    // The failed checks of the return filter; empty when all pass.
    static std::vector<std::string> browserCallbackSelftest();
    // Tests: the pending attempt's state, and whether a sheet is up.
    static std::optional<std::string> pendingBrowserState();
    static bool sheetLive();
    // Decoy seam: replaces the return's state comparison (nothing: exact equality).
    static std::function<bool(const std::string& expected, const std::string& given)> callbackStateMatches;

    // ---- the loopback return ----
    enum class LoopbackPreflight { allowed, refused, unknown };
    static constexpr double loopbackLifetime = 600;
    static constexpr double loopbackPreflightTimeout = 4;
    // The switch that sends browser sign-in through the loopback listener; off at launch.
    static bool loopbackReturn();
    static void setLoopbackReturn(bool on);
    // Main loop. Exactly one of `completion` and `otherwise` is called, once, on the main loop;
    // `otherwise` when the loopback route cannot be used. `gate` nothing: the account gate.
    static void signInViaLoopback(std::optional<NorvaneSignInMethod> method, SignInCompletion completion,
                                  std::function<void()> otherwise, std::function<bool()> gate = nullptr);
    // One GET of the authorize address, redirects handed back, 4 s; the verdict on the HTTP queue.
    static void loopbackPreflight(const std::string& authorizeURL, const std::string& callback,
                                  std::function<void(LoopbackPreflight)> completion);
    static LoopbackPreflight loopbackPreflightVerdict(int status, const std::optional<std::string>& location,
                                                      const std::string& hub, const std::string& callback);
    static bool loopbackHubAllows(const std::string& hub, const std::string& product);
    static void rememberLoopbackAllowed(const std::string& hub, const std::string& product);
    static void forgetLoopbackAllowed();
    // Take the place of opening the browser and of the network preflight (nothing: the real ones).
    static std::function<bool(const std::string& url)> loopbackOpenHook;
    static std::function<void(const std::string& url, const std::string& callback,
                              std::function<void(LoopbackPreflight)> completion)>
        loopbackPreflightHook;
    // Runs `body` with product and URL scheme both set to `product`, then puts back what was there.
    template <class Body>
    static auto withBorrowedProduct(const std::string& product, Body&& body) {
        struct Restore {
            std::pair<std::optional<std::string>, std::optional<std::string>> saved = configurationSnapshot();
            ~Restore() { restoreConfiguration(saved); }
        } restore;
        setProduct(product);
        setURLScheme(product);
        return body();
    }
    static std::pair<std::optional<std::string>, std::optional<std::string>> configurationSnapshot();
    static void restoreConfiguration(const std::pair<std::optional<std::string>, std::optional<std::string>>& saved);
    static std::vector<std::string> loopbackReturnSelftest();
    static std::vector<std::string> loopbackLiveSelftest(double timeout = 5);

    // ---- device-code sign-in ----
    // What the person needs to finish on another device.
    struct DeviceCode {
        std::string userCode;
        std::string verificationURL;  // as the hub gave it; this code never opens it
        double expiresAt = 0;         // wall clock, seconds since 1970
        double interval = 0;          // seconds between polls
    };
    static constexpr const char* notConfiguredText = "NorvanePro.configure was not called";
    static constexpr const char* deviceStartFailedText = "The account service could not start a device sign-in";
    static constexpr const char* codeExpiredText = "The code expired. Ask for a new one.";
    static constexpr const char* unreachableText = "The account service could not be reached.";
    static constexpr const char* noTokenText = "The account service answered without a token";
    static constexpr double deviceStartTimeout = 30;
    // Any thread. Starts a device-code sign-in as the current attempt (an earlier one goes quiet):
    // `onCode` on the main loop while it is current; the completion once, on the main loop.
    static void signInWithDeviceCode(const std::string& deviceLabel, std::function<void(DeviceCode)> onCode,
                                     SignInCompletion completion);
    // No attempt is current any more; the pending one ends without an answer.
    static void cancelDeviceCodeSignIn();
    static std::string deviceLabel(const std::string& name, const std::string& model, const std::string& machine,
                                   bool isiOSAppOnMac);
    static const std::map<std::string, std::string>& knownModels();
    // The back-off's extra wait, in [0, 1) seconds; nothing: the system's random source.
    static std::function<double()> deviceCodeJitter;
    // Tests: told every wait before a poll, in seconds, as it begins.
    static std::function<void(double seconds)> deviceCodeWaitObserver;

    // ---- passkey sign-in ----
    static constexpr const char* passkeyURLText = "Could not build the passkey sign-in URL";
    static constexpr const char* passkeyStartText = "Could not start the passkey sign-in";
    static constexpr const char* passkeyRefusedText = "The account service refused the passkey sign-in";
    static constexpr const char* unexpectedCredentialText = "Unexpected credential type from the passkey ceremony";
    static constexpr double passkeyOptionsTimeout = 20;
    static constexpr double passkeyTokenTimeout = 30;
    // The ceremony's delegate: an assertion goes to `onResult` as success, any other credential as the
    // error ("NorvaneAccount", -1, unexpectedCredentialText), an error as itself.
    class PasskeyDelegate {
    public:
        struct Result {
            std::optional<std::string> error;  // its description; none with an assertion
            std::string domain;
            int code = 0;
            std::shared_ptr<platform::PasskeyAssertion> assertion;
        };
        std::function<void(const Result&)> onResult;
        void didComplete(const platform::PasskeyOutcome& outcome) const;
    };
    // Main loop.
    static void signInWithPasskey(platform::AppWindow* from, SignInCompletion completion);
    // A passkey first; any error but a cancel moves on to the browser sign-in with the same completion.
    static void signInPreferringPasskey(platform::AppWindow* from, SignInCompletion completion);
    static void signInWithPasskeyShared(std::shared_ptr<Anchor> anchor, SignInCompletion completion);
    static void exchangePasskeyAssertion(const platform::PasskeyAssertion& assertion, const std::string& relayChallenge,
                                         uint64_t attempt, SignInCompletion completion);
    // The running ceremony is held (tests).
    static bool passkeyLive();

    // ---- the account data links ----
    static constexpr const char* accountLinkTitle = "Open your Norvane account";
    static constexpr const char* downloadMyDataTitle = "Download my data";
    static constexpr const char* deleteMyAccountTitle = "Delete my account";
    // hub + "/account?app=<product>#data", and the same without the query; nothing without a hub.
    static std::optional<std::string> yourDataURL();
    static std::optional<std::string> yourDataBrowserURL();
    // Opens the data page in the default browser; whether it was opened.
    static bool openDownloadMyData();
    // Main loop: the data page in a sheet; answers (once, on the main loop) whether the account was
    // deleted meanwhile.
    static void openYourData(platform::AppWindow* from, std::function<void(bool deleted)> completion);

    // ---- token renewal ----
    struct RenewResult {
        enum class Kind { refused, failed, renewed, notSignedIn };
        Kind kind = Kind::failed;
        std::string text;  // refused: the hub's reason; failed: a message for a log or status line
        static RenewResult refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
        static RenewResult failed(std::string message) { return {Kind::failed, std::move(message)}; }
        static RenewResult renewed() { return {Kind::renewed, {}}; }
        static RenewResult notSignedIn() { return {Kind::notSignedIn, {}}; }
        bool operator==(const RenewResult&) const = default;
    };
    using RenewCompletion = std::function<void(RenewResult)>;
    static constexpr const char* changedWhileRenewingText = "The sign-in changed while renewing";
    static constexpr const char* changedNothingSavedText = "The sign-in changed while renewing; nothing was saved";
    // The hub renewed the token but this Mac's keychain did not keep the new one.
    static constexpr const char* renewedNotKeptText = "The renewed sign-in could not be saved in the keychain";
    // Seven days: the age at which a token is renewed on its own; nothing turns automatic renewal off.
    static std::optional<double> autoRenewAge;

    // Renews the usable token at "/native/renew". Calls for the same token while one is under way join
    // it and are answered in call order with its result. Any thread.
    static void renewToken(RenewCompletion completion);
    // Renews only a token issued `age` seconds ago or more (or one without "iat").
    static void renewIfOlder(double age, RenewCompletion completion);
    // Main loop: one automatic renewal of a token at least `autoRenewAge` old, never two at once.
    static void keepSignInFresh();
    static bool autoRenewInFlight();
    static bool renewDue(std::optional<double> issuedAt, double now, std::optional<double> age);

    // ---- the shared keyring item ----
    static constexpr const char* keyringService = "app.norvane.keyring";
    static constexpr const char* keyringAccount = "keyring";
    static constexpr const char* keyringGroupSuffix = "app.norvane.keyring";
    static constexpr const char* keyringGroupInfoKey = "NorvaneKeyringAccessGroup";
    static constexpr const char* teamProbeService = "app.norvane.teamprobe";
    // Every keyring token the hub issues begins with these four characters; a stored text without
    // them is not a keyring token.
    static constexpr const char* keyringTokenPrefix = "nvk_";
    // Team prefix + ".app.norvane.keyring": from the Info value, else from the probe item's group;
    // found once per process (a failure too).
    static std::optional<std::string> keyringAccessGroup();
    static platform::Keychain::Query keyringQuery(const std::string& group);
    // Asks the gate ("keyring keychain call"; a refusal is -25308 without a keychain call), counts one
    // keychain call and runs it.
    static int32_t kcShared(const std::function<int32_t()>& call);
    static std::optional<std::string> keyringLoad();
    static void keyringSave(const std::string& token);
    static void keyringDelete();
    static bool keyringAvailable();

    // ---- keyring hand-off and the launch check ----
    // Signs in from the keyring token at "/native/handoff" when signed out and not declined; true when
    // a sign-in was stored. Called once, on the main loop.
    static void signInFromKeyring(std::function<void(bool)> completion);
    // Main loop, once per process with the client configured and the gate open: a hand-off and the
    // automatic renewal, then again on every activation and every hour.
    static void keyringLaunchCheck();
    static constexpr double keyringTickInterval = 3600;
    // A hand-off of the launch check or its ticks is under way (main loop).
    static bool keyringHandoffInFlight();
    // Deletes the keyring item and asks the hub to revoke its token ("/native/keyring/revoke").
    static void forgetKeyring(std::function<void()> completion = nullptr);

    // ---- seams (self-test decoys and tests) ----
    // Replaces the gate's answer for kcLoad only; nothing means the gate decides.
    static std::function<bool(const std::string& label)> kcLoadAdmit;
    // Tests: the keyring group found afresh, the launch check not yet run (its observer and timer gone),
    // no automatic renewal or hand-off counted as under way.
    static void resetKeyringForTests();

private:
    // The attempt ledger itself; only under renewLock.
    static NorvaneAuthLedger& heldLedger();
};

}  // namespace murmelo
