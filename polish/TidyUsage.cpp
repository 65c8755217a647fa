// The tidy pass's cost: the price table, the estimate of one call and the monthly ledger that caps it.
// The ledger fails closed: a booking that cannot be locked, read or kept refuses the call, and a ledger
// that cannot be decoded is copied aside before a fresh month starts over it.
#include "polish/Tidy.h"

#include "core/IsoJson.h"
#include "core/Stats.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Paths.h"


#include <limits>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

// One more, held at the largest count: the file is outside input and may already hold the limit.
int64_t countedOnce(int64_t n) { return n < std::numeric_limits<int64_t>::max() ? n + 1 : n; }

Tidy::Usage rolledOver(Tidy::Usage u) {
    const std::string month = Tidy::Usage::thisMonth();
    if (u.month != month) u = Tidy::Usage{month, 0, 0, 0, u.capUSD};
    return u;
}

// Keeps the undecodable bytes beside the ledger before a fresh record replaces them; one copy per
// distinct content, so a ledger that keeps failing does not fill the folder.
bool keptAside(const std::string& bytes) {
    const std::string folder = platform::Paths::parent(Tidy::Usage::url());
    const std::string prefix = platform::Paths::lastComponent(Tidy::Usage::url()) + ".unreadable-";
    for (const auto& name : platform::Files::list(folder))
        if (name.rfind(prefix, 0) == 0 && platform::Files::read(platform::Paths::join(folder, name)) == bytes) return true;
    return platform::Files::copyAside(Tidy::Usage::url(), ".unreadable-", platform::Clock::now()).has_value();
}

}  // namespace

const std::map<std::string, Tidy::Rates>& Tidy::prices() {
    static const std::map<std::string, Rates> table = {{"claude-haiku-5-5", {0.1, 0.5}}};
    return table;
}

double Tidy::price(const std::string& model, int64_t characters, std::optional<int64_t> systemCharacters) {
    Rates rates = unknownPrice;
    for (const auto& [id, r] : prices())
        if (model == id || model.rfind(id + "-", 0) == 0) {  // a dated variant costs the same
            rates = r;
            break;
        }
    const double system = static_cast<double>(systemCharacters.value_or(static_cast<int64_t>(characterCount(instruction()))));
    const double chars = static_cast<double>(characters);
    const double input = (chars + system) / 4.0;
    const double output = chars / 4.0 * 1.5;
    return (input * rates.input + output * rates.output) / 1'000'000.0;
}

std::string Tidy::Usage::thisMonth() {
    return platform::Clock::localMonth();
}

Tidy::Usage Tidy::Usage::fresh() { return Usage{thisMonth(), 0, 0, 0, 3.0}; }

std::string Tidy::Usage::url() { return platform::Paths::join(platform::Paths::murmeloDir(), "polish-usage.json"); }
std::string Tidy::Usage::lockURL() { return url() + ".lock"; }

std::optional<Tidy::Usage> Tidy::Usage::decode(std::string_view text) {
    const auto doc = IsoJson::decode(std::string(text));
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto month = doc->find("month");
    const auto usd = doc->find("usd");
    const auto calls = doc->find("calls");
    const auto refused = doc->find("refusedForCap");
    const auto cap = doc->find("capUSD");
    const auto end = doc->end();
    if (month == end || !month->is_string() || usd == end || !usd->is_number() || calls == end ||
        !calls->is_number_integer() || refused == end || !refused->is_number_integer() || cap == end || !cap->is_number())
        return std::nullopt;
    // A count beyond the 64-bit range is not a count this file could have been given.
    if ((calls->is_number_unsigned() && calls->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) ||
        (refused->is_number_unsigned() && refused->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
        return std::nullopt;
    return Usage{month->get<std::string>(), usd->get<double>(), calls->get<int64_t>(), refused->get<int64_t>(),
                 cap->get<double>()};
}

Tidy::Usage Tidy::Usage::load() {
    std::optional<Usage> u;
    if (auto text = platform::Files::read(url())) u = decode(*text);
    return rolledOver(u.value_or(fresh()));
}

bool Tidy::Usage::save() const {
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    const nlohmann::json doc = {
        {"month", month}, {"usd", usd}, {"calls", calls}, {"refusedForCap", refusedForCap}, {"capUSD", capUSD}};
    return platform::Files::atomicWrite(url(), IsoJson::encode(doc), 0600);
}

std::mutex& Tidy::lock() {
    static std::mutex m;
    return m;
}

bool Tidy::reserve(const std::string& model, int64_t characters, std::optional<int64_t> systemCharacters) {
    bool capped = false;
    bool booked = false;
    {
        std::lock_guard<std::mutex> hold(lock());
        platform::Files::makeDirs(platform::Paths::murmeloDir());
        // The command line and the app book into the same file; without the lock file a booking could be lost.
        auto fileLock = platform::FileLock::acquire(Usage::lockURL());
        if (!fileLock) return false;
        std::optional<Usage> stored;
        if (platform::Files::exists(Usage::url())) {
            const auto bytes = platform::Files::read(Usage::url());
            if (!bytes) return false;  // there but unreadable: nothing is known of this month's spending
            stored = Usage::decode(*bytes);
            if (!stored && !keptAside(*bytes)) return false;
        }
        Usage u = rolledOver(stored.value_or(Usage::fresh()));
        const double cost = price(model, characters, systemCharacters);
        if (u.capUSD < u.usd + cost) {
            u.refusedForCap = countedOnce(u.refusedForCap);
            u.save();
            capped = true;
        } else {
            u.usd += cost;
            u.calls = countedOnce(u.calls);
            booked = u.save();  // a booking that cannot be kept must not let the call past the cap
        }
    }
    if (capped) Stats::record("cleanup.polished.capped", 0, 0);
    return booked;
}

}  // namespace murmelo
