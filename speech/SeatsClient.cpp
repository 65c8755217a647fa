// The AI-plans client behind the seams: the stored access, request building, sending and classifying,
// and the account operations (who am I, proofreading open, link, warm-up).
#include "speech/Seats.h"

#include "platform/BackupExclusion.h"
#include "platform/Clock.h"
#include "platform/FileProtection.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "speech/Bridge.h"
#include "speech/MurmeloGroup.h"
#include "speech/WireTrace.h"

#include <cctype>

namespace murmelo {

namespace {

using platform::HttpRequest;
using platform::HttpResult;
using platform::HttpSession;
using platform::URLError;
using Kind = Seats::Failure::Kind;

constexpr double kReferenceDate = 978307200;  // 2001-01-01 00:00 UTC in seconds since 1970

// Heap-allocated once on first use and never destroyed. Both warm and secondsSinceWarm reach the
// process-wide warm memory through here, while the self-test passes a WarmTime of its own.
Seats::WarmTime& warmTime() {
    static auto* w = new Seats::WarmTime;
    return *w;
}
// The same pattern for the proofreading cache behind the one-argument proofreadOpen; the other
// overload takes any ProofCache.
Seats::ProofCache& proofCache() {
    static auto* c = new Seats::ProofCache;
    return *c;
}

// How a transfer ended without an HTTP answer: the time limit, or anything else.
Seats::Failure transportFailure(const platform::HttpError& error) {
    // Only a timeout counts as slow. Any other transport error, such as a lost connection or a
    // host that cannot be found, becomes offline.
    return {error.code == URLError::timedOut ? Kind::slow : Kind::offline};
}

// The sent request's outcome before its body is read: a failure, or the 200 answer's body.
std::variant<std::string, Seats::Failure> statusOf(const HttpResult& result) {
    if (result.error) return transportFailure(*result.error);
    // A result with neither a transport error nor a status is treated as a server fault with code
    // 0, never as a success.
    if (result.response.status == 0) return Seats::Failure{Kind::server, 0};
    // Only 200 counts as success. Every other status goes through Seats::failure, and the
    // self-test expects 201 to come back as server with code 201 and 504 as slow.
    if (result.response.status != 200) return Seats::failure(result.response.status);
    return result.response.body;
}

// The JSON object of an answer body, or nothing.
std::optional<nlohmann::json> objectOf(const std::string& body) {
    // A malformed body comes back discarded rather than throwing. Arrays and scalars are rejected
    // too, so callers only ever meet objects.
    auto json = platform::JsonText::parse(body);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// An optional key of a small record: absent (or null) is fine; any other type spoils the record.
template <class T>
bool optionalKey(const nlohmann::json& o, const char* key, std::optional<T>& out,
                 bool (nlohmann::json::*is)() const noexcept) {
    // Returns false only for a present, non-null value of the wrong type. When the key is absent,
    // out is left untouched, so callers start with an empty optional. The member pointer lets one
    // helper check strings and Booleans alike.
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!((*it).*is)()) return false;
    out = it->get<T>();
    return true;
}

// "ok" is required and a Boolean.
std::optional<bool> okOf(const nlohmann::json& o) {
    // A missing "ok" or a non-Boolean one such as "ok": 1 gives nullopt, and every caller treats
    // that like "ok": false.
    auto it = o.find("ok");
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Checks exactly these six ASCII bytes and does not depend on the locale, so bytes above 0x7F are
// never taken as space here.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The length of the white-space character starting at `i` (ASCII and the Unicode spaces and line
// separators), or 0 when it is not white space.
size_t spaceAt(const std::string& s, size_t i) {
    // Callers must keep i below s.size(). The bytes after i are read through `at`, which gives 0
    // past the end, so a sequence cut short at the end of the text returns 0.
    const auto c = static_cast<unsigned char>(s[i]);
    if (isSpace(c)) return 1;
    auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    if (c == 0xC2 && (at(i + 1) == 0x85 || at(i + 1) == 0xA0)) return 2;
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(i + 1) == 0x80) {
        const auto d = at(i + 2);
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
    }
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;  // U+3000
    return 0;
}

// Where the white space ending at `end` begins (a character at a time from the back).
size_t trailingSpaceStart(const std::string& s, size_t from, size_t end) {
    size_t cut = end;
    while (cut > from) {
        size_t start = cut - 1;
        while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The character counts only when spaceAt covers exactly the bytes up to cut. So a trailing
        // 3-byte separator starting at cut-3 passes, while any other character, or a stray
        // continuation byte, ends the scan.
        if (spaceAt(s, start) != cut - start) break;
        cut = start;
    }
    return cut;
}

}  // namespace

// The "account" key is written only when set, and decode reads a missing account as none, so both
// shapes of the file round-trip.
nlohmann::json SeatsAccess::json() const {
    nlohmann::json j{{"url", url}, {"token", token}, {"email", email}, {"at", at}};
    if (account) j["account"] = *account;
    return j;
}

// url, token, email and at are all required with exact types. A number of any kind for at is read
// as a double, while text such as "yesterday" rejects the whole record.
std::optional<SeatsAccess> SeatsAccess::decode(const nlohmann::json& o) {
    if (!o.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto url = text("url"), token = text("token"), email = text("email");
    auto at = o.find("at");
    if (!url || !token || !email || at == o.end() || !at->is_number()) return std::nullopt;
    SeatsAccess a{*url, *token, *email, at->get<double>(), std::nullopt};
    // A present but non-string account spoils the whole record instead of being dropped.
    if (!optionalKey(o, "account", a.account, &nlohmann::json::is_string)) return std::nullopt;
    return a;
}

// The first function loads the stored access from the group file. The second sends a polish with
// whatever access it is handed, on the shared session.
Seats::Backend Seats::clientBackend() {
    return Backend{[] { return readAccess(accessURL()); },
                   [](const Request& request, double timeout, const SeatsAccess& access) {
                       return polish(request, timeout, access, HttpSession::shared());
                   }};
}

std::string Seats::accessURL() { return MurmeloGroup::url("seats.json"); }

std::optional<std::string> Seats::defaultURL() {
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::seats);
}

// An address is usable unless HttpConfig refuses it. The self-test expects both a plain http
// address and "not an address" to be refused.
bool Seats::usable(const std::string& url) { return !platform::HttpConfig::refusal(url); }

std::optional<SeatsAccess> Seats::readAccess(const std::string& path) {
    auto access = Bridge::read<SeatsAccess>(path, SeatsAccess::decode);
    // A file that decodes but holds an empty token still counts as no access.
    if (!access || access->token.empty() || !usable(access->url)) return std::nullopt;
    return access;
}

void Seats::save(const std::optional<SeatsAccess>& access) { save(access, accessURL()); }

void Seats::save(const std::optional<SeatsAccess>& access, const std::string& path) {
    // nullopt signs out by deleting the file.
    if (!access) {
        platform::Files::remove(path);
        return;
    }
    // The token stays in this owner-only file; the file is replaced whole.
    Bridge::write(access->json(), path);
    // Applied after each write, so the newly written file carries the protection class and stays
    // out of backups.
    platform::FileProtection::set(path, platform::FileProtection::Class::completeUntilFirstUserAuthentication);
    platform::BackupExclusion::set(path, true);
}

std::optional<HttpRequest> Seats::request(const std::string& path, const SeatsAccess& access, double timeout) {
    // An unusable address yields no request, which the callers turn into signedOut or false, so
    // nothing is sent.
    if (!usable(access.url)) return std::nullopt;
    std::string base = access.url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    HttpRequest r;
    r.url = base + "/" + path;
    r.timeout = timeout;
    // Every request starts out carrying the bearer token; warm strips these headers again.
    r.headers = {{"Authorization", "Bearer " + access.token}, {"Content-Type", "application/json"}};
    return r;
}

Seats::Result Seats::polish(const Request& request, double timeout, const std::optional<SeatsAccess>& given,
                            HttpSession& session, WireTrace* trace) {
    // An access passed in wins; otherwise the stored one from Seats::access() is used, and having
    // neither means signedOut.
    const auto access = given ? given : Seats::access();
    if (!access) return {std::nullopt, {Kind::signedOut}};
    auto r = Seats::request("v1/polish", *access, timeout);
    if (!r) return {std::nullopt, {Kind::signedOut}};
    r->method = "POST";
    try {
        // labeled fills in the client label when none is set; the self-test expects "mac" by
        // default and "bench" to be kept. dump throws on invalid UTF-8.
        r->body = labeled(request).json().dump();
    } catch (const nlohmann::json::exception&) {
        r->body.clear();  // text that is not UTF-8: the request goes without a body
    }
    return answer(std::move(*r), session, trace);
}

Seats::Result Seats::answer(HttpRequest request, HttpSession& session, WireTrace* trace) {
    if (trace) {
        // Timing metrics reach the trace only when one is given. The sent time is on the reference
        // scale from referenceNow.
        request.metrics = [trace](const platform::HttpTaskMetrics& m) { trace->didFinishCollecting(m); };
        trace->setSentAt(referenceNow());
    }
    const HttpResult result = session.sendAndWait(std::move(request));
    auto status = statusOf(result);
    if (auto* f = std::get_if<Failure>(&status)) return {std::nullopt, *f};
    auto object = objectOf(std::get<std::string>(status));
    auto decoded = object ? Answer::decode(*object) : std::nullopt;
    // A 200 whose body does not decode as an Answer, or whose text is all white space, is refused.
    // For example, "  \n" splits into an empty core.
    if (!decoded || split(decoded->text).core.empty()) return {std::nullopt, {Kind::refused}};
    return {std::move(decoded), {}};
}

std::variant<std::string, Seats::Failure> Seats::whoami(const SeatsAccess& access, HttpSession& session) {
    auto r = request("v1/whoami", access, whoamiTimeout);
    if (!r) return Failure{Kind::signedOut};
    auto status = statusOf(session.sendAndWait(std::move(*r)));
    if (auto* f = std::get_if<Failure>(&status)) return *f;
    auto object = objectOf(std::get<std::string>(status));
    std::optional<std::string> email;
    const auto ok = object ? okOf(*object) : std::nullopt;
    // Anything but "ok": true, or an email that is present and not a string, is reported as server
    // with code 200. A missing email gives the empty string.
    if (!ok || !*ok || !optionalKey(*object, "email", email, &nlohmann::json::is_string)) return Failure{Kind::server, 200};
    return email.value_or("");
}

bool Seats::proofreadOpen(HttpSession& session) {
    return proofreadOpen(proofCache(), access(), session, referenceNow());
}

bool Seats::proofreadOpen(ProofCache& memory, const std::optional<SeatsAccess>& access, HttpSession& session, double now) {
    if (!access) return false;
    {
        std::lock_guard hold(memory.lock);
        // Served from memory while the token matches and the entry has not expired. The lock is
        // released during the request, so two callers may both ask the server.
        if (memory.token == access->token && memory.until > now) return memory.open;
    }
    auto r = request("v1/whoami", *access, proofreadTimeout);
    if (!r) return false;
    bool open = false;
    // A failed or malformed answer is kept for proofreadFailed seconds and a good one for
    // proofreadAnswered. The self-test expects a failure to expire after 60 s.
    double validFor = proofreadFailed;
    auto status = statusOf(session.sendAndWait(std::move(*r)));
    if (auto* body = std::get_if<std::string>(&status)) {
        auto object = objectOf(*body);
        std::optional<bool> proofread;
        const auto ok = object ? okOf(*object) : std::nullopt;
        if (ok && *ok && optionalKey(*object, "proofread", proofread, &nlohmann::json::is_boolean)) {
            // "ok": true without "proofread" means closed.
            open = proofread.value_or(false);
            validFor = proofreadAnswered;
        }
    }
    // The outcome overwrites the entry whatever it held, including one written by another caller
    // for a different token meanwhile.
    std::lock_guard hold(memory.lock);
    memory.token = access->token;
    memory.open = open;
    memory.until = now + validFor;
    return open;
}

std::variant<SeatsAccess, Seats::Failure> Seats::link(const std::string& url, const std::string& accountToken,
                                                      HttpSession& session) {
    // at is stamped on the platform clock itself, not on the reference scale that warm and
    // proofreading use.
    const double now = platform::Clock::now();
    // The account token goes out as the bearer for this one call.
    const SeatsAccess provisional{url, accountToken, "", now, std::nullopt};
    auto r = request("v1/link", provisional, linkTimeout);
    if (!r) return Failure{Kind::signedOut};
    r->method = "POST";
    r->body = "{}";
    auto status = statusOf(session.sendAndWait(std::move(*r)));
    if (auto* f = std::get_if<Failure>(&status)) return *f;
    auto object = objectOf(std::get<std::string>(status));
    std::optional<std::string> token, email;
    const auto ok = object ? okOf(*object) : std::nullopt;
    // The returned token must be present and begin with tokenPrefix. The self-test expects
    // "zz_new" to fail as server 200 and "st_new" to pass.
    if (!ok || !*ok || !optionalKey(*object, "token", token, &nlohmann::json::is_string) ||
        !optionalKey(*object, "email", email, &nlohmann::json::is_string) || !token ||
        token->rfind(tokenPrefix, 0) != 0)
        return Failure{Kind::server, 200};
    // The new access keeps the address the caller gave, not one from the answer, and has no
    // account.
    return SeatsAccess{url, *token, email.value_or(""), now, std::nullopt};
}

bool Seats::warm(const std::optional<SeatsAccess>& access, HttpSession& session, double now) {
    return warm(warmTime(), access, session, now);
}

bool Seats::warm(WarmTime& memory, const std::optional<SeatsAccess>& access, HttpSession& session, double now) {
    if (!access) return false;
    // Built before the lock is taken, so an unusable address returns false without touching the
    // memory.
    auto r = request("health", *access, warmTimeout);
    if (!r) return false;
    {
        std::lock_guard hold(memory.lock);
        if (!shouldWarm(memory.at, now)) return false;
        memory.at = now;  // before sending: a warm-up that fails counts too
    }
    r->headers.clear();  // the health check carries no token
    // The result is dropped, and warm returns true once the send has started, whatever the server
    // answers.
    session.send(std::move(*r), [](HttpResult) {});
    return true;
}

// last == 0 means never warmed. For example, with a last warm-up at 500 and one per 15 s, 510 is
// refused and 525 allowed.
bool Seats::shouldWarm(double last, double now) { return last == 0 || now - last >= warmEvery; }

double Seats::secondsSinceWarm() { return secondsSinceWarm(referenceNow()); }

double Seats::secondsSinceWarm(double now) {
    auto& memory = warmTime();
    std::lock_guard hold(memory.lock);
    // -1 marks that no warm-up has been recorded yet.
    return memory.at == 0 ? -1 : now - memory.at;
}

double Seats::referenceNow() { return platform::Clock::now() - kReferenceDate; }

// Whole white-space characters are taken from the front first, and the trailing scan stops at
// lead. So an all-space text goes entirely into lead, leaving core and trail empty. For example, "
// Hello there. \n" gives "  ", "Hello there." and " \n".
Seats::Split Seats::split(const std::string& text) {
    size_t lead = 0;
    while (lead < text.size()) {
        const size_t n = spaceAt(text, lead);
        if (n == 0) break;
        lead += n;
    }
    const size_t trail = trailingSpaceStart(text, lead, text.size());
    return {text.substr(0, lead), text.substr(lead, trail - lead), text.substr(trail)};
}

}  // namespace murmelo
