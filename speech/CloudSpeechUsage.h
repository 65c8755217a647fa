#pragma once
// This month's own-key spending: seconds, dollars, charged requests and takes kept back by the limit,
// in "~/.murmelo/cloud-speech-usage.json". Every request is charged before its upload and given back
// when the provider turned it away.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::CloudSpeech {

struct Usage {
    std::string month;  // "yyyy-MM" in the person's time zone
    double seconds = 0;
    double usd = 0;
    int64_t calls = 0;
    int64_t refusedForCap = 0;
    bool operator==(const Usage&) const = default;

    static Usage fresh();  // this month, all zero
    // This month's ledger (a file of another month, or none, reads as fresh); writes nothing.
    static Usage load();
    bool save() const;  // false when the file could not be written
    static std::string thisMonth();
    static std::string url();
    static std::string lockURL();  // shared with other processes of this user
};

// Held around every read-modify-write of the ledger (before the file lock).
std::mutex& usageLock();

// The charge step before an upload: the cost of `seconds` of `model`, charged when the month stays
// within `monthlyCapUSD` (a total exactly at the limit passes), then charged to the credit ledger.
// Nothing when the take is kept back ("refine.cloud.capped"), including when the ledger cannot be
// written or locked.
std::optional<double> charge(std::string_view model, double seconds, double monthlyCapUSD);
// Gives back a charge (floored at zero), and the same to the credit ledger.
void release(double cost, double seconds);

}  // namespace murmelo::CloudSpeech
