#pragma once
// The dictation history file "~/.murmelo/history.jsonl": one row per finished take, oldest first.
// No state is kept in memory; every operation opens, reads and writes the file itself, and every
// operation of this process runs one at a time, so an append never lands inside another
// operation's read-and-replace. Rows past the retention are purged after appends, the file is
// trimmed to its newest 20000 lines once it passes 24000, and it stays readable by its owner only.
#include "core/TranscriptEntry.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace murmelo {

class Transcript {
public:
    static constexpr int64_t cap = 20000;
    static constexpr int64_t trimAt = 24000;
    static constexpr size_t probeBytes = 262144;

    struct Summary {
        int64_t dictations = 0;
        int64_t words = 0;
        double minutes = 0;
        int64_t streak = 0;
        // Words per minute; 0 for half a minute or less, and for an impossible rate above 300.
        int64_t wordsPerMinute() const;
    };

    // Days for the streak, in a time zone ("" is the person's current zone).
    struct Calendar {
        std::string timeZone;
        static Calendar current() { return {}; }
        static Calendar utc() { return {"UTC"}; }
    };

    static std::string url();
    static std::optional<std::string> testURL();
    static void setTestURL(std::optional<std::string> path);

    // The text that names a row kept at `at` (ISO 8601, UTC, whole seconds).
    static std::string key(double at);

    // True when a row was fully written. Nothing is written while keeping history is off or for
    // blank text. `at` defaults to now.
    static bool append(const std::string& text, const std::optional<std::string>& app, double seconds,
                       bool delivered, const std::optional<std::string>& raw = std::nullopt,
                       const std::optional<std::string>& source = std::nullopt,
                       const std::optional<HeardReceipt>& receipt = std::nullopt,
                       const std::optional<std::string>& audio = std::nullopt,
                       std::optional<double> at = std::nullopt);
    static std::vector<TranscriptEntry> recent(int64_t n = 20);  // newest first
    static std::vector<TranscriptEntry> all();
    static std::optional<TranscriptEntry> last();
    static int64_t count();  // non-empty lines, readable or not
    // Attach (or with no text, clear) a later version of the row named by its key and its text.
    static bool attachEdit(const std::string& t, const std::string& deliveredText,
                           const std::optional<std::string>& edited, const std::optional<std::string>& by);
    static bool oldestMayBeExpired(std::optional<int64_t> hours = std::nullopt, std::optional<double> now = std::nullopt);
    static int64_t purgeExpired(std::optional<int64_t> hours = std::nullopt, std::optional<double> now = std::nullopt);
    static void trimIfNeeded();
    static void lockDown();
    // Delete the history, then run every registered forget hook (only for the real history).
    static void forgetEverything();
    // Other stores of the person's words register here to be deleted with the history.
    static void addForgetHook(std::function<void()> hook);

    static Summary summary(const std::optional<std::vector<TranscriptEntry>>& rows = std::nullopt,
                           std::optional<double> today = std::nullopt, const Calendar& calendar = Calendar::current());

    static bool selftest();
};

}  // namespace murmelo
