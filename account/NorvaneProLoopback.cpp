// The loopback route of browser sign-in: a listener on 127.0.0.1 receives the browser's return, after
// one preflight asked the hub (redirects handed back) whether it will send the browser there. Whenever
// the route cannot be used, the caller's other route runs instead. Its two self-tests.
#include "account/NorvaneAccountGate.h"
#include "account/NorvaneLoopbackReturn.h"
#include "account/NorvanePro.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"
#include "platform/URLOpener.h"

#include <cctype>
#include <condition_variable>

namespace murmelo {

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

// An absolute http(s) address in the parts the preflight compares.
struct Address {
    std::string scheme;
    std::string host;
    // The explicit port, or the scheme's default: 443 for https, 80 for http, and 0 otherwise.
    int port = 0;
    // Runs from the '/' after the authority up to '?' or '#'; it is empty when the authority ends
    // at '?' or '#' or at the end of the text.
    std::string path;
    std::string text;  // the whole address as resolved
};

std::optional<Address> readAbsolute(const std::string& text) {
    if (!platform::URLComponents::parse(text)) return std::nullopt;
    const auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Address a;
    a.scheme = lower(text.substr(0, colon));
    const size_t authorityStart = colon + 3;
    const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                           : authorityEnd - authorityStart);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        a.host = lower(authority.substr(0, close + 1));
        if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
    } else if (const auto c = authority.rfind(':'); c != std::string::npos) {
        a.host = lower(authority.substr(0, c));
        portText = authority.substr(c + 1);
    } else {
        a.host = lower(authority);
    }
    if (a.host.empty()) return std::nullopt;
    if (!portText.empty()) {
        // At most five digits, all of them digits, so std::stoi cannot throw. "host:" with nothing
        // after the colon falls to the scheme default.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        a.port = std::stoi(portText);
    } else {
        a.port = a.scheme == "https" ? 443 : a.scheme == "http" ? 80 : 0;
    }
    if (authorityEnd != std::string::npos && text[authorityEnd] == '/') {
        const auto pathEnd = text.find_first_of("?#", authorityEnd);
        a.path = text.substr(authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    }
    // The input unchanged, not rebuilt from its parts, so the callback prefix test sees the
    // location exactly as it arrived.
    a.text = text;
    return a;
}

// The location read against the hub's address, as a browser would follow it.
std::optional<Address> resolve(const std::string& location, const Address& base) {
    if (location.find("://") != std::string::npos && location.find("://") < location.find_first_of("/?#"))
        return readAbsolute(location);
    std::string origin = base.scheme + "://" + base.host;
    if (!((base.scheme == "https" && base.port == 443) || (base.scheme == "http" && base.port == 80)))
        origin += ":" + std::to_string(base.port);
    // A scheme-relative "//host/p" takes the hub's scheme.
    if (location.rfind("//", 0) == 0) return readAbsolute(base.scheme + ":" + location);
    if (location.rfind("/", 0) == 0) return readAbsolute(origin + location);
    if (location.empty()) return readAbsolute(base.text);
    // A query-only location keeps the base path, or "/" when the base has none, and replaces the
    // query.
    if (location.front() == '?') return readAbsolute(origin + (base.path.empty() ? "/" : base.path) + location);
    const auto slash = base.path.rfind('/');
    // Otherwise the location is relative to the folder of the base path: base "/a/b" and "c" give
    // "/a/c", and an empty base path gives "/c".
    const std::string folder = slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
    return readAbsolute(origin + folder + location);
}

// Built once and never freed; each preflight reuses it.
platform::HttpSession& preflightSession() {
    // Ephemeral, no cookies kept, and a redirect handed back as it came so its Location can be read.
    static auto* s = new platform::HttpSession({"norvane.loopback-preflight", true, false});
    return *s;
}

// Tries the display name, then the bundle name, then a generic phrase; the result appears in the
// pages the listener shows the browser.
std::string appNameForPages() {
    if (auto name = platform::Bundle::info("CFBundleDisplayName"); name && !name->empty()) return *name;
    if (auto name = platform::Bundle::info("CFBundleName"); name && !name->empty()) return *name;
    return "the app";
}

const char* verdictName(NorvanePro::LoopbackPreflight v) {
    switch (v) {
    case NorvanePro::LoopbackPreflight::allowed: return "allowed";
    case NorvanePro::LoopbackPreflight::refused: return "refused";
    case NorvanePro::LoopbackPreflight::unknown: return "unknown";
    }
    // Reached only by a value outside the three named cases.
    return "unknown";
}

}  // namespace

// Test hooks replacing the browser open and the preflight request; empty means the real ones run.
std::function<bool(const std::string&)> NorvanePro::loopbackOpenHook;
std::function<void(const std::string&, const std::string&, std::function<void(NorvanePro::LoopbackPreflight)>)>
    NorvanePro::loopbackPreflightHook;

void NorvanePro::signInViaLoopback(std::optional<NorvaneSignInMethod> method, SignInCompletion completion,
                                   std::function<void()> otherwise, std::function<bool()> gate) {
    // A caller-supplied gate replaces the account gate's check. A refusal is posted to the main
    // loop, and `otherwise` is not run.
    const bool admitted = gate ? gate() : NorvaneAccountGate::admit("browser sign-in");
    if (!admitted) {
        platform::RunLoop::main().post([completion] {
            if (completion) completion(std::nullopt, std::string(NorvaneAccountGate::closedMessage));
        });
        return;
    }
    retireBrowserAttempt();
    const uint64_t attempt = beginAuthAttempt();
    // The state is given to the listener, which uses it to tell this sign-in's return from
    // another's. The verifier goes to authorizeURL and to exchange.
    const std::string state = platform::Crypto::uuidString();
    const std::string verifier = pkceVerifier();

    // The listener's way to end the sign-in without a code, always through the main loop.
    const auto onMain = [completion](std::optional<std::string> token, std::optional<std::string> error) {
        platform::RunLoop::main().post([completion, token = std::move(token), error = std::move(error)] {
            if (completion) completion(token, error);
        });
    };
    auto listener = NorvaneLoopbackReturn::make(
        state, appNameForPages(), loopbackLifetime,
        [verifier, attempt, completion](const std::string& code, NorvaneLoopbackReturn::Reply reply) {
            exchange(code, verifier, attempt, [reply, completion](std::optional<std::string> token, std::optional<std::string> error) {
                // The browser learns how it went first, then the caller.
                reply(token.has_value());
                if (completion) completion(token, error);
            });
        },
        onMain);
    // Weak, so the posted steps neither keep a retired listener alive nor act on one.
    std::weak_ptr<NorvaneLoopbackReturn> weak = listener;

    // Runs on the main loop: abandons the listener and then starts the caller's other route.
    const auto fallback = [weak, otherwise] {
        platform::RunLoop::main().post([weak, otherwise] {
            const auto l = weak.lock();
            // A listener retired or finished meanwhile leaves the fallback without effect.
            if (!l || !l->isCurrent()) return;
            l->abandon();
            if (otherwise) otherwise();
        });
    };
    // A failed open ends the listener with browserNotOpenedText through finish; the other route is
    // not tried.
    const auto open = [weak](const std::string& url) {
        platform::RunLoop::main().post([weak, url] {
            const auto l = weak.lock();
            if (!l || !l->isCurrent()) return;
            const bool opened = loopbackOpenHook ? loopbackOpenHook(url) : platform::URLOpener::open(url);
            if (!opened) l->finish(std::nullopt, std::string(browserNotOpenedText));
        });
    };

    // An empty callback URL means the listener could not start, so the other route runs.
    listener->start([state, verifier, method, fallback, open](std::optional<std::string> callbackURL) {
        if (!callbackURL) return fallback();
        const auto url = authorizeURL(state, verifier, method, *callbackURL);
        if (!url) return fallback();
        const std::string hubNow = hub();
        const std::string productNow = product();
        // A hub already remembered as allowing loopback for this product skips the preflight and
        // opens at once.
        if (loopbackHubAllows(hubNow, productNow)) return open(*url);
        // The hub and product are the values read before the preflight, so the verdict is
        // remembered for the pair that was actually asked.
        auto verdict = [url = *url, hubNow, productNow, fallback, open](LoopbackPreflight v) {
            // Refused and unknown both fall back; only allowed is remembered.
            if (v != LoopbackPreflight::allowed) return fallback();
            rememberLoopbackAllowed(hubNow, productNow);
            open(url);
        };
        if (loopbackPreflightHook)
            loopbackPreflightHook(*url, *callbackURL, verdict);
        else
            loopbackPreflight(*url, *callbackURL, verdict);
    });
}

// A single GET of the authorize address on the preflight session, with the answer capped at 1 MiB.
// No answer reads as status 0 with no location.
void NorvanePro::loopbackPreflight(const std::string& authorizeURL, const std::string& callback,
                                   std::function<void(LoopbackPreflight)> completion) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = authorizeURL;
    request.timeout = loopbackPreflightTimeout;
    request.maxAnswerBytes = 1u << 20;
    preflightSession().send(std::move(request), [callback, completion](platform::HttpResult result) {
        const int status = result.answered() ? result.response.status : 0;
        const auto location = result.answered() ? result.response.header("Location") : std::nullopt;
        // hub() is read again when the answer arrives.
        if (completion) completion(loopbackPreflightVerdict(status, location, hub(), callback));
    });
}

// 400 means refused, and a status outside 300–399 or a missing Location means unknown. Otherwise
// the Location is resolved against the hub and counts as allowed if it begins with the callback
// plus "?", or is the hub's own /login page. "/login?x" from https hub.norvane.invalid resolves to
// port 443 and path /login, which is allowed.
NorvanePro::LoopbackPreflight NorvanePro::loopbackPreflightVerdict(int status, const std::optional<std::string>& location,
                                                                   const std::string& hub, const std::string& callback) {
    if (status == 400) return LoopbackPreflight::refused;
    if (status < 300 || status > 399 || !location) return LoopbackPreflight::unknown;
    const auto base = readAbsolute(hub);
    if (!base) return LoopbackPreflight::unknown;
    const auto target = resolve(*location, *base);
    if (!target) return LoopbackPreflight::unknown;
    // Adding "?" keeps the bare callback, and any longer path that starts with it, from matching.
    if (target->text.rfind(callback + "?", 0) == 0) return LoopbackPreflight::allowed;
    // Scheme and host are lower-cased by readAbsolute, while the path must equal "/login" exactly,
    // so "/login/" gives unknown.
    if (target->scheme == base->scheme && target->host == base->host && target->port == base->port &&
        target->path == "/login")
        return LoopbackPreflight::allowed;
    return LoopbackPreflight::unknown;
}

// Runs fixed tables through the listener's request verdict, the preflight verdict and the page
// escaping, without any network use. It returns one text per mismatch, or an empty list when all
// agree.
std::vector<std::string> NorvanePro::loopbackReturnSelftest() {
    std::vector<std::string> failures;
    using Request = NorvaneLoopbackReturn::Request;
    const std::string host = "127.0.0.1:50123";
    // Builds a request head; an empty host line leaves the Host header out.
    const auto head = [&](const std::string& requestLine, const std::string& hostLine = "Host: 127.0.0.1:50123") {
        std::string h = requestLine + "\r\n";
        if (!hostLine.empty()) h += hostLine + "\r\n";
        return h + "Accept: text/html";
    };
    struct Case {
        const char* description;
        std::string head;
        Request expected;
    };
    const Case cases[] = {
        {"the right state and a code", head("GET /norvane-auth?state=S1&code=c HTTP/1.1"), Request::code("c")},
        {"another sign-in's state", head("GET /norvane-auth?state=S2&code=c HTTP/1.1"), Request::wrongState()},
        {"a Host naming another port", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", "Host: 127.0.0.1:50124"),
         Request::other()},
        {"no Host line", head("GET /norvane-auth?state=S1&code=c HTTP/1.1", ""), Request::other()},
        {"a POST", head("POST /norvane-auth?state=S1&code=c HTTP/1.1"), Request::other()},
        {"a look-alike path", head("GET /norvane-authx?state=S1&code=c HTTP/1.1"), Request::other()},
        {"a hub error", head("GET /norvane-auth?state=S1&error=access_denied HTTP/1.1"), Request::hubError("access_denied")},
        {"neither code nor error", head("GET /norvane-auth?state=S1 HTTP/1.1"), Request::other()},
        {"a described error", head("GET /norvane-auth?state=S1&error=x&error_description=The+user+said+no HTTP/1.1"),
         Request::hubError("The user said no")},
        {"an empty description", head("GET /norvane-auth?state=S1&error=x&error_description= HTTP/1.1"), Request::other()},
        {"an HTTP/1.0 request", head("GET /norvane-auth?state=S1&code=c HTTP/1.0"), Request::code("c")},
        {"a lower-case method", head("get /norvane-auth?state=S1&code=c HTTP/1.1"), Request::other()},
    };
    // Every case is judged against state "S1" and the host with port 50123.
    for (const auto& c : cases)
        if (NorvaneLoopbackReturn::verdict(c.head, "S1", host) != c.expected)
            failures.push_back(std::string("the listener misread ") + c.description);

    const std::string hubAddress = "https://hub.norvane.invalid";
    const std::string callbackText = "http://127.0.0.1:50123/norvane-auth";
    struct Preflight {
        const char* description;
        int status;
        std::optional<std::string> location;
        LoopbackPreflight expected;
    };
    const Preflight preflights[] = {
        {"a redirect to the hub's sign-in page", 302, "/login?callbackURL=%2Fnative%2Fauthorize", LoopbackPreflight::allowed},
        {"a redirect straight back to the callback", 302, callbackText + "?code=c&state=S1", LoopbackPreflight::allowed},
        {"a redirect to another host", 302, "https://elsewhere.invalid/login", LoopbackPreflight::unknown},
        {"a redirect to another page of the hub", 302, "/account", LoopbackPreflight::unknown},
        {"a redirect without a Location", 302, std::nullopt, LoopbackPreflight::unknown},
        {"a refusal", 400, std::nullopt, LoopbackPreflight::refused},
        {"a page instead of a redirect", 200, std::nullopt, LoopbackPreflight::unknown},
        {"an outage", 503, std::nullopt, LoopbackPreflight::unknown},
        {"no answer", 0, std::nullopt, LoopbackPreflight::unknown},
    };
    for (const auto& p : preflights) {
        const auto got = loopbackPreflightVerdict(p.status, p.location, hubAddress, callbackText);
        if (got != p.expected)
            failures.push_back(std::string("the hub preflight read ") + p.description + " (" + std::to_string(p.status) +
                               ") as " + verdictName(got) + ", not " + verdictName(p.expected));
    }

    // The app name's markup must appear escaped and never raw.
    const auto page = NorvaneLoopbackReturn::page(NorvaneLoopbackReturn::Page::signedIn, "<b>x</b>");
    if (page.find("<b>") != std::string::npos || page.find("&lt;b&gt;x&lt;/b&gt;") == std::string::npos)
        failures.push_back("the page did not escape the app name");
    return failures;
}

// Starts a real listener, waits up to `timeout` for its address, sends one wrong-state and one
// right-state request, and checks what the owner receives. The listener lives five seconds longer
// than the waits.
std::vector<std::string> NorvanePro::loopbackLiveSelftest(double timeout) {
    struct Seen {
        std::mutex lock;
        std::condition_variable cv;
        // The outer optional records that start reported; the inner one holds the address or
        // nothing.
        std::optional<std::optional<std::string>> ready;
        std::vector<std::string> codes;
        // Counts calls of the owner's end-without-code callback, which must stay at zero.
        int answers = 0;
    };
    auto seen = std::make_shared<Seen>();
    auto listener = NorvaneLoopbackReturn::make(
        "LIVE-SELFTEST", "selftest", timeout + 5,
        [seen](const std::string& code, NorvaneLoopbackReturn::Reply reply) {
            {
                std::lock_guard<std::mutex> hold(seen->lock);
                seen->codes.push_back(code);
            }
            // The waiting thread is notified after the lock is released.
            seen->cv.notify_all();
            reply(true);
        },
        [seen](std::optional<std::string>, std::optional<std::string>) {
            std::lock_guard<std::mutex> hold(seen->lock);
            ++seen->answers;
        });
    listener->start([seen](std::optional<std::string> callbackURL) {
        {
            std::lock_guard<std::mutex> hold(seen->lock);
            seen->ready = std::move(callbackURL);
        }
        seen->cv.notify_all();
    });
    std::optional<std::string> callbackURL;
    {
        std::unique_lock<std::mutex> hold(seen->lock);
        // waitUntil also returns on timeout, so `ready` is checked again below. A start that
        // reports no address leaves callbackURL empty as well.
        platform::Clock::waitUntil(hold, seen->cv, platform::Clock::monotonic() + timeout,
                                   [&] { return seen->ready.has_value(); });
        if (seen->ready) callbackURL = *seen->ready;
    }
    if (!callbackURL) {
        listener->abandon();
        return {"the listener did not start on 127.0.0.1 in this process"};
    }
    std::vector<std::string> failures;
    // Ephemeral and without cookies, with redirects handed back, the same settings the preflight
    // uses.
    platform::HttpSession session({"norvane.loopback-selftest", true, false});
    const auto get = [&](const std::string& url) {
        platform::HttpRequest request;
        request.url = url;
        request.timeout = timeout;
        const auto result = session.sendAndWait(std::move(request));
        // No answer shows up as status 0 in the failure text.
        return result.answered() ? result.response.status : 0;
    };
    // A wrong state must get 400. The later check that the codes are exactly {"live-code"} also
    // proves that it handed nothing over.
    if (const int status = get(*callbackURL + "?state=SOMEONE-ELSE&code=x"); status != 400)
        failures.push_back("another sign-in's return was answered " + std::to_string(status) + ", not 400");
    if (const int status = get(*callbackURL + "?state=LIVE-SELFTEST&code=live-code"); status != 200)
        failures.push_back("the sign-in's own return was answered " + std::to_string(status) + ", not 200");
    {
        std::unique_lock<std::mutex> hold(seen->lock);
        // Waits for the handler, since the code is pushed from the listener's side rather than
        // from this thread.
        platform::Clock::waitUntil(hold, seen->cv, platform::Clock::monotonic() + timeout,
                                   [&] { return !seen->codes.empty(); });
        if (seen->codes != std::vector<std::string>{"live-code"})
            failures.push_back("the listener handed over " + std::to_string(seen->codes.size()) +
                               " codes, not the one it was sent");
        // A code that was handed over and replied to must not also end the listener through the
        // owner callback.
        if (seen->answers != 0) failures.push_back("the listener answered its owner besides handing over the code");
    }
    listener->abandon();
    return failures;
}

}  // namespace murmelo
