// Browser sign-in: the route choice, the URL-scheme route with its return through the app's links, the
// web sign-in sheet, and the switches under `wiredLock`. Whatever comes back must be this attempt's own
// return: a wrong state, a stale link or another app's link never finishes or ends a sign-in.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneLoopbackReturn.h"
#include "account/NorvanePro.h"
#include "platform/Bundle.h"
#include "platform/Crypto.h"
#include "platform/HttpConfig.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"
#include "platform/WebAuthSession.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace murmelo {

namespace {

// Shared switches for the sign-in routes; each accessor below holds `lock` for a single read or
// write. Entries in `loopbackAllowed` are the hub and product joined by one space, e.g. hub "h"
// and product "p" are stored as "h p".
struct Wired {
    std::mutex lock;  // held for one read or write at a time
    bool browserReturnWired = false;
    bool loopbackReturn = false;
    std::set<std::string> loopbackAllowed;
};
// Allocated once on first use and never deleted, so the object stays usable even while other
// statics are being destroyed.
Wired& wired() {
    static Wired* w = new Wired;
    return *w;
}

// Main loop only.
std::optional<NorvanePro::BrowserAttempt>& browserAttempt() {
    // Holds at most one pending URL-scheme attempt; a new attempt replaces it only after
    // `retireBrowserAttempt` has answered the old one.
    static auto* a = new std::optional<NorvanePro::BrowserAttempt>;
    return *a;
}
// The web sheet now on screen, kept with its anchor so the anchor lives as long as the sheet;
// `sheetLive` reports it, and `openYourData` refuses to start while it is set.
struct Live {
    std::shared_ptr<platform::WebAuthSession> session;
    std::shared_ptr<NorvanePro::Anchor> anchor;
};
std::optional<Live>& live() {
    static auto* l = new std::optional<Live>;
    return *l;
}

// The cast to unsigned char keeps `tolower` defined for bytes above 127.
std::string lower(std::string text) {
    for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// A completion that moves to the main loop and lets only its first answer through.
NorvanePro::SignInCompletion firstOnMain(NorvanePro::SignInCompletion completion) {
    // Copies of the returned closure share `held` and `answered`, so every copy counts as one
    // completion.
    auto held = std::make_shared<NorvanePro::SignInCompletion>(std::move(completion));
    auto answered = std::make_shared<bool>(false);
    return [held, answered](std::optional<std::string> token, std::optional<std::string> error) {
        platform::RunLoop::main().post([held, answered, token = std::move(token), error = std::move(error)] {
            // The flag is read and set on the main loop, so answers posted from any threads are
            // ordered there and only the first reaches the caller.
            if (*answered) return;
            *answered = true;
            // The caller's callback is dropped after it runs, releasing whatever it captured.
            if (*held) (*held)(token, error);
            *held = nullptr;
        });
    };
}

// Posts to the main loop but does not guard against a second answer; an empty completion is
// skipped.
void answerOnMain(const NorvanePro::SignInCompletion& completion, std::optional<std::string> token,
                  std::optional<std::string> error) {
    platform::RunLoop::main().post([completion, token = std::move(token), error = std::move(error)] {
        if (completion) completion(token, error);
    });
}

// Lowercased so that comparisons against the bundle's schemes ignore case.
std::vector<std::string> claimedSchemes() {
    std::vector<std::string> out;
    for (const auto& s : platform::Bundle::urlSchemes()) out.push_back(lower(s));
    return out;
}

// When the `callbackStateMatches` hook is set it decides alone; otherwise only an exact string
// match passes.
bool stateMatches(const std::string& expected, const std::string& given) {
    if (NorvanePro::callbackStateMatches) return NorvanePro::callbackStateMatches(expected, given);
    return given == expected;
}

// What `startAttempt` hands back: the attempt's state, PKCE verifier, attempt number and authorize
// URL.
struct Started {
    std::string state;
    std::string verifier;
    uint64_t attempt = 0;
    std::string url;
};

// The six steps both routes begin with; their failures go to `answer`.
std::optional<Started> startAttempt(const char* label, std::optional<NorvaneSignInMethod> method,
                                    const NorvanePro::SignInCompletion& answer) {
    // A closed gate answers with the gate's message and starts nothing, leaving any earlier
    // attempt in place.
    if (!NorvaneAccountGate::admit(label)) {
        answer(std::nullopt, std::string(NorvaneAccountGate::closedMessage));
        return std::nullopt;
    }
    // The previous attempt is retired before a new number is taken. Its caller gets an answer with
    // neither token nor error, and any loopback return is retired too.
    NorvanePro::retireBrowserAttempt();
    Started s;
    s.attempt = NorvanePro::beginAuthAttempt();
    // A fresh UUID per attempt, so a return carrying an older attempt's state no longer matches.
    s.state = platform::Crypto::uuidString();
    s.verifier = NorvanePro::pkceVerifier();
    const auto url = NorvanePro::authorizeURL(s.state, s.verifier, method, NorvanePro::callback());
    // By this point the old attempt is already retired, so a missing URL leaves no attempt
    // pending.
    if (!url) {
        answer(std::nullopt, std::string(NorvanePro::noSignInURLText));
        return std::nullopt;
    }
    s.url = *url;
    return s;
}

// The routes without the loopback: the URL scheme when it can come back, else the sheet.
void signInWithoutLoopback(platform::AppWindow* from, std::optional<NorvaneSignInMethod> method,
                           NorvanePro::SignInCompletion completion) {
    // The scheme route is taken only when `prefersBrowserTab` accepts both switches; every other
    // case uses the web sheet anchored to `from`.
    if (NorvanePro::prefersBrowserTab(NorvanePro::browserReturnWired(), NorvanePro::callbackSchemeRegistered())) {
        NorvanePro::signInInBrowserByScheme(method, std::move(completion));
        return;
    }
    NorvanePro::signInShared(std::make_shared<NorvanePro::Anchor>(from), method, std::move(completion));
}

}  // namespace

// Empty unless set, in which case `stateMatches` falls back to plain equality.
std::function<bool(const std::string&, const std::string&)> NorvanePro::callbackStateMatches;

bool NorvanePro::browserReturnWired() {
    std::lock_guard<std::mutex> hold(wired().lock);
    return wired().browserReturnWired;
}

void NorvanePro::setBrowserReturnWired(bool on) {
    std::lock_guard<std::mutex> hold(wired().lock);
    wired().browserReturnWired = on;
}

bool NorvanePro::loopbackReturn() {
    std::lock_guard<std::mutex> hold(wired().lock);
    return wired().loopbackReturn;
}

void NorvanePro::setLoopbackReturn(bool on) {
    std::lock_guard<std::mutex> hold(wired().lock);
    wired().loopbackReturn = on;
}

bool NorvanePro::loopbackHubAllows(const std::string& hub, const std::string& product) {
    std::lock_guard<std::mutex> hold(wired().lock);
    return wired().loopbackAllowed.count(hub + " " + product) > 0;
}

void NorvanePro::rememberLoopbackAllowed(const std::string& hub, const std::string& product) {
    std::lock_guard<std::mutex> hold(wired().lock);
    wired().loopbackAllowed.insert(hub + " " + product);
}

void NorvanePro::forgetLoopbackAllowed() {
    std::lock_guard<std::mutex> hold(wired().lock);
    wired().loopbackAllowed.clear();
}

void NorvanePro::signIn(platform::AppWindow* from, SignInCompletion completion) {
    signIn(from, std::nullopt, std::move(completion));
}

void NorvanePro::signIn(platform::AppWindow* from, std::optional<NorvaneSignInMethod> method,
                        SignInCompletion completion) {
    if (loopbackReturn()) {
        // The closure carries the same window, method and completion, so that `signInViaLoopback`
        // can fall back to the routes without the loopback.
        signInViaLoopback(method, completion, [from, method, completion] { signInWithoutLoopback(from, method, completion); });
        return;
    }
    signInWithoutLoopback(from, method, std::move(completion));
}

void NorvanePro::signInInBrowser(SignInCompletion completion) { signInInBrowser(std::nullopt, std::move(completion)); }

void NorvanePro::signInInBrowser(std::optional<NorvaneSignInMethod> method, SignInCompletion completion) {
    if (loopbackReturn()) {
        signInViaLoopback(method, completion, [method, completion] { signInInBrowserByScheme(method, completion); });
        return;
    }
    signInInBrowserByScheme(method, std::move(completion));
}

void NorvanePro::signInInBrowserByScheme(std::optional<NorvaneSignInMethod> method, SignInCompletion completion) {
    // Wrapped first, so the failures inside `startAttempt`, a failed open and the later return all
    // go through one first-answer-only path on the main loop.
    completion = firstOnMain(std::move(completion));
    const auto started = startAttempt("browser sign-in", method, completion);
    if (!started) return;
    // The wrapped completion is kept here until `handleBrowserCallback` takes it with a matching
    // return or `retireBrowserAttempt` answers it empty.
    browserAttempt() = BrowserAttempt{started->state, started->verifier, started->attempt, completion};
    if (!platform::URLOpener::open(started->url)) {
        // Cleared before answering, so a later return finds no attempt for this failed open.
        browserAttempt().reset();
        completion(std::nullopt, std::string(browserNotOpenedText));
    }
    // Otherwise the attempt waits, with no time limit, for its return or the next sign-in.
}

void NorvanePro::signInShared(std::shared_ptr<Anchor> anchor, std::optional<NorvaneSignInMethod> method,
                              SignInCompletion completion) {
    const auto finish = firstOnMain(std::move(completion));
    const auto started = startAttempt("web sign-in", method, finish);
    if (!started) return;
    const std::string state = started->state;
    const std::string verifier = started->verifier;
    const uint64_t attempt = started->attempt;
    // Filled in only after the session exists, because the handler is built before it. A weak
    // pointer keeps the handler from holding its own session alive.
    auto sheet = std::make_shared<std::weak_ptr<platform::WebAuthSession>>();
    // True only while `live()` still holds this very session, so a sheet that has been replaced
    // never clears or cancels its successor.
    const auto isThisSheet = [sheet] {
        const auto held = sheet->lock();
        return held && live() && live()->session == held;
    };

    // Registers the same state, verifier and attempt number as a scheme attempt, so either the
    // sheet or the scheme can bring the code back.
    if (method == NorvaneSignInMethod::link) {
        // The emailed link may be opened in the default browser; its return then comes through the
        // scheme, and this sheet is no longer needed.
        browserAttempt() = BrowserAttempt{state, verifier, attempt,
                                          [finish, isThisSheet](std::optional<std::string> token, std::optional<std::string> error) {
                                              if (isThisSheet()) {
                                                  auto session = live()->session;
                                                  // `live()` is cleared before `cancel`, so that the
                                                  // sheet's own handler, when it runs, no longer sees
                                                  // itself as the live sheet.
                                                  live().reset();
                                                  session->cancel();
                                              }
                                              finish(std::move(token), std::move(error));
                                          }};
    }

    auto session = platform::WebAuthSession::make(
        started->url, urlScheme(),
        [state, verifier, attempt, finish, isThisSheet](std::optional<std::string> url,
                                                        std::optional<platform::WebAuthError> error) {
            // Moved to the main loop, because `live()` and `browserAttempt()` are read and written
            // only there.
            platform::RunLoop::main().post([=] {
                if (isThisSheet()) live().reset();
                // The sheet's own ending takes the place of a return through the scheme.
                if (browserAttempt() && browserAttempt()->state == state) browserAttempt().reset();
                // A sign-in the user cancelled answers with neither token nor error. Any other
                // session error passes its description on.
                if (error) {
                    if (error->domain == platform::WebAuthSession::errorDomain &&
                        error->code == platform::WebAuthSession::canceledLogin)
                        finish(std::nullopt, std::nullopt);
                    else
                        finish(std::nullopt, error->description);
                    return;
                }
                // Both a missing URL and an unparseable one end as not completed.
                const auto parts = url ? platform::URLComponents::parse(*url) : std::nullopt;
                if (!parts) {
                    finish(std::nullopt, std::string(notCompletedText));
                    return;
                }
                const auto* stateItem = parts->queryItems ? parts->first("state") : nullptr;
                const auto* codeItem = parts->queryItems ? parts->first("code") : nullptr;
                // The code is exchanged only with a matching state and a non-empty code; for
                // example, `...?state=<ours>&code=` ends as not verified.
                if (stateItem && stateItem->value && stateMatches(state, *stateItem->value) && codeItem &&
                    codeItem->value && !codeItem->value->empty()) {
                    exchange(*codeItem->value, verifier, attempt, finish);
                    return;
                }
                finish(std::nullopt, std::string(notVerifiedText));
            });
        });
    *sheet = session;
    session->prefersEphemeralWebBrowserSession = sheetIsEphemeral;
    session->presentationAnchor = anchor->resolve();
    // Marked live before `start`, so that a handler running during start already finds its
    // session.
    live() = Live{session, anchor};
    // A sheet that never opened clears `live()` and any link attempt of the same state, then
    // answers once.
    if (!session->start()) {
        live().reset();
        if (browserAttempt() && browserAttempt()->state == state) browserAttempt().reset();
        finish(std::nullopt, std::string(sheetNotOpenedText));
    }
}

// Returns true when the link is the app's sign-in return (scheme matches `urlScheme()` and host is
// "auth", both ignoring case) whether or not it finishes anything. Any other link returns false
// and goes on to the app.
bool NorvanePro::handleBrowserCallback(const std::string& url) {
    if (!isConfigured()) return false;
    const auto parts = platform::URLComponents::parse(url);
    // Unconfigured, every link is passed on, since there is no scheme to compare.
    if (!parts || !parts->scheme || lower(*parts->scheme) != lower(urlScheme())) return false;
    if (!parts->host || lower(*parts->host) != "auth") return false;
    // From here on the link is the app's sign-in return: it never reaches the URL commands.
    auto& pending = browserAttempt();
    // A return with no pending attempt is stale and is swallowed.
    if (!pending) return true;
    const auto* state = parts->queryItems ? parts->first("state") : nullptr;
    // A wrong or missing state or code leaves the real attempt waiting and its caller unanswered.
    if (!state || !state->value || !stateMatches(pending->state, *state->value)) return true;
    const auto* code = parts->queryItems ? parts->first("code") : nullptr;
    if (!code || !code->value || code->value->empty()) return true;
    // Taken out and cleared before the exchange, so a second copy of the same link finds nothing
    // pending.
    BrowserAttempt taken = std::move(*pending);
    pending.reset();
    exchange(*code->value, taken.verifier, taken.attempt, std::move(taken.completion));
    return true;
}

void NorvanePro::retireBrowserAttempt() {
    NorvaneLoopbackReturn::retireCurrent();
    auto& pending = browserAttempt();
    if (!pending) return;
    // Moved out and cleared first, so the pending slot is already empty when the posted answer
    // runs.
    auto completion = std::move(pending->completion);
    pending.reset();
    answerOnMain(completion, std::nullopt, std::nullopt);
}

// False when unconfigured; otherwise true if the bundle claims the configured scheme, ignoring
// case.
bool NorvanePro::callbackSchemeRegistered() {
    if (!isConfigured()) return false;
    const auto schemes = claimedSchemes();
    return std::find(schemes.begin(), schemes.end(), lower(urlScheme())) != schemes.end();
}

// Returns readable problems for one-click sign-in on the Mac; an empty list means none of the
// checks found a problem.
std::vector<std::string> NorvanePro::macOneClickProblems(const std::optional<std::string>& scheme) {
    std::vector<std::string> problems;
    if (!browserReturnWired())
        problems.push_back("browserReturnWired is false: Continue with Norvane opens Apple's signed-out sheet");
    // A passed scheme is tested in place of the configured one; with neither there is nothing to
    // look up.
    const std::string tested = lower(scheme ? *scheme : (isConfigured() ? urlScheme() : std::string()));
    if (tested.empty()) {
        problems.push_back("no callback scheme: call configure(...) first or pass scheme:");
    } else {
        const auto schemes = claimedSchemes();
        if (std::find(schemes.begin(), schemes.end(), tested) == schemes.end())
            problems.push_back("Info.plist does not claim " + tested + "://, so the browser cannot hand the code back");
    }
    const auto groups = platform::Bundle::entitlement("keychain-access-groups").value_or(std::vector<std::string>{});
    const std::string suffix = ".app.norvane.keyring";
    // A group passes when it ends with the suffix, e.g. "TEAM.app.norvane.keyring".
    const bool keyring = std::any_of(groups.begin(), groups.end(), [&](const std::string& g) {
        return g.size() >= suffix.size() && g.compare(g.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    if (!keyring)
        problems.push_back("the signature lacks the app.norvane.keyring access group: no zero-click sign-in from the keyring");
    return problems;
}

std::vector<std::string> NorvanePro::browserCallbackSelftest() {
    // Sets any real pending attempt aside, installs a fake one with state "S1" whose completion
    // only flags a call, runs four links, then puts the real attempt back.
    const auto check = [] {
        std::vector<std::string> failures;
        auto& pending = browserAttempt();
        std::optional<BrowserAttempt> found = std::move(pending);
        auto called = std::make_shared<bool>(false);
        pending = BrowserAttempt{"S1", "v", 0, [called](std::optional<std::string>, std::optional<std::string>) { *called = true; }};
        const std::string scheme = urlScheme();
        // The state and code match the fake attempt, so only the https scheme should make this one
        // be passed on.
        if (handleBrowserCallback("https://norvane.app/auth?state=S1&code=c"))
            failures.push_back("an https URL was taken as the callback");
        if (handleBrowserCallback(scheme + "://open?path=/x"))
            failures.push_back("an ordinary app link was taken as the callback");
        // A wrong state must be swallowed, yet leave the fake attempt in place and its completion
        // uncalled, as the next two lines check.
        if (!handleBrowserCallback(scheme + "://auth?state=WRONG&code=c"))
            failures.push_back("a wrong-state callback was passed on to the app");
        if (!pending) failures.push_back("a wrong-state callback ended the real attempt");
        if (*called) failures.push_back("a wrong-state callback answered the caller");
        // With no attempt pending, even a correct state must be swallowed as stale.
        pending.reset();
        if (!handleBrowserCallback(scheme + "://auth?state=S1&code=c"))
            failures.push_back("a stale callback with no attempt was passed on to the app");
        pending = std::move(found);
        return failures;
    };
    if (isConfigured()) return check();
    // `handleBrowserCallback` passes every link on while unconfigured, so otherwise the check runs
    // inside `withBorrowedProduct`.
    return withBorrowedProduct("selftest", check);
}

std::optional<std::string> NorvanePro::pendingBrowserState() {
    const auto& pending = browserAttempt();
    if (!pending) return std::nullopt;
    return pending->state;
}

// Reflects the sheet slot shared by sign-in and the data sheet.
bool NorvanePro::sheetLive() { return live().has_value(); }

// ---- the account data links ----

std::optional<std::string> NorvanePro::yourDataURL() {
    const auto base = platform::HttpConfig::url(platform::HttpConfig::Service::hub, "/account");
    if (!base) return std::nullopt;
    // Adds the product, percent-encoded, as the `app` query item, and ends in the `#data`
    // fragment.
    return *base + "?app=" + platform::percentEncode(product(), "-._~!$'()*,;:@/?") + "#data";
}

std::optional<std::string> NorvanePro::yourDataBrowserURL() {
    const auto base = platform::HttpConfig::url(platform::HttpConfig::Service::hub, "/account");
    if (!base) return std::nullopt;
    // The same page and fragment as `yourDataURL`, with no `app` query item.
    return *base + "#data";
}

bool NorvanePro::openDownloadMyData() {
    // False when the gate refuses, when there is no hub URL, or when the URL opener fails.
    if (!NorvaneAccountGate::admit("download my data")) return false;
    const auto url = yourDataBrowserURL();
    return url && platform::URLOpener::open(*url);
}

void NorvanePro::openYourData(platform::AppWindow* from, std::function<void(bool)> completion) {
    auto anchor = std::make_shared<Anchor>(from);
    // Every outcome is answered on the main loop; `true` means only that the account was found
    // deleted.
    const auto answer = [completion](bool deleted) {
        platform::RunLoop::main().post([completion, deleted] {
            if (completion) completion(deleted);
        });
    };
    // A sign-in or another data sheet on screen keeps its place.
    if (!NorvaneAccountGate::admit("your data") || live()) return answer(false);
    const auto url = yourDataURL();
    if (!url) return answer(false);
    auto sheet = std::make_shared<std::weak_ptr<platform::WebAuthSession>>();
    auto session = platform::WebAuthSession::make(
        *url, urlScheme(), [sheet, answer](std::optional<std::string>, std::optional<platform::WebAuthError>) {
            platform::RunLoop::main().post([sheet, answer] {
                const auto held = sheet->lock();
                if (held && live() && live()->session == held) live().reset();
                // With no token there is nothing to renew, so the answer is false.
                if (!token()) return answer(false);
                // A deleted account shows in the renewal's refusal, which also signs this Mac out.
                renewToken([answer](const RenewResult& r) {
                    // Any other renewal result, success included, answers false.
                    answer(r == RenewResult::refused("account_deleted"));
                });
            });
        });
    *sheet = session;
    // Always ephemeral, whatever `sheetIsEphemeral` says for sign-in sheets.
    session->prefersEphemeralWebBrowserSession = true;
    session->presentationAnchor = anchor->resolve();
    // While this is set, a second `openYourData` call answers false without opening a sheet.
    live() = Live{session, anchor};
    // A sheet that never started frees the slot and answers false.
    if (!session->start()) {
        live().reset();
        answer(false);
    }
}

}  // namespace murmelo
