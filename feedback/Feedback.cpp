/*
 * Builds feedback reports and delivers them to the feedback service's "/report" endpoint, keeping
 * a copy in the outbox until a post succeeds. A process-wide record behind one mutex caches the
 * product name, version and build, which are read lazily from the bundle, plus an overriding
 * contact address and HTTP session; reset clears it. sendOutcome turns the inputs into a JSON body
 * through reportPayload and diagnosticBundle, saves that body, and hands it to postOutcome, which
 * maps the HTTP reply onto sent, refused or failed. flushOutbox later resends saved bodies through
 * the same postOutcome.
 */
#include "feedback/Feedback.h"

#include "core/IsoJson.h"
#include "feedback/FeedbackOutbox.h"
#include "feedback/IdeaNudge.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "platform/KeyValueStore.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/SystemLoad.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace murmelo {

namespace {

// Lazily worked-out values and overrides, each empty until first read or set; every access in this
// file holds lock.
struct Worked {
    std::mutex lock;
    std::optional<std::string> productName, version, build, contact;
    platform::HttpSession* session = nullptr;
};
Worked& worked() {
    // Allocated once and never freed, so calls made while statics are being destroyed still find a
    // live record.
    static auto* w = new Worked;
    return *w;
}

// Returns the value of the first key that is present and non-empty, in the order given (display
// name before name), otherwise the fallback.
std::string fromBundle(std::initializer_list<const char*> keys, const std::string& otherwise) {
    for (const char* key : keys)
        if (auto value = platform::Bundle::info(key); value && !value->empty()) return *value;
    return otherwise;
}

// The text without white space and line ends at either end (every Unicode white-space character).
std::string trimmed(std::string_view text) {
    // Advances i past one code point only when it decodes and is white space; an invalid sequence
    // gives c < 0 and leaves i unmoved, so it counts as content.
    auto isSpaceAt = [&](size_t& i) {
        int32_t at = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
        i = static_cast<size_t>(at);
        return true;
    };
    size_t begin = 0;
    // Skips the leading run; for "  hi \n" begin ends at 2.
    while (begin < text.size() && isSpaceAt(begin)) {
    }
    size_t end = begin;
    size_t lastEnd = begin;
    // Walks the rest and moves lastEnd only past non-space code points, so trailing white space
    // falls outside; for "  hi \n" lastEnd stops at 4 and the result is "hi".
    while (end < text.size()) {
        size_t next = end;
        if (isSpaceAt(next)) {
            end = next;
            continue;
        }
        int32_t at = static_cast<int32_t>(end);
        UChar32 c;
        // Steps over the non-space code point, invalid bytes included, so the loop always
        // progresses.
        U8_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
        end = static_cast<size_t>(at);
        lastEnd = end;
    }
    return std::string(text.substr(begin, lastEnd - begin));
}

// The first `limit` characters as the person sees them (grapheme clusters).
std::string firstCharacters(const std::string& text, size_t limit) {
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is returned whole rather than cut blindly.
    if (U_FAILURE(status)) return text;
    it->setText(units);
    int32_t cut = it->first();
    for (size_t n = 0; n < limit; ++n) {
        const int32_t next = it->next();
        // With fewer than limit clusters, the original UTF-8 comes back unchanged, without a round
        // trip.
        if (next == icu::BreakIterator::DONE) return text;
        cut = next;
    }
    std::string out;
    // cut is a UTF-16 offset on a cluster boundary, so no cluster or surrogate pair is split.
    units.tempSubString(0, cut).toUTF8String(out);
    return out;
}

// A value JSON can carry: no NaN or infinity anywhere, text that is UTF-8.
bool validJSON(const nlohmann::json& value) {
    if (value.is_discarded()) return false;
    // NaN or infinity would serialize as null, so such values are rejected.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    // Recurses into array elements and object values; one invalid member rejects the whole value.
    if (value.is_structured())
        for (const auto& item : value)
            if (!validJSON(item)) return false;
    // dump throws on strings that aren't valid UTF-8, which is how the text is checked.
    try {
        (void)value.dump();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

// A text member of an answer object, trimmed; empty when absent or not text.
std::string textOf(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return "";
    return trimmed(it->get<std::string>());
}

bool plausibleToResolve(const std::string& a) {
    return a.find('@') != std::string::npos && a.find('.') != std::string::npos && a.front() != '@' &&
           a.find(' ') == std::string::npos;
}

}  // namespace

std::optional<std::string> Feedback::SendOutcome::code() const {
    // A failed outcome carries empty text, so only the matching kind exposes its text.
    if (kind_ != Kind::sent) return std::nullopt;
    return text_;
}

std::optional<std::string> Feedback::SendOutcome::refusal() const {
    if (kind_ != Kind::refused) return std::nullopt;
    return text_;
}

std::string Feedback::productName() {
    auto& w = worked();
    std::lock_guard hold(w.lock);
    // The first read caches the result, so later bundle changes go unseen until reset or a set
    // call.
    if (!w.productName) w.productName = fromBundle({"CFBundleDisplayName", "CFBundleName"}, "this app");
    return *w.productName;
}
void Feedback::setProductName(std::string name) {
    std::lock_guard hold(worked().lock);
    worked().productName = std::move(name);
}
std::string Feedback::version() {
    auto& w = worked();
    std::lock_guard hold(w.lock);
    if (!w.version) w.version = fromBundle({"CFBundleShortVersionString"}, "");
    return *w.version;
}
void Feedback::setVersion(std::string version) {
    std::lock_guard hold(worked().lock);
    worked().version = std::move(version);
}
std::string Feedback::build() {
    auto& w = worked();
    std::lock_guard hold(w.lock);
    if (!w.build) w.build = fromBundle({"CFBundleVersion"}, "");
    return *w.build;
}
void Feedback::setBuild(std::string build) {
    std::lock_guard hold(worked().lock);
    worked().build = std::move(build);
}
platform::HttpSession& Feedback::session() {
    std::lock_guard hold(worked().lock);
    // The reference outlives the lock; a session given to setSession is not owned and has to stay
    // alive while it is in use.
    return worked().session ? *worked().session : platform::HttpSession::shared();
}
void Feedback::setSession(platform::HttpSession* session) {
    std::lock_guard hold(worked().lock);
    worked().session = session;
}

const std::vector<std::string>& Feedback::contactEmailDefaultsKeys() {
    static const std::vector<std::string> keys = {"norvane.account.email", "norvaneAccountEmail", "account.email",
                                                  "signedInEmail"};
    return keys;
}

std::string Feedback::channel(const std::optional<std::string>& receiptLocation) {
    // No location counts as "unknown"; a path ending in "receipt" gives "appstore".
    if (!receiptLocation) return "unknown";
    const std::string name = platform::Paths::lastComponent(*receiptLocation);
    if (name == "sandboxReceipt") return "testflight";
    if (name == "receipt") return "appstore";
    return "unknown";
}

nlohmann::json Feedback::diagnosticBundle(const std::optional<std::string>& screenshotError) {
    nlohmann::json b = nlohmann::json::object();
    // Version and build join as "2.1 (345)"; an empty build still gives "2.1 ()".
    b["app_version"] = version() + " (" + build() + ")";
    b["ts"] = IsoJson::formatDate(platform::Clock::now());
    if (screenshotError) b["screenshot_upload"] = "failed: " + *screenshotError;
    b["os"] = platform::System::osVersionString();
    b["thermal"] = static_cast<int>(platform::System::thermalState());
    // This system keeps no App Store receipt.
    b["channel"] = channel(std::nullopt);
    // The attachment hook may return nothing, and then no key is added.
    if (diagnosticsAttachment)
        if (auto text = diagnosticsAttachment()) b["diagnostics"] = *text;
    // Extras come after the built-in keys, so they never replace one, and values JSON can't carry
    // are dropped.
    if (bundleExtras)
        for (const auto& [key, value] : bundleExtras()) {
            if (b.contains(key) || !validJSON(value)) continue;
            b[key] = value;
        }
    // The composer's code is used only when no extra already supplied "diag_code".
    if (!b.contains("diag_code") && composerDiagCode && !composerDiagCode->empty()) {
        b["diag_code"] = *composerDiagCode;
        b["diag_reason"] = "user-report";
    }
    return b;
}

nlohmann::json Feedback::reportPayload(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                       const std::string& screenshotURL,
                                       const std::optional<std::string>& screenshotError) {
    // Each call draws a fresh bundle and a fresh "client_report_id", so one report is built once
    // and its body is reused for retries.
    return {{"app_key", appKey},
            {"version", version()},
            {"platform", "macos"},
            {"product", productName()},
            {"intent", intent.rawValue()},
            {"message", message},
            {"contact", contact},
            {"screenshot_url", screenshotURL},
            {"bundle", diagnosticBundle(screenshotError)},
            {"client_report_id", platform::Crypto::uuidString()}};
}

Feedback::SendOutcome Feedback::sendOutcome(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                            const std::string& screenshotURL,
                                            const std::optional<std::string>& screenshotError) {
    // Without both keys, nothing is saved or sent.
    if (appKey.empty() || ingestKey.empty()) return SendOutcome::failed();
    std::string body;
    try {
        // dump throws on invalid UTF-8 in the message or contact; that becomes a failure rather
        // than an exception.
        body = reportPayload(intent, message, contact, screenshotURL, screenshotError).dump();
    } catch (const nlohmann::json::exception&) {
        return SendOutcome::failed();
    }
    // The body is saved before posting, so a failed or refused post leaves it for flushOutbox,
    // which resends the same client_report_id.
    const auto entry = FeedbackOutbox::save(body);
    const auto outcome = postOutcome(body, currentAccountToken());
    if (outcome.kind() == SendOutcome::Kind::sent) {
        FeedbackOutbox::remove(entry);
        IdeaNudge::recordSubmission(platform::Clock::now());
    }
    return outcome;
}

std::optional<std::string> Feedback::send(FeedbackIntent intent, const std::string& message, const std::string& contact,
                                          const std::string& screenshotURL,
                                          const std::optional<std::string>& screenshotError) {
    // Returns the code on success and nothing for refused and failed alike.
    return sendOutcome(intent, message, contact, screenshotURL, screenshotError).code();
}

Feedback::SendOutcome Feedback::postOutcome(const std::string& body, const std::optional<std::string>& token) {
    const auto url = platform::HttpConfig::url(platform::HttpConfig::Service::feedback, "/report");
    // With no configured address for the service, the call fails before any request is made.
    if (!url) return SendOutcome::failed();
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = 60;
    request.headers = {{"Content-Type", "application/json"}, {"x-fb-key", ingestKey}};
    // A blank token adds no Authorization header.
    if (token && !token->empty()) request.headers.push_back({"Authorization", "Bearer " + *token});
    request.body = body;
    const auto result = session().sendAndWait(std::move(request));
    if (result.error) return SendOutcome::failed();
    const int status = result.response.status;
    auto object = platform::JsonText::parse(result.response.body);
    // A body that isn't a JSON object becomes an empty one, so every lookup below simply misses.
    if (!object.is_object()) object = nlohmann::json::object();
    // A 403 counts as a refusal only with a non-empty "refusal" string and some reply text
    // ("message", else "error"); otherwise it is an ordinary failure.
    if (status == 403) {
        auto refusal = object.find("refusal");
        if (refusal == object.end() || !refusal->is_string() || refusal->get<std::string>().empty())
            return SendOutcome::failed();
        std::string reply = textOf(object, "message");
        if (reply.empty()) reply = textOf(object, "error");
        if (reply.empty()) return SendOutcome::failed();
        // The reply is cut to maxReplyCharacters (300) grapheme clusters before the composer shows
        // it.
        return SendOutcome::refused(firstCharacters(reply, maxReplyCharacters));
    }
    // A 2xx needs a string "code" to count as sent; a success without one is a failure.
    if (status >= 200 && status <= 299) {
        auto code = object.find("code");
        if (code != object.end() && code->is_string()) return SendOutcome::sent(code->get<std::string>());
    }
    return SendOutcome::failed();
}

std::optional<std::string> Feedback::post(const std::string& body, const std::optional<std::string>& token) {
    return postOutcome(body, token).code();
}

std::optional<std::string> Feedback::currentAccountToken() {
    // An unset hook, a hook returning nothing and a token of only white space all mean no token.
    if (!accountToken) return std::nullopt;
    const auto token = accountToken();
    if (!token) return std::nullopt;
    std::string t = trimmed(*token);
    if (t.empty()) return std::nullopt;
    return t;
}

int Feedback::flushOutbox() {
    if (appKey.empty() || ingestKey.empty()) return 0;
    int sent = 0;
    // Entries whose post fails again stay for the next flush; only sent ones are removed and
    // counted.
    for (const auto& entry : FeedbackOutbox::pending(platform::Clock::now())) {
        const auto bytes = platform::Files::read(entry);
        if (!bytes) {
            platform::Files::remove(entry);  // it could never be sent
            continue;
        }
        // Resends go out without the account token.
        if (postOutcome(*bytes, std::nullopt).kind() == SendOutcome::Kind::sent) {
            platform::Files::remove(entry);
            ++sent;
        }
    }
    return sent;
}

std::string Feedback::contactEmail() {
    {
        std::lock_guard hold(worked().lock);
        // An explicit address wins; the lock is released before resolving, and the resolved
        // address is not cached.
        if (worked().contact && !worked().contact->empty()) return *worked().contact;
    }
    return resolveContactEmail(platform::Defaults::standard());
}

void Feedback::setContactEmail(std::string address) {
    std::lock_guard hold(worked().lock);
    worked().contact = std::move(address);
}

std::string Feedback::resolveContactEmail(const platform::Defaults& store, const std::optional<std::vector<std::string>>& keys) {
    // The synced key-value store comes first, then the defaults; a blank or implausible entry is
    // skipped.
    if (auto synced = platform::KeyValueStore::string(rememberedContactKey)) {
        const std::string address = trimmed(*synced);
        if (!address.empty() && plausibleToResolve(address)) return address;
    }
    std::vector<std::string> walk;
    // Explicit keys replace the default walk entirely, the remembered key included.
    if (keys) {
        walk = *keys;
    } else {
        walk.push_back(rememberedContactKey);
        for (const auto& k : contactEmailDefaultsKeys()) walk.push_back(k);
    }
    for (const auto& key : walk) {
        auto value = store.string(key);
        if (!value) continue;
        const std::string address = trimmed(*value);
        if (!address.empty() && plausibleToResolve(address)) return address;
    }
    // Returns empty when no source holds a plausible address.
    return "";
}

void Feedback::rememberContact(const std::string& typed) {
    const std::string address = trimmed(typed);
    // Requires '@', '.' and no space; a leading '@' is not tested here, so such an address is
    // stored but resolveContactEmail skips it.
    if (address.find('@') == std::string::npos || address.find('.') == std::string::npos ||
        address.find(' ') != std::string::npos)
        return;
    // Written to the defaults and the synced store, then cached in memory so contactEmail returns
    // it at once.
    platform::Defaults::standard().setString(rememberedContactKey, address);
    platform::KeyValueStore::setString(rememberedContactKey, address);
    platform::KeyValueStore::synchronize();
    setContactEmail(address);
}

Feedback::Color Feedback::accentInk(const std::optional<Color>& accent) {
    const Color white{1, 1, 1, 1};
    if (!accent) return white;
    // For the default accent 0.784/0.659/0.447 the weighted luminance is about 0.670, above 0.55,
    // so it gets dark ink.
    const double luminance = 0.2126 * accent->red + 0.7152 * accent->green + 0.0722 * accent->blue;
    return luminance > 0.55 ? Color{0.1, 0.1, 0.12, 1} : white;
}

void Feedback::log(const std::string& line) {
    // Lines are dropped when no handler is set.
    if (logHandler) logHandler(line);
}

void Feedback::reset() {
    appKey.clear();
    ingestKey.clear();
    tracksSuccess = false;
    // Uses the same values as the header's declarations, so a reset hub matches a fresh process.
    accentColor = Color{0.784, 0.659, 0.447, 1};
    suppressPrompts.reset();
    snapshotAttachedByDefault = true;
    snapshotOfferedWhenOff = false;
    snapshotProvider = nullptr;
    logHandler = nullptr;
    screenshotOffersPaused = nullptr;
    diagnosticsUploader = nullptr;
    diagnosticsAttachment = nullptr;
    bundleExtras = nullptr;
    composerDiagCode.reset();
    accountToken = nullptr;
    accountTokenRefused = nullptr;
    screenshotMaxLongEdge = 1600;
    screenshotMaxBytes = 1500000;
    recordsEnabled = true;
    recordCounts = nullptr;
    // The cleared values are worked out from the bundle again at their next read.
    auto& w = worked();
    std::lock_guard hold(w.lock);
    w.productName.reset();
    w.version.reset();
    w.build.reset();
    w.contact.reset();
    w.session = nullptr;
}

}  // namespace murmelo
