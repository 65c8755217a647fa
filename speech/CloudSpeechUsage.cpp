/*
 * Keeps the own-key monthly spend in one JSON ledger shared by every process of the user. charge
 * prices a take, and under both an in-process mutex and a file lock it adds the take to the
 * current month only while the cap allows and the save succeeds. Otherwise it counts a cap refusal
 * and returns nothing. release subtracts a refunded charge under the same two locks, clamped at
 * zero. load starts a fresh month whenever the file is missing, unreadable or from another month.
 */
#include "speech/CloudSpeechUsage.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "speech/CloudCredits.h"
#include "speech/CloudSpeechConfig.h"


#include <algorithm>
#include <limits>

namespace murmelo::CloudSpeech {

namespace {

// One more, held at the largest count: the file is outside input and may already hold the limit.
int64_t countedOnce(int64_t n) { return n < std::numeric_limits<int64_t>::max() ? n + 1 : n; }

// All five fields must be present with the right JSON types, and calls and refusedForCap must be
// integers, or the whole file is discarded.
std::optional<Usage> decode(const std::string& text) {
    const auto doc = IsoJson::decode(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto month = doc->find("month");
    const auto seconds = doc->find("seconds");
    const auto usd = doc->find("usd");
    const auto calls = doc->find("calls");
    const auto refused = doc->find("refusedForCap");
    if (month == doc->end() || !month->is_string() || seconds == doc->end() || !seconds->is_number() ||
        usd == doc->end() || !usd->is_number() || calls == doc->end() || !calls->is_number_integer() ||
        refused == doc->end() || !refused->is_number_integer())
        return std::nullopt;
    return Usage{month->get<std::string>(), seconds->get<double>(), usd->get<double>(), calls->get<int64_t>(),
                 refused->get<int64_t>()};
}

}  // namespace

std::string Usage::thisMonth() {
    return platform::Clock::localMonth();
}

Usage Usage::fresh() { return Usage{thisMonth(), 0, 0, 0, 0}; }

std::string Usage::url() { return platform::Paths::join(platform::Paths::murmeloDir(), "cloud-speech-usage.json"); }
std::string Usage::lockURL() { return url() + ".lock"; }

Usage Usage::load() {
    std::optional<Usage> u;
    if (auto text = platform::Files::read(url())) u = decode(*text);
    // A new month begins with zero usage; the old file is simply overwritten by the next save.
    if (!u || u->month != thisMonth()) return fresh();
    return *u;
}

bool Usage::save() const {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    const nlohmann::json doc = {
        {"month", month}, {"seconds", seconds}, {"usd", usd}, {"calls", calls}, {"refusedForCap", refusedForCap}};
    // The result reports whether the write succeeded; charge relies on it.
    return platform::Files::atomicWrite(url(), IsoJson::encode(doc), 0600);
}

// Serialises threads of this process; the file lock below covers other processes.
std::mutex& usageLock() {
    static std::mutex m;
    return m;
}

std::optional<double> charge(std::string_view model, double seconds, double monthlyCapUSD) {
    const double cost = price(model, seconds);
    bool sent = false;
    {
        std::lock_guard<std::mutex> hold(usageLock());
        platform::Files::makeDirs(platform::Paths::murmeloDir());
        // Another process of this user (the command line beside the app) charges the same file.
        auto fileLock = platform::FileLock::acquire(Usage::lockURL());
        if (fileLock) {
            Usage u = Usage::load();
            // The negated comparison allows a total equal to the cap. Example: cap 5, usd 4.99,
            // cost 0.02 gives 5.01, which is refused.
            if (!(monthlyCapUSD < u.usd + cost)) {
                u.seconds += seconds;
                u.usd += cost;
                u.calls = countedOnce(u.calls);
                // A charge that cannot be kept must not let the take past the limit.
                sent = u.save();
            }
            // Reached when over the cap or when the save failed; the ledger is reloaded so only
            // the refusal count changes.
            if (!sent) {
                Usage r = Usage::load();
                r.refusedForCap = countedOnce(r.refusedForCap);
                r.save();
            }
        }
    }
    // A failed file lock leaves sent false, so the take is capped.
    if (!sent) {
        Stats::record("refine.cloud.capped");
        return std::nullopt;
    }
    CloudCredits::charge(cost);
    return cost;
}

void release(double cost, double seconds) {
    std::lock_guard<std::mutex> hold(usageLock());
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    auto fileLock = platform::FileLock::acquire(Usage::lockURL());
    Usage u = Usage::load();
    // Subtraction is clamped at zero. The call count is left as it was.
    u.seconds = std::max(u.seconds - seconds, 0.0);
    u.usd = std::max(u.usd - cost, 0.0);
    u.save();
    CloudCredits::charge(-cost);
}

}  // namespace murmelo::CloudSpeech
