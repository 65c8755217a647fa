// The restart files, the pending restart and the pause record, the pause sentence and its time.
#include "permwizard/QMRestartBookkeeping.h"

#include "permissions/QMPermissionProbes.h"
#include "permissions/QMPermissionState.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace murmelo {

using W = QMPermissionWizard;
using RS = QMPermissionWizard::RestartSurvival;
using SR = QMPermissionWizard::StaleRestarts;

bool QMStaleGrantSeams::uncappedBackoff = false;
bool QMStaleGrantSeams::eligibleIgnoresPauses = false;
// Puts both seams back to their normal rules; the self-test flips them one at a time.
void QMStaleGrantSeams::reset() {
    uncappedBackoff = false;
    eligibleIgnoresPauses = false;
}

namespace {
std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
    return out;
}
// The set is already ordered, so the ids come out sorted, e.g. {"b","a"} gives "a,b".
std::string joinedSorted(const std::set<std::string>& ids) { return joined({ids.begin(), ids.end()}); }
}  // namespace

// ---- the restart files ----

std::optional<std::string> SR::fileURLOverride;
// Tests replace this with a fixed answer; callers fall back to duringLoginSettle() when it is
// empty.
std::function<bool()> SR::settlingNow = [] { return SR::duringLoginSettle(); };

std::string SR::fileURL() {
    if (fileURLOverride) return *fileURLOverride;
    // Without an override, the file sits in the same directory as the permission record.
    return platform::Paths::parent(QMPermissionState::fileURL()) + "/stale-grant-restarts.json";
}

std::string SR::earlyFileURL() {
    std::string url = fileURL();
    const auto slash = url.rfind('/');
    const auto dot = url.rfind('.');
    // The extension is removed only when the last dot comes after the last slash and is not the
    // name's first character. "/d/stale-grant-restarts.json" becomes
    // "/d/stale-grant-restarts.early.json", while "/d/.cfg" keeps its dot and becomes
    // "/d/.cfg.early.json".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) url.erase(dot);
    return url + ".early.json";
}

std::vector<double> SR::parse(std::string_view bytes) {
    const auto json = platform::JsonText::parse(bytes);
    // Unlike readTimes, this applies no window or clock check and reports nothing; any non-array
    // input yields an empty list.
    if (json.is_discarded() || !json.is_array()) return {};
    std::vector<double> times;
    for (const auto& item : json)
        if (item.is_number() && std::isfinite(item.get<double>())) times.push_back(item.get<double>());
    return times;
}

namespace {
// A restart file as read for counting or rewriting.
struct Times {
    std::vector<double> counted;  // within the window, none later than the clock's tolerance
    int notTimes = 0;             // entries that are no restart time: another type, not finite, too far ahead
    bool notAnArray = false;      // bytes that are not a JSON array at all
};

Times readTimes(const std::string& path, double now) {
    Times out;
    const auto bytes = platform::Files::read(path);
    // A missing, unreadable or whitespace-only file counts as no restarts and is not flagged, so
    // record writes it fresh without logging anything.
    if (!bytes || bytes->find_first_not_of(" \t\r\n") == std::string::npos) return out;
    const auto json = platform::JsonText::parse(*bytes);
    if (json.is_discarded() || !json.is_array()) {
        out.notAnArray = true;
        return out;
    }
    for (const auto& item : json) {
        const double t = item.is_number() ? item.get<double>() : std::numeric_limits<double>::quiet_NaN();
        // With now=1000: t=1050 is counted (50 s ahead, within the 60 s tolerance), t=1070 is no
        // time, and t=300 (700 s old) is dropped silently as outside the window.
        if (!std::isfinite(t) || t - now > SR::clockTolerance) {
            ++out.notTimes;
        } else if (now - t < SR::window) {
            out.counted.push_back(t);
        }
    }
    return out;
}
}  // namespace

std::vector<double> SR::recent(double now) { return readTimes(fileURL(), now).counted; }
std::vector<double> SR::recentEarly(double now) { return readTimes(earlyFileURL(), now).counted; }

void SR::record(double now, bool early) {
    const std::string path = early ? earlyFileURL() : fileURL();
    const Times read = readTimes(path, now);
    if (read.notAnArray)
        platform::Log::line("QMPermissionWizard: " + path + " is not a JSON array of restart times; replaced it");
    else if (read.notTimes > 0)
        platform::Log::line("QMPermissionWizard: " + path + " held " + std::to_string(read.notTimes) +
                            (read.notTimes == 1 ? " entry that is" : " entries that are") +
                            " no restart time (not a number, or ahead of the clock); " +
                            (read.notTimes == 1 ? "dropped it" : "dropped them"));
    // Only the counted times are kept, so each write also prunes expired entries and bad ones.
    auto times = read.counted;
    times.push_back(now);
    nlohmann::json array = nlohmann::json::array();
    for (double t : times) array.push_back(t);
    // The result of the write is not checked.
    platform::Files::atomicWrite(path, array.dump());  // a failed write leaves the restart uncounted
}

bool SR::duringLoginSettle(double uptime, std::optional<double> sinceLogin) {
    // The smaller of uptime and time since login must be under loginSettle. Uptime 5000 with 90 s
    // since login settles (90 < 180); with no login time, uptime 200 does not.
    return std::min(sinceLogin.value_or(uptime), uptime) < loginSettle;
}

bool SR::duringLoginSettle() {
    return duringLoginSettle(platform::Clock::uptime(), QMPermissionProbes::secondsSinceLogin(platform::Clock::now()));
}

SR::Budget SR::budget(bool early, int recent, int recentEarly) {
    // Pairs the counter with the limit that applies to it, so early restarts never consume the
    // usual two.
    return early ? Budget{recentEarly, earlyLimit} : Budget{recent, limit};
}

std::optional<double> SR::nextFree(const std::vector<double>& times) {
    if (times.empty()) return std::nullopt;
    // The budget frees up when the oldest time leaves the window: times {100, 400} give 700.
    return *std::min_element(times.begin(), times.end()) + window;
}

// ---- the pending restart and the pause record ----

platform::Defaults* RS::storeOverride = nullptr;
// Self-tests point storeOverride at their own store; otherwise the wizard's defaults are used.
platform::Defaults& RS::store() { return storeOverride ? *storeOverride : qmStore(); }

const std::vector<double>& RS::backoff() {
    // Seconds to wait after the 1st through 5th failure in a row; later failures stay at the last
    // step.
    static const std::vector<double> steps = {120, 300, 900, 1800, 3600};
    return steps;
}

std::string RS::pendingKey() { return "QMPermissionWizard.restartPending." + W::product().slug; }
std::string RS::pauseKey() { return "QMPermissionWizard.restartDidNotHoldAt." + W::product().slug; }
std::string RS::legacyPauseKey() { return "QMPermissionWizard.restartDidNotHold." + W::product().slug; }

RS::Failures RS::parseFailures(const std::optional<nlohmann::json>& current, const std::optional<nlohmann::json>& legacy) {
    Failures out;
    // The earlier form: ids only, read as one failure long ago (already expired).
    if (legacy && legacy->is_array())
        for (const auto& id : *legacy)
            if (id.is_string()) out[id.get<std::string>()] = {1, 0};
    if (current && current->is_object()) {
        for (const auto& [id, pair] : current->items()) {
            // A malformed pair is skipped on its own; the other ids still load.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number()) continue;
            const double count = pair[0].get<double>();
            const double at = pair[1].get<double>();
            // A pair no store writes is skipped rather than trusted: never a crash, never a lockout.
            if (!std::isfinite(count) || !std::isfinite(at)) continue;
            // Counts are truncated and clamped into the int range this code uses: 2.7 reads as 2,
            // -3 as 0, 5e9 as 1,000,000.
            const double whole = std::clamp(std::trunc(count), 0.0, 1'000'000.0);
            out[id] = {static_cast<int>(whole), at};
        }
    }
    return out;
}

RS::Failures RS::failures() { return parseFailures(store().dictionary(pauseKey()), store().array(legacyPauseKey())); }

void RS::store(const Failures& failures) {
    auto& defaults = store();
    // The legacy key is removed on every write, so the first store after an upgrade moves the
    // record into the new form.
    defaults.remove(legacyPauseKey());
    if (failures.empty()) {
        // An empty record removes the key instead of storing an empty object.
        defaults.remove(pauseKey());
        return;
    }
    nlohmann::json record = nlohmann::json::object();
    for (const auto& [id, f] : failures) record[id] = nlohmann::json::array({f.count, f.at});
    defaults.set(pauseKey(), platform::DefaultsValue::dictionary(record));
}

double RS::delay(int afterFailures) {
    const auto& steps = backoff();
    // Only with the seam set, counts beyond the last step keep doubling: count 7 gives 3600 × 2² =
    // 14400 s.
    if (QMStaleGrantSeams::uncappedBackoff && afterFailures > static_cast<int>(steps.size()))
        return steps.back() * std::pow(2.0, afterFailures - static_cast<int>(steps.size()));
    // Counts of zero or less wait like a first failure, and counts above five wait like the fifth:
    // count 0 gives 120, count 9 gives 3600.
    const int n = std::clamp(afterFailures, 1, static_cast<int>(steps.size()));
    return steps[static_cast<size_t>(n - 1)];
}

std::set<std::string> RS::blocked(const Failures& failures, double now) {
    std::set<std::string> out;
    for (const auto& [id, f] : failures) {
        // A failure time later than now is no time a store wrote (settle stamps the moment it judges):
        // it blocks nothing, so no entry pauses longer than the back-off of its count.
        if (!std::isfinite(f.at) || f.at > now) continue;
        // A count of 2 recorded at 1000 waits 300 s, so it is blocked at 1200 and free again at
        // 1300.
        if (now - f.at < delay(f.count)) out.insert(id);
    }
    return out;
}

std::set<std::string> RS::didNotHold(double now) { return blocked(failures(), now); }

// Gives the latest time at which every listed id is free again; ids with no record are skipped,
// and nullopt results when none has one.
std::optional<double> RS::nextRetry(const Failures& failures, const std::vector<std::string>& ids) {
    std::optional<double> latest;
    for (const auto& id : ids) {
        const auto it = failures.find(id);
        if (it == failures.end()) continue;
        const double at = it->second.at + delay(it->second.count);
        if (!latest || at > *latest) latest = at;
    }
    return latest;
}

RS::Failures RS::afterFailure(const Failures& failures, const std::set<std::string>& failed, bool early, double now) {
    // A failure made while the login settled is never counted.
    if (early) return failures;
    Failures out = failures;
    for (const auto& id : failed) {
        const auto it = out.find(id);
        // A new id starts at 1; the count stops at 1,000,000 so it cannot overflow, and the time
        // is reset to now on every failure.
        const int count = it == out.end() ? 1 : (it->second.count >= 1'000'000 ? it->second.count : it->second.count + 1);
        out[id] = {count, now};
    }
    return out;
}

// Keeps the ids that did not hold and are not among heldIDs.
std::set<std::string> RS::remaining(const std::set<std::string>& didNotHold, const std::vector<std::string>& heldIDs) {
    std::set<std::string> out;
    for (const auto& id : didNotHold)
        if (std::find(heldIDs.begin(), heldIDs.end(), id) == heldIDs.end()) out.insert(id);
    return out;
}

// A pending id failed if it is still outstanding after the relaunch; ids that came back held are
// left out.
std::set<std::string> RS::outcome(const std::vector<std::string>& pending, const std::vector<std::string>& stillOutstanding) {
    std::set<std::string> out;
    for (const auto& id : pending)
        if (std::find(stillOutstanding.begin(), stillOutstanding.end(), id) != stillOutstanding.end()) out.insert(id);
    return out;
}

void RS::recordPending(const std::vector<std::string>& ids, bool early, double now) {
    // Stored as a dictionary under the per-product key; settle reads it back on the next run.
    store().set(pendingKey(), platform::DefaultsValue::dictionary({{"ids", ids}, {"at", now}, {"early", early}}));
}

void RS::clearPending() { store().remove(pendingKey()); }

void RS::settle(const std::vector<std::string>& stillOutstanding, double now) {
    const auto pending = store().dictionary(pendingKey());
    if (!pending) return;
    // Cleared before validation, so a malformed or stale record is dropped and is never judged
    // twice.
    clearPending();  // whatever follows, a pending record is judged once
    if (!pending->is_object()) return;
    const auto idsIt = pending->find("ids");
    const auto atIt = pending->find("at");
    if (idsIt == pending->end() || !idsIt->is_array() || atIt == pending->end() || !atIt->is_number()) return;
    std::vector<std::string> ids;
    for (const auto& id : *idsIt) {
        // A single non-string id rejects the whole record, with no verdict.
        if (!id.is_string()) return;
        ids.push_back(id.get<std::string>());
    }
    const double at = atIt->get<double>();
    // A record at least window seconds old gets no verdict, so failures are not counted across
    // long gaps.
    if (!std::isfinite(at) || now - at >= window) return;  // stale: no verdict
    const auto earlyIt = pending->find("early");
    // A missing or non-boolean "early" counts as a usual restart.
    const bool early = earlyIt != pending->end() && earlyIt->is_boolean() && earlyIt->get<bool>();
    const auto failed = outcome(ids, stillOutstanding);
    if (failed.empty()) {
        W::emitDecision("wizard: the restart for " + joined(ids) + " held");
        return;
    }
    if (early) {
        W::emitDecision("wizard: the restart for " + joinedSorted(failed) +
                        " came back off, but it was made while the login was still settling, so it does not count; "
                        "the next fresh-copy check that reads it held restarts again");
        return;
    }
    const auto updated = afterFailure(failures(), failed, false, now);
    store(updated);
    int count = 0;
    for (const auto& id : failed)
        if (const auto it = updated.find(id); it != updated.end()) count = std::max(count, it->second.count);
    // Every failed id has a record after afterFailure, so the value_or fallback is only a guard.
    const double retry = nextRetry(updated, {failed.begin(), failed.end()}).value_or(now);
    W::emitDecision("wizard: RESTART DID NOT HOLD for " + joinedSorted(failed) + ": still off after the relaunch (" +
                    std::to_string(count) + " in a row), so automatic restarts for it pause until " + W::pauseTime(retry) +
                    ", then go on while a fresh copy reads it held");
}

void RS::forgive(const std::vector<std::string>& heldIDs) {
    auto record = failures();
    std::set<std::string> lifted;
    for (const auto& id : heldIDs)
        if (record.erase(id)) lifted.insert(id);
    // Writes and reports nothing unless some held id actually had a pause record.
    if (lifted.empty()) return;
    store(record);
    W::emitDecision("wizard: " + joinedSorted(lifted) + " reads held again, so automatic restarts for it are back on");
}

// ---- the pause sentence ----

std::optional<std::string> W::restartPause(const std::vector<std::string>& outstanding, const FreshAnswer& fresh,
                                           double now) {
    // The checks match staleVerdict and the hook test in restartOrPresent: without a fresh held
    // answer for every id, or without a restart hook, there is no pause to describe.
    if (!fresh || outstanding.empty() || !(restartThisProcess && *restartThisProcess)) return std::nullopt;
    for (const auto& id : outstanding) {
        const auto it = fresh->find(id);
        if (it == fresh->end() || !it->second) return std::nullopt;  // off there too, or no answer: no pause
    }
    const std::string ids = joined(outstanding);
    const auto optedOut = restartOptedOut();
    std::set<std::string> opted;
    for (const auto& id : outstanding)
        if (optedOut.count(id)) opted.insert(id);
    // The reasons are checked in order: opt-out, then back-off pause, then budget. Only the first
    // one that applies is given.
    if (!opted.empty())
        return "wizard: a fresh copy holds " + ids + " but automatic restarts are off for " + joinedSorted(opted) +
               " (restartsOnStaleGrant false); asking instead";
    const auto record = RS::failures();
    const auto paused = RS::blocked(record, now);
    std::vector<std::string> pausedHere;
    for (const auto& id : outstanding)
        if (paused.count(id)) pausedHere.push_back(id);
    if (!pausedHere.empty())
        return "wizard: a fresh copy holds " + ids +
               "; restarts paused after a restart that did not hold, next one due " +
               pauseTime(RS::nextRetry(record, pausedHere).value_or(now));
    const bool early = SR::settlingNow ? SR::settlingNow() : SR::duringLoginSettle();
    const auto times = early ? SR::recentEarly(now) : SR::recent(now);
    const int limit = early ? SR::earlyLimit : SR::limit;
    // Below the limit, the refusal came from something this sentence does not cover, so nullopt is
    // returned. At the limit, times holds at least limit entries, so nextFree has a value.
    if (static_cast<int>(times.size()) < limit) return std::nullopt;  // refused for another reason
    return "wizard: a fresh copy holds " + ids + "; restarts paused, " + std::to_string(times.size()) + " of " +
           std::to_string(limit) + " used in ten minutes, next one due " + pauseTime(*SR::nextFree(times));
}

std::string W::pauseTime(double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    icu::DateFormatSymbols symbols(posix, status);
    // Lowercase am and pm on the POSIX locale, so the pattern gives text like "3:05pm" whatever
    // the user's locale.
    const icu::UnicodeString ampm[] = {icu::UnicodeString::fromUTF8("am"), icu::UnicodeString::fromUTF8("pm")};
    symbols.setAmPmStrings(ampm, 2);
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("h:mma"), symbols, status);
    if (U_FAILURE(status)) return "";
    // The zone the system names now (TZ read afresh), not one cached at the first use.
    format.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970, hence the factor of 1000.
    format.format(secondsSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    // Every ":00" is removed, so "3:00pm" becomes "3pm" while "3:05pm" is left as it is.
    for (size_t at; (at = out.find(":00")) != std::string::npos;) out.erase(at, 3);
    return out;
}

}  // namespace murmelo
