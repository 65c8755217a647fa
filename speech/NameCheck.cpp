/*
 * Decides whether the name check may run and keeps what that decision needs. It draws on the
 * signed-in token from a settable source, a JSON settings file with a monthly dollar cap, and a
 * cached offer record in the defaults tied to the token's fingerprint. ready() passes only when
 * every gate passes in turn. When the offer is absent, false or stale, ready() asks the gateway
 * again in the background through one shared HTTP session, with at most one question in flight.
 * prewarm() sends a health request whose answer is discarded.
 */
#include "speech/NameCheck.h"

#include "core/Prefs.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"
#include "speech/CloudSpeechConfig.h"

#include <mutex>

namespace murmelo {

namespace {
std::mutex& sourceLock() {
    // Allocated and never freed, so it still works while static objects are being destroyed.
    static auto* m = new std::mutex;
    return *m;
}
std::function<std::optional<std::string>()>& source() {
    static auto* s = new std::function<std::optional<std::string>()>;
    return *s;
}

// Guards only the flag of the question in flight; the question itself runs outside it.
std::mutex& offerLock() {
    static auto* m = new std::mutex;
    return *m;
}
bool& askingFlag() {
    static bool asking = false;
    return asking;
}

constexpr const char* kMe = "/v1/speech/me";
constexpr const char* kHealth = "/v1/health";

std::optional<std::string> gatewayURL(std::string_view path) {
    auto base = NameCheck::gateway();
    if (!base) return std::nullopt;
    return *base + std::string(path);
}
}  // namespace

std::optional<std::string> NameCheck::gateway() {
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::gateway);
}

std::optional<std::string> NameCheck::account() {
    // The source is copied under the lock and called outside it, so a source that itself calls
    // setAccountSource does not deadlock.
    std::function<std::optional<std::string>()> s;
    {
        std::lock_guard g(sourceLock());
        s = source();
    }
    if (!s) return std::nullopt;
    auto token = s();
    // An empty token is no sign-in: it must never go out as a blank header.
    if (token && token->empty()) return std::nullopt;
    return token;
}

void NameCheck::setAccountSource(std::function<std::optional<std::string>()> s) {
    std::lock_guard g(sourceLock());
    source() = std::move(s);
}

std::string NameCheck::fingerprint(std::string_view token) { return CloudSpeech::fingerprint(token); }

platform::HttpSession& NameCheck::session() {
    // Never destroyed: its worker may still be finishing when static objects go away.
    static auto* s = new platform::HttpSession(platform::HttpSessionConfig{"murmelo.namecheck", true, true});
    return *s;
}

// ---- settings ----

std::string NameCheck::configURL() { return platform::Paths::join(platform::Paths::murmeloDir(), "name-check.json"); }

NameCheck::Config NameCheck::config() {
    const auto text = platform::Files::read(configURL());
    if (!text) return {};
    const auto doc = platform::JsonText::parse(*text);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const auto cap = doc.find("monthlyCapUSD");
    const auto enabled = doc.find("enabled");
    // Both keys must be present with the right JSON kinds. A file missing one, or holding a number
    // as a string, gives the default Config.
    if (cap == doc.end() || !cap->is_number() || enabled == doc.end() || !enabled->is_boolean()) return {};
    return Config{cap->get<double>(), enabled->get<bool>()};
}

void NameCheck::save(const Config& c) {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    const nlohmann::json doc = {{"monthlyCapUSD", c.monthlyCapUSD}, {"enabled", c.enabled}};
    // Written with mode 0600, so only the owner can read or write it.
    platform::Files::atomicWrite(configURL(), doc.dump(), 0600);
}

// ---- the offer ----

NameCheck::OfferReading NameCheck::readOffer(const nlohmann::json& record, std::string_view who, double now) {
    OfferReading out;
    if (!record.is_object()) return out;
    const auto w = record.find("who");
    // A record left by another account reads as neither offered nor stale, so offered() returns
    // false.
    if (w == record.end() || !w->is_string() || w->get<std::string>() != who) return out;
    const auto at = record.find("at");
    if (at == record.end() || !at->is_number()) return out;
    // Strictly older than offerTTL: a record at t = 1000 read at 1000 + offerTTL is still fresh.
    out.stale = now - at->get<double>() > offerTTL;
    const auto answer = record.find("offered");
    out.offered = answer != record.end() && answer->is_boolean() && answer->get<bool>();
    return out;
}

std::optional<bool> NameCheck::offerAnswer(int status, std::string_view body) {
    // 401 and 403 are a definite no, which gets remembered. Other non-200 statuses give no answer,
    // so the stored record stays as it was.
    if (status == 401 || status == 403) return false;
    if (status != 200) return std::nullopt;
    const auto doc = platform::JsonText::parse(body);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    // An empty object or an "offered" of another kind is no offer.
    const auto answer = doc.find("offered");
    return answer != doc.end() && answer->is_boolean() && answer->get<bool>();
}

bool NameCheck::offered(const std::string& token, double now) {
    const auto record = platform::Defaults::standard().dictionary(offerKey);
    if (!record) return false;
    const auto reading = readOffer(*record, fingerprint(token), now);
    // A stale record's answer still counts this time, while the refresh runs in the background.
    if (reading.stale) refreshOffer();
    return reading.offered;
}

void NameCheck::remember(bool isOffered, const std::string& token) {
    const nlohmann::json record = {
        {"who", fingerprint(token)}, {"offered", isOffered}, {"at", platform::Clock::now()}};
    platform::Defaults::standard().set(offerKey, platform::DefaultsValue::dictionary(record));
}

bool NameCheck::asking() {
    std::lock_guard g(offerLock());
    return askingFlag();
}

void NameCheck::refreshOffer() {
    const auto token = account();
    if (!token) return;
    const auto url = gatewayURL(kMe);
    if (!url) return;
    {
        std::lock_guard g(offerLock());
        // A second caller returns at once while a question is in flight.
        if (askingFlag()) return;
        askingFlag() = true;
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.timeout = offerTimeout;
    request.headers = {{"x-product", product}, {"x-norvane-account", *token}};
    // The flag is cleared for every result, answered or not, so a failed request does not block
    // the next one.
    session().send(std::move(request), [token = *token](platform::HttpResult result) {
        if (result.answered())
            if (const auto answer = offerAnswer(result.response.status, result.response.body)) remember(*answer, token);
        std::lock_guard g(offerLock());
        askingFlag() = false;
    });
}

// ---- readiness ----

bool NameCheck::ready() {
    // Started on every call, even when the check turns out to be off.
    health().start();
    const Config settings = config();
    if (!settings.enabled) return false;
    if (Prefs::speechEngine() == SpeechEngine::onDevice) return false;
    const auto token = account();
    if (!token) return false;
    const double now = platform::Clock::now();
    if (!offered(*token, now)) {
        refreshOffer();
        return false;
    }
    const auto usage = Usage::read();
    if (!usage) return false;
    // Reaching the cap stops it: with a cap of 5 and usage of 5.00 the check is not ready. A usage
    // that cannot be read also stops it.
    if (usage->usd >= settings.monthlyCapUSD) return false;
    return health().good(now, fingerprint(*token));
}

void NameCheck::prewarm() {
    health().start();
    if (!ready()) return;
    const auto url = gatewayURL(kHealth);
    if (!url) return;
    platform::HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.timeout = prewarmTimeout;
    // The empty callback ignores whatever comes back.
    session().send(std::move(request), [](platform::HttpResult) {});
}

}  // namespace murmelo
