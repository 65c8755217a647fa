/*
 * Keeps one installation's failure entries and journey stamps and turns caller events into changes
 * of that state. The store path and debounce are settings guarded by a mutex; everything else
 * lives in a process-wide Records object that only the serial records queue touches. record, step
 * and start check names on the calling thread, then post to the queue, where load returns the
 * cached state (read from the file on first use), the change is merged, save writes the whole
 * state back, and scheduleLocked arms at most one delayed upload. A file that fails any type check
 * in fromJSON is dropped as a whole, and loading starts from an empty state.
 */
#include "feedback/FailureRecords.h"

#include "core/IsoJson.h"
#include "feedback/Feedback.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/DomainError.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace murmelo {

namespace {

// What only the records queue touches, and the settings made at first use.
struct Records {
    std::mutex settings;  // storeURL and debounce, which tests may set from any thread
    bool storeMade = false;
    bool storeSet = false;  // by setStoreURL, not found from the home folder
    std::optional<std::string> store;
    // Seconds from a change to its upload; tests may shorten it through setDebounce.
    double debounce = 45;
    // Records queue only.
    std::optional<FailureRecords::State> cached;
    // True while a delayed upload is armed, so bursts of changes arm only one; cleared on the
    // queue just before the upload task starts.
    bool scheduled = false;
    bool uploading = false;
    std::optional<std::string> sessionBundle;
    bool sessionBundleTried = false;
};
Records& records() {
    // Allocated once and never freed, so the state stays usable by queue work running during exit.
    static auto* r = new Records;
    return *r;
}

// The only bytes a failure code may keep; any byte of a multi-byte UTF-8 character is outside this
// set and gets dropped.
bool allowedInCode(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '/' || c == '-';
}

// Any Unicode white-space or line-break character anywhere in the text.
bool hasSpace(std::string_view text) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        // An ill-formed UTF-8 sequence yields a negative value; it is skipped rather than counted
        // as space.
        if (c < 0) continue;
        // NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR are also tested by value.
        if (u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    }
    return false;
}

template <class T>
std::optional<T> member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return std::nullopt;
    } else {
        if (!it->is_number_integer()) return std::nullopt;
    }
    return it->get<T>();
}

std::optional<FailureRecords::Entry> entryFrom(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto ts = member<std::string>(json, "ts"), event = member<std::string>(json, "event"),
         feature = member<std::string>(json, "feature"), code = member<std::string>(json, "code");
    auto count = member<int64_t>(json, "count");
    if (!ts || !event || !feature || !code || !count) return std::nullopt;
    FailureRecords::Entry e{*ts, *event, *feature, std::nullopt, *count, *code};
    // A present account_kind may be a string or null (null reads as absent); any other type
    // rejects the whole entry.
    if (json.contains("account_kind")) {
        auto kind = member<std::string>(json, "account_kind");
        if (!kind && !json["account_kind"].is_null()) return std::nullopt;
        e.account_kind = kind;
    }
    return e;
}

std::optional<FailureRecords::Stamp> stampFrom(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto ts = member<std::string>(json, "ts");
    if (!ts) return std::nullopt;
    FailureRecords::Stamp s{*ts, std::nullopt};
    // Same rule as account_kind: null means no feature, another non-string type rejects the stamp.
    if (json.contains("feature")) {
        auto feature = member<std::string>(json, "feature");
        if (!feature && !json["feature"].is_null()) return std::nullopt;
        s.feature = feature;
    }
    return s;
}

}  // namespace

namespace recordsflight {
// These return references into queue-owned state, so callers must already be running on the
// records queue.
bool& uploading() { return records().uploading; }
std::optional<std::string>& sessionBundle() { return records().sessionBundle; }
bool& sessionBundleTried() { return records().sessionBundleTried; }
}  // namespace recordsflight

bool FailureRecords::Entry::sameKind(const Entry& other) const {
    return event == other.event && feature == other.feature && account_kind == other.account_kind && code == other.code;
}

nlohmann::json FailureRecords::State::toJSON() const {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : pending) {
        nlohmann::json j = {{"ts", e.ts}, {"event", e.event}, {"feature", e.feature}, {"count", e.count}, {"code", e.code}};
        if (e.account_kind) j["account_kind"] = *e.account_kind;
        entries.push_back(std::move(j));
    }
    nlohmann::json steps = nlohmann::json::object();
    for (const auto& [name, stamp] : journey) {
        nlohmann::json j = {{"ts", stamp.ts}};
        if (stamp.feature) j["feature"] = *stamp.feature;
        steps[name] = std::move(j);
    }
    nlohmann::json out = {{"pending", entries}, {"journey", steps}, {"journeySent", journeySent},
                          {"sentDay", sentDay}, {"sentToday", sentToday}};
    if (uploadID) out["uploadID"] = *uploadID;
    return out;
}

std::optional<FailureRecords::State> FailureRecords::State::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto pending = json.find("pending"), journey = json.find("journey"), sent = json.find("journeySent");
    if (pending == json.end() || !pending->is_array() || journey == json.end() || !journey->is_object() ||
        sent == json.end() || !sent->is_array())
        return std::nullopt;
    auto day = member<std::string>(json, "sentDay");
    auto today = member<int64_t>(json, "sentToday");
    if (!day || !today) return std::nullopt;
    State s;
    s.sentDay = *day;
    s.sentToday = *today;
    // One malformed entry, stamp or sent name rejects the whole state, not just that item.
    for (const auto& item : *pending) {
        auto e = entryFrom(item);
        if (!e) return std::nullopt;
        s.pending.push_back(std::move(*e));
    }
    for (const auto& [name, item] : journey->items()) {
        auto stamp = stampFrom(item);
        if (!stamp) return std::nullopt;
        s.journey[name] = std::move(*stamp);
    }
    for (const auto& item : *sent) {
        if (!item.is_string()) return std::nullopt;
        s.journeySent.push_back(item.get<std::string>());
    }
    if (json.contains("uploadID")) {
        auto id = member<std::string>(json, "uploadID");
        if (!id && !json["uploadID"].is_null()) return std::nullopt;
        s.uploadID = id;
    }
    return s;
}

// Takes the lock so two threads racing here cannot both see done_ false.
bool FailureRecords::Once::claim() {
    std::lock_guard hold(lock_);
    if (done_) return false;
    done_ = true;
    return true;
}

// ---- settings ----

platform::SerialQueue& FailureRecords::queue() {
    // Never freed, like the records state, so work queued during exit still has its queue.
    static auto* q = new platform::SerialQueue("com.norvane.feedbackhub.records");
    return *q;
}

std::optional<std::string> FailureRecords::storeURL() {
    auto& r = records();
    std::lock_guard hold(r.settings);
    // The path is worked out once; an empty Application Support path leaves store empty, so the
    // records stay in memory only. With bundle id "com.x" the file is
    // <support>/com.x/FeedbackHub/records.json, falling back to the app key, then to "app".
    if (!r.storeMade) {
        r.storeMade = true;
        const std::string support = platform::Paths::applicationSupport();
        if (!support.empty()) {
            std::string folder = platform::Bundle::bundleIdentifier();
            if (folder.empty()) folder = Feedback::appKey;
            if (folder.empty()) folder = "app";
            r.store = platform::Paths::join(platform::Paths::join(platform::Paths::join(support, folder), "FeedbackHub"),
                                            "records.json");
        }
    }
    return r.store;
}

void FailureRecords::setStoreURL(std::optional<std::string> path) {
    auto& r = records();
    std::lock_guard hold(r.settings);
    // Marking the path as made stops storeURL from recomputing it; passing nothing keeps the
    // records in memory only.
    r.storeMade = true;
    r.storeSet = true;
    r.store = std::move(path);
}

double FailureRecords::debounce() {
    std::lock_guard hold(records().settings);
    return records().debounce;
}

void FailureRecords::setDebounce(double seconds) {
    std::lock_guard hold(records().settings);
    records().debounce = seconds;
}

std::optional<std::string> FailureRecords::hubEndpoint() {
    return platform::HttpConfig::url(platform::HttpConfig::Service::hub, "/api/app/struggle");
}

std::optional<std::string> FailureRecords::diagnosticsEndpoint() {
    return platform::HttpConfig::url(platform::HttpConfig::Service::feedback, "/diagnostics");
}

std::optional<std::string> FailureRecords::sessionBundle() {
    std::optional<std::string> out;
    // Runs on the queue so the read is ordered after any pending upload work that sets the bundle.
    queue().sync([&] { out = records().sessionBundle; });
    return out;
}

bool FailureRecords::sessionBundleTried() {
    bool out = false;
    queue().sync([&] { out = records().sessionBundleTried; });
    return out;
}

// ---- names, codes, times ----

std::string FailureRecords::sanitize(std::string_view reason) {
    // Any white space turns the whole reason into "unspecified"; otherwise disallowed bytes are
    // dropped and at most 60 kept, and an empty result becomes "none". "net/fail!" gives
    // "net/fail", "a b" gives "unspecified", "éé" gives "none".
    if (hasSpace(reason)) return "unspecified";
    std::string out;
    for (char c : reason) {
        if (!allowedInCode(c)) continue;
        out.push_back(c);
        if (out.size() == 60) break;
    }
    return out.empty() ? "none" : out;
}

std::string FailureRecords::code(const std::exception* error) {
    if (!error) return "none";
    // Domain "io" with code -3 gives "io.-3"; the minus sign is an allowed character.
    if (const auto* domainError = dynamic_cast<const platform::DomainError*>(error))
        return sanitize(domainError->domain() + "." + std::to_string(domainError->code()));
    // Every error of this system is a domain error; any other is named by its kind alone.
    return sanitize("std.exception.0");
}

std::string FailureRecords::sanitizeID(std::string_view name) {
    // Compiled once; each thread keeps a matcher of its own over it.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("^[a-z][a-z0-9_]{0,39}$"), 0, status));
        // If the pattern fails to compile it stays null and every name is answered "other".
        return U_FAILURE(status) ? nullptr : std::move(p);
    }();
    if (!pattern || name.empty() || name.size() > 40) return "other";  // 40 ASCII bytes at most can match
    // A RegexMatcher is not safe to share between threads, so each thread builds one from the
    // shared pattern and reuses it.
    thread_local std::unique_ptr<icu::RegexMatcher> matcher;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (!matcher) {
        matcher.reset(pattern->matcher(status));
        if (U_FAILURE(status)) {
            matcher.reset();
            return "other";
        }
    }
    matcher->reset(text);
    const bool whole = matcher->matches(status);
    matcher->reset(icu::UnicodeString());  // holds no reference to this call's text
    // "sync_2" comes back unchanged; "Sync", "2sync" or a name of 41 characters give "other", as
    // does any matching error.
    return U_SUCCESS(status) && whole ? std::string(name) : "other";
}

std::string FailureRecords::iso(double time) { return IsoJson::formatDate(time); }

// ---- the state ----

FailureRecords::State& FailureRecords::load() {
    auto& r = records();
    // A missing, unreadable or undecodable file yields an empty state, which is cached too, so the
    // file is read at most once until resetForTests.
    if (!r.cached) {
        State state;
        if (auto path = storeURL())
            if (auto bytes = platform::Files::read(*path))
                if (auto decoded = State::fromJSON(platform::JsonText::parse(*bytes))) state = std::move(*decoded);
        r.cached = std::move(state);
    }
    return *r.cached;
}

void FailureRecords::save(const State& state) {
    auto& r = records();
    // Callers usually pass the cached state itself, so the copy is skipped; the cache is updated
    // before the path check so memory-only records still keep the change.
    if (!r.cached || &state != &*r.cached) r.cached = state;
    const auto path = storeURL();
    if (!path) return;
    std::string bytes;
    try {
        // dump throws on a string that is not valid UTF-8; the write is then skipped while the
        // change stays in memory.
        bytes = r.cached->toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    platform::Files::makeDirs(platform::Paths::parent(*path));  // a failure shows in the write, ignored too
    // Owner-only permissions; the atomic write leaves either the old or the new whole file.
    platform::Files::atomicWrite(*path, bytes, 0600);
}

void FailureRecords::scheduleLocked(double after) {
    auto& r = records();
    if (r.scheduled) return;
    r.scheduled = true;
    // The upload runs on a detached task, not on the queue: it blocks on the network and calls
    // queue().sync itself, which must not happen from the queue.
    queue().asyncAfter(after, [] {
        records().scheduled = false;
        platform::Task::detached([] { uploadNow(platform::Clock::now()); });
    });
}

FailureRecords::State FailureRecords::snapshot() {
    State out;
    // Copies the state out, so the caller holds no reference into queue-owned data.
    queue().sync([&] { out = load(); });
    return out;
}

void FailureRecords::resetForTests() {
    queue().sync([] {
        auto& r = records();
        r.cached.reset();
        r.scheduled = false;
        r.uploading = false;
        r.sessionBundle.reset();
        r.sessionBundleTried = false;
    });
    auto& r = records();
    std::lock_guard hold(r.settings);
    // A path set explicitly survives the reset; a derived one is recomputed on next use, for a
    // test's new HOME.
    if (!r.storeSet) {
        r.storeMade = false;
        r.store.reset();
    }
}

// ---- recording ----

void FailureRecords::start(double now) {
    if (!Feedback::recordsEnabled) return;
    queue().async([now] {
        auto& state = load();
        // "opened" is stored in the file, so it marks the first start of the installation, not of
        // each run.
        if (!state.journey.count("opened")) {
            state.journey["opened"] = Stamp{iso(now), std::nullopt};
            save(state);
        }
        // A schedule already armed by an earlier change keeps its own time; this one adds nothing.
        scheduleLocked(startDelay);
    });
}

void FailureRecords::record(const std::string& event, const std::string& feature, const std::optional<std::string>& account,
                            int64_t count, const std::string& code, double now) {
    if (!Feedback::recordsEnabled) return;
    // Names are checked and the count clamped on the calling thread: a count of 0 becomes 1, 50000
    // becomes 10000.
    Entry entry{iso(now), sanitizeID(event), sanitizeID(feature), std::nullopt, std::clamp<int64_t>(count, 1, maxCount),
                code};
    if (account) entry.account_kind = sanitizeID(*account);
    queue().async([entry = std::move(entry)] {
        auto& state = load();
        auto same = std::find_if(state.pending.begin(), state.pending.end(), [&](const Entry& e) { return e.sameKind(entry); });
        if (same != state.pending.end()) {
            // Merged into the entry of the same kind, keeping its first timestamp: 9990 plus 20
            // stays at 10000.
            same->count = std::min(same->count + entry.count, maxCount);
        } else {
            state.pending.push_back(entry);
            // Past 50 entries the oldest are dropped from the front: with 51, the first one goes.
            if (state.pending.size() > static_cast<size_t>(maxPending))
                state.pending.erase(state.pending.begin(), state.pending.end() - maxPending);
        }
        // A failure recorded before any tried call marks the first action, with the failing
        // feature.
        if (!state.journey.count("first_action")) state.journey["first_action"] = Stamp{entry.ts, entry.feature};
        save(state);
        scheduleLocked(debounce());
    });
}

void FailureRecords::step(JourneyStep step, const std::optional<std::string>& feature, double now) {
    if (!Feedback::recordsEnabled) return;
    std::optional<std::string> checked;
    if (feature) checked = sanitizeID(*feature);
    queue().async([name = step.rawValue(), checked, now] {
        auto& state = load();
        // Only the first moment of each step is kept; a repeat neither saves nor schedules an
        // upload.
        if (state.journey.count(name)) return;
        state.journey[name] = Stamp{iso(now), checked};
        save(state);
        scheduleLocked(debounce());
    });
}

// ---- the hub's entry points ----

void Feedback::startRecords() {
    if (!recordsEnabled) return;
    FailureRecords::start(platform::Clock::now());
}

void Feedback::tried(const std::string& feature) {
    if (!recordsEnabled) return;
    FailureRecords::step(JourneyStep::Kind::first_action, feature, platform::Clock::now());
}

void Feedback::succeeded(const std::string& feature) {
    if (!recordsEnabled) return;
    FailureRecords::step(JourneyStep::Kind::first_success, feature, platform::Clock::now());
}

void Feedback::failed(const std::string& feature, const std::optional<std::string>& reason, const std::exception* error,
                      const std::string& event, const std::optional<std::string>& account, int64_t count) {
    // A given reason wins over the error; the code is worked out even when records are off.
    const std::string code = reason ? FailureRecords::sanitize(*reason) : FailureRecords::code(error);
    if (!recordsEnabled) return;
    FailureRecords::record(event, feature, account, count, code, platform::Clock::now());
}

}  // namespace murmelo
