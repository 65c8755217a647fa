// The records' upload to the account hub (a batch under an upload id kept until the hub answers it,
// a daily budget) and this run's one diagnostics bundle to the feedback service; the machine facts
// sent with both.
#include "feedback/FailureRecords.h"

#include "feedback/Feedback.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/JsonText.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <set>

namespace murmelo {

namespace {

// Letters and numbers of any script and the given extra characters, cut to `limit` characters as
// the person sees them.
std::string filtered(const std::string& text, std::u16string_view extra, int32_t limit) {
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
    // Keeps letters of any script, anything in a number category, and the extra characters; extras
    // are compared as single UTF-16 units, so only characters below 0x10000 can be listed.
    icu::UnicodeString kept;
    for (int32_t i = 0; i < in.length();) {
        const UChar32 c = in.char32At(i);
        i += U16_LENGTH(c);
        const bool letterOrNumber = u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
        const bool listed = c < 0x10000 && extra.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
        if (letterOrNumber || listed) kept.append(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        it->setText(kept);
        int32_t cut = it->first();
        // Walks the character breaks, so the limit counts what the person sees as characters: an
        // accented letter built from two code points counts once. Text shorter than the limit
        // stays whole, and if no break iterator can be made nothing is cut.
        for (int32_t n = 0; n < limit; ++n) {
            const int32_t next = it->next();
            if (next == icu::BreakIterator::DONE) break;
            cut = next;
        }
        kept.truncate(cut);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

bool countName(const std::string& name) {
    // Count names are 1 to 40 lowercase ASCII letters or underscores; anything else is left out of
    // the body.
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

std::map<std::string, int64_t> countsNow() {
    std::map<std::string, int64_t> out;
    // The counts come from an optional callback; without one the map is empty.
    if (Feedback::recordCounts) out = Feedback::recordCounts();
    return out;
}

std::string appVersion() { return Feedback::version() + " (" + Feedback::build() + ")"; }

void log(const std::string& line) { Feedback::log(line); }

}  // namespace

// The in-flight flags kept beside the state (records queue only).
namespace recordsflight {
bool& uploading();
std::optional<std::string>& sessionBundle();
bool& sessionBundleTried();
}  // namespace recordsflight

// ---- device facts ----

std::string FailureRecords::Device::os() {
    const auto v = platform::System::osVersion();
    return "macOS " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string FailureRecords::Device::model() {
    // A simulator's model identifier from the environment wins over the hardware value.
    if (const char* simulated = std::getenv("SIMULATOR_MODEL_IDENTIFIER")) return simulated;
    return sysctlString("hw.model");
}

std::string FailureRecords::Device::sysctlString(const std::string& name) {
    std::string value;
    // Only these two names are served; any other gives "".
    if (name == "hw.model")
        value = platform::System::hardwareModel();
    else if (name == "machdep.cpu.brand_string")
        value = platform::System::cpuBrand();
    else
        return "";
    // Text before the first zero byte, invalid UTF-8 repaired.
    value = value.substr(0, value.find('\0'));
    std::string out;
    icu::UnicodeString::fromUTF8(value).toUTF8String(out);
    return out;
}

nlohmann::json FailureRecords::Device::hardware() {
    // Bytes to binary gigabytes, rounded: 17179869184 bytes gives 16.
    const double gigabytes = static_cast<double>(platform::System::physicalMemory()) / 1073741824.0;
    nlohmann::json hw = {{"ram_gb", static_cast<int64_t>(std::round(gigabytes))}};
    // A chip or model that filters down to nothing is left out of the object rather than sent
    // empty.
    if (auto chip = filtered(sysctlString("machdep.cpu.brand_string"), u" .()+_-", 40); !chip.empty()) hw["chip"] = chip;
    if (auto model = filtered(Device::model(), u",._-", 40); !model.empty()) hw["model"] = model;
    return hw;
}

// ---- the body ----

int64_t FailureRecords::buildNumber(std::string_view text) {
    // "123" gives 123, "-7" gives -7, "+" or "12a" give 0, and a value past the int64 range makes
    // from_chars fail, which gives 0.
    if (text.empty()) return 0;
    size_t at = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        at = 1;
    }
    const std::string_view digits = text.substr(at);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // Parsed with its sign so the most negative value still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return 0;
    return value;
}

nlohmann::json FailureRecords::payload(const std::vector<Entry>& events,
                                       const std::vector<std::pair<std::string, Stamp>>& journey,
                                       const std::string& uploadID, const std::optional<std::string>& bundleID,
                                       const std::map<std::string, int64_t>& counts) {
    nlohmann::json eventList = nlohmann::json::array();
    // At most 50 events go out; here a missing account kind is sent as an explicit null, while the
    // records file omits the key.
    for (size_t i = 0; i < events.size() && i < static_cast<size_t>(maxPending); ++i) {
        const auto& e = events[i];
        eventList.push_back({{"ts", e.ts},
                             {"event", e.event},
                             {"feature", e.feature},
                             {"count", e.count},
                             {"code", e.code},
                             {"account_kind", e.account_kind ? nlohmann::json(*e.account_kind) : nlohmann::json(nullptr)}});
    }
    auto steps = journey;
    // Sorted by name so the journey reads the same however it was gathered; the list is copied
    // because the parameter is const.
    std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    nlohmann::json journeyList = nlohmann::json::array();
    for (const auto& [name, stamp] : steps) {
        nlohmann::json j = {{"step", name}, {"ts", stamp.ts}};
        if (stamp.feature) j["feature"] = *stamp.feature;
        journeyList.push_back(std::move(j));
    }
    nlohmann::json body = {{"schema", "norvane.struggle.v1"},
                           {"upload_id", uploadID},
                           {"version", Feedback::version()},
                           {"build", buildNumber(Feedback::build())},
                           {"os", Device::os()},
                           {"hw", Device::hardware()},
                           {"signed_in", true},
                           {"tracks_success", Feedback::tracksSuccess},
                           {"events", std::move(eventList)},
                           {"journey", std::move(journeyList)}};
    if (bundleID) body["bundle_id"] = *bundleID;
    nlohmann::json kept = nlohmann::json::object();
    // Counts with a bad name or a negative value are dropped, and the "counts" key appears only
    // when something is left.
    for (const auto& [name, value] : counts)
        if (countName(name) && value >= 0) kept[name] = value;
    if (!kept.empty()) body["counts"] = std::move(kept);
    return body;
}

// ---- the diagnostics bundle ----

std::optional<std::string> FailureRecords::diagnosticsBundle(const std::string& reason, const std::vector<Entry>& events) {
    // With an uploader callback set, this waits up to diagnosticsWait seconds on the monotonic
    // clock. Once makes only one of the completion and the time-out win, and the shared Waiting
    // stays alive for a completion that arrives after this returns.
    if (Feedback::diagnosticsUploader) {
        struct Waiting {
            Once once;
            std::mutex lock;
            std::condition_variable cv;
            bool done = false;
            std::optional<std::string> code;
        };
        auto waiting = std::make_shared<Waiting>();
        Feedback::diagnosticsUploader(reason, [waiting](std::optional<std::string> code) {
            if (!waiting->once.claim()) return;
            std::lock_guard hold(waiting->lock);
            waiting->code = std::move(code);
            waiting->done = true;
            waiting->cv.notify_all();
        });
        std::unique_lock hold(waiting->lock);
        const bool answered = platform::Clock::waitUntil(hold, waiting->cv, platform::Clock::monotonic() + diagnosticsWait,
                                                         [&] { return waiting->done; });
        if (answered) return waiting->code;
        hold.unlock();
        waiting->once.claim();  // the time-out counted: a late completion is ignored
        return std::nullopt;
    }
    const auto url = diagnosticsEndpoint();
    if (!url) return std::nullopt;
    // Reuses the hub body without journey or upload id, then renames its schema and drops the
    // upload_id key.
    auto body = payload(events, {}, "", std::nullopt, countsNow());
    body["schema"] = "feedbackhub.failure-bundle.v1";
    body["app"] = Feedback::appKey;
    body["reason"] = reason;
    body.erase("upload_id");
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = requestTimeout;
    request.headers = {{"Content-Type", "application/json"},
                       {"X-App", Feedback::appKey},
                       {"X-App-Version", appVersion()},
                       {"X-Platform", Device::platform()},
                       {"X-Diag-Reason", "failure"}};
    try {
        request.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    const auto result = Feedback::session().sendAndWait(std::move(request));
    // A transport error, a non-2xx status, or an answer without a non-empty string "code" all give
    // nothing.
    if (result.error || result.response.status < 200 || result.response.status > 299) return std::nullopt;
    const auto answer = platform::JsonText::parse(result.response.body);
    if (!answer.is_object()) return std::nullopt;
    auto code = answer.find("code");
    if (code == answer.end() || !code->is_string() || code->get<std::string>().empty()) return std::nullopt;
    return code->get<std::string>();
}

// ---- the upload ----

bool FailureRecords::finish(int status, const std::vector<Entry>& sent, const std::vector<std::string>& steps) {
    auto& state = load();
    // 400 and 413 count as settled, so a batch the hub refuses is dropped instead of retried
    // forever; any other non-2xx status leaves the state, upload id included, for the next try.
    const bool taken = (status >= 200 && status <= 299) || status == 400 || status == 413;
    if (!taken) {
        log("records: hub answered " + std::to_string(status) + ", kept for later");
        if (status == 401 && Feedback::accountTokenRefused)
            platform::RunLoop::main().post([] {
                if (Feedback::accountTokenRefused) Feedback::accountTokenRefused();
            });
        return false;
    }
    // Subtracts what was sent rather than removing the entry, so failures recorded during the
    // upload survive: sent 3 of an entry now at 5 leaves 2. An entry no longer pending is skipped.
    for (const auto& entry : sent) {
        auto match = std::find_if(state.pending.begin(), state.pending.end(), [&](const Entry& e) { return e.sameKind(entry); });
        if (match == state.pending.end()) continue;
        if (entry.count >= match->count)
            state.pending.erase(match);
        else
            match->count -= entry.count;
    }
    // A set drops duplicate step names and keeps the sent list sorted.
    std::set<std::string> delivered(state.journeySent.begin(), state.journeySent.end());
    delivered.insert(steps.begin(), steps.end());
    state.journeySent.assign(delivered.begin(), delivered.end());
    // Clearing the id makes the next batch get a fresh one; the daily budget counts refused
    // batches too.
    state.uploadID.reset();
    state.sentToday += 1;
    save(state);
    // Leftovers from the subtraction get another upload after the debounce.
    if (!state.pending.empty()) scheduleLocked(debounce());
    if (status >= 200 && status <= 299) return true;
    log("records: hub refused (" + std::to_string(status) + "), batch dropped");
    return false;
}

bool FailureRecords::uploadNow(double now) {
    if (!Feedback::recordsEnabled) return false;
    bool mine = false;
    // Only one upload runs at a time; a second caller returns false at once. Landing clears the
    // flag on every return path after this.
    queue().sync([&] {
        if (recordsflight::uploading()) return;
        recordsflight::uploading() = mine = true;
    });
    if (!mine) return false;
    struct Landing {
        ~Landing() {
            queue().sync([] { recordsflight::uploading() = false; });
        }
    } landing;

    const auto token = Feedback::currentAccountToken();
    // Without an account token nothing is touched, not even the journey.
    if (!token) return false;

    // Take the batch.
    std::vector<Entry> events;
    std::vector<std::pair<std::string, Stamp>> steps;
    std::string uploadID;
    bool due = false;
    queue().sync([&] {
        auto& state = load();
        const std::string stamp = iso(now);
        // "signed_in" marks the first upload attempt made with a token.
        if (!state.journey.count("signed_in")) state.journey["signed_in"] = Stamp{stamp, std::nullopt};
        // The first ten characters of the timestamp are taken as the day; a new day resets the
        // budget.
        const std::string today = stamp.substr(0, 10);
        if (state.sentDay != today) {
            state.sentDay = today;
            state.sentToday = 0;
        }
        for (const auto& [name, s] : state.journey)
            if (std::find(state.journeySent.begin(), state.journeySent.end(), name) == state.journeySent.end())
                steps.emplace_back(name, s);  // the map keeps them sorted by name
        // Over the budget of 12, or with nothing to send, the state is still saved, so a new
        // signed_in stamp and day reset persist.
        if (state.sentToday >= maxUploadsPerDay || (state.pending.empty() && steps.empty())) {
            save(state);
            return;
        }
        // The id is kept until the hub settles the batch, so a retry after an error goes out under
        // the same id.
        if (!state.uploadID) state.uploadID = platform::Crypto::uuidString();
        uploadID = *state.uploadID;
        save(state);
        events.assign(state.pending.begin(), state.pending.begin() + std::min<size_t>(state.pending.size(), maxPending));
        due = true;
    });
    if (!due) return false;

    bool tryBundle = false;
    // The bundle is tried at most once per run and only with failures to report, named after the
    // first event's feature, as "failure:sync"; a failed try is still marked tried.
    if (!events.empty())
        queue().sync([&] {
            if (recordsflight::sessionBundleTried()) return;
            recordsflight::sessionBundleTried() = tryBundle = true;
        });
    if (tryBundle) {
        auto bundle = diagnosticsBundle("failure:" + events.front().feature, events);
        queue().sync([&] { recordsflight::sessionBundle() = bundle; });
    }
    std::optional<std::string> bundleID;
    queue().sync([&] { bundleID = recordsflight::sessionBundle(); });

    const auto url = hubEndpoint();
    if (!url) return false;
    platform::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = requestTimeout;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
    try {
        request.body = payload(events, steps, uploadID, bundleID, countsNow()).dump();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    const auto result = Feedback::session().sendAndWait(std::move(request));
    // An answer over the client's size cap is still an answer with its status.
    if (result.error && !(result.error->answerTooLarge && result.response.status > 0)) {
        log("records: offline, " + std::to_string(events.size()) + " kept");
        return false;
    }
    const int status = result.response.status;

    std::vector<std::string> stepNames;
    for (const auto& [name, stamp] : steps) stepNames.push_back(name);
    bool delivered = false;
    // The answer is applied on the queue, where the records may have changed since the batch was
    // taken.
    queue().sync([&] { delivered = finish(status, events, stepNames); });
    return delivered;
}

}  // namespace murmelo
