/*
 * Keeps a ledger of online name-check usage for the current month (seconds, dollars, calls and
 * refusals at the cap) in a JSON file, and reserves or gives back spending against a cap. reserve
 * and release each run under withLedgerLock, which holds a process mutex and a lock file while
 * they read, change and save the ledger. read treats a missing file or a past month as a fresh
 * ledger, but an unreadable or malformed file as a failure, so that file is never overwritten.
 * price converts seconds to dollars at an hourly rate.
 */
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"
#include "speech/NameCheck.h"

#include <algorithm>
#include <limits>

namespace murmelo {

namespace {
// One more, held at the largest count: the file is outside input and may already hold the limit.
int64_t countedOnce(int64_t n) { return n < std::numeric_limits<int64_t>::max() ? n + 1 : n; }
}  // namespace

// A fresh ledger stamped with the current local month.
NameCheck::Usage::Usage() : month(thisMonth()) {}

NameCheck::Usage::Usage(std::string m, double s, double u, int64_t c, int64_t r)
    : month(std::move(m)), seconds(s), usd(u), calls(c), refusedForCap(r) {}

std::string NameCheck::Usage::thisMonth() { return platform::Clock::localMonth(); }

std::string NameCheck::Usage::url() {
    return platform::Paths::join(platform::Paths::murmeloDir(), "name-check-usage.json");
}
std::string NameCheck::Usage::lockURL() { return url() + ".lock"; }

// All five keys must be present with the right types, and both counts must be integers; any other
// shape, or JSON that is not an object, gives nullopt. Extra keys are ignored.
std::optional<NameCheck::Usage> NameCheck::Usage::decode(std::string_view text) {
    const auto doc = platform::JsonText::parse(text);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto month = doc.find("month");
    const auto seconds = doc.find("seconds");
    const auto usd = doc.find("usd");
    const auto calls = doc.find("calls");
    const auto refused = doc.find("refusedForCap");
    if (month == doc.end() || !month->is_string() || seconds == doc.end() || !seconds->is_number() ||
        usd == doc.end() || !usd->is_number() || calls == doc.end() || !calls->is_number_integer() ||
        refused == doc.end() || !refused->is_number_integer())
        return std::nullopt;
    // An unsigned count past the signed range is no count this ledger could have written.
    if ((calls->is_number_unsigned() && calls->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) ||
        (refused->is_number_unsigned() && refused->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
        return std::nullopt;
    return Usage{month->get<std::string>(), seconds->get<double>(), usd->get<double>(), calls->get<int64_t>(),
                 refused->get<int64_t>()};
}

// A missing file gives a fresh ledger and a failed read or decode gives nullopt; a ledger from an
// earlier month also gives a fresh one, which starts the new month at zero.
std::optional<NameCheck::Usage> NameCheck::Usage::read() {
    const std::string path = url();
    if (!platform::Files::exists(path)) return Usage();
    const auto text = platform::Files::read(path);
    if (!text) return std::nullopt;
    auto u = decode(*text);
    if (!u) return std::nullopt;
    if (u->month != thisMonth()) return Usage();
    return u;
}

bool NameCheck::Usage::save() const {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    const nlohmann::json doc = {
        {"month", month}, {"seconds", seconds}, {"usd", usd}, {"calls", calls}, {"refusedForCap", refusedForCap}};
    // Both the write and the setMode that follows ask for owner-only access; a failing setMode is
    // not reported.
    if (!platform::Files::atomicWrite(url(), doc.dump(), 0600)) return false;
    platform::Files::setMode(url(), 0600);
    return true;
}

std::mutex& NameCheck::usageLock() {
    // Never freed, so the mutex stays usable for callers that run late in process exit.
    static auto* m = new std::mutex;
    return *m;
}

void NameCheck::withLedgerLock(const std::function<void()>& change) {
    std::lock_guard<std::mutex> hold(usageLock());
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    // Other processes of this user (the command line beside the app) change the same file; when the
    // lock file cannot be had the change still runs under the process lock.
    auto fileLock = platform::FileLock::acquire(Usage::lockURL());
    // The change runs with both the process mutex and, when it could be had, the file lock held
    // until this function returns.
    change();
}

// Example: 90 seconds costs 90 / 3600 = 0.025 of perHourUSD.
double NameCheck::price(double seconds) { return seconds * perHourUSD / 3600.0; }

std::optional<NameCheck::Reservation> NameCheck::reserve(double seconds, double cap) {
    return withLedgerLock([&]() -> std::optional<Reservation> {
        auto u = Usage::read();
        if (!u) return std::nullopt;  // an unreadable ledger stays as it is
        const double cost = price(seconds);
        // The cap test includes this call's cost: with a cap of 5, 4.99 already spent and a cost
        // of 0.02, the call is refused and the refusal counted.
        if (cap < u->usd + cost) {
            u->refusedForCap = countedOnce(u->refusedForCap);
            u->save();
            return std::nullopt;
        }
        u->seconds += seconds;
        u->usd += cost;
        u->calls = countedOnce(u->calls);
        // Usage is counted before the call is made; if it cannot be saved, the call is refused.
        if (!u->save()) return std::nullopt;
        return Reservation{cost, seconds, u->month};
    });
}

void NameCheck::release(const Reservation& r) {
    withLedgerLock([&] {
        auto u = Usage::read();
        // A reservation from an earlier month is not taken back, because that month's ledger has
        // been replaced.
        if (!u || u->month != r.month) return;
        u->usd = std::max(u->usd - r.cost, 0.0);
        u->seconds = std::max(u->seconds - r.seconds, 0.0);
        // Each total is clamped at zero.
        u->calls = std::max<int64_t>(u->calls - 1, 0);
        u->save();
    });
}

}  // namespace murmelo
