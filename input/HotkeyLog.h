#pragma once
// A small diagnostic trail of the dictation key: why it fired or did not. Lines are appended on a
// queue of their own (the caller never waits for the disk) and the file is cut back to its last 600
// lines once it grows past 96,000 bytes.
#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

class HotkeyLog {
public:
    static constexpr int maxLines = 600;
    static constexpr long long trimAboveBytes = 96'000;

    // ~/.murmelo/hotkey.log
    static std::string url();
    // Stamp `line` with `at` (default: now) on the caller's thread and queue its append.
    static void write(std::string_view line, std::optional<double> at = std::nullopt);
    // Cut the file to its last `maxLines` non-empty lines when it is over the limit.
    static void trimIfNeeded(const std::string& path);
    // Wait until every queued append has been written (tests, orderly exit).
    static void flush();
    // The entry's time stamp: ISO 8601 in UTC with milliseconds, e.g. 2025-03-04T09:15:02.517Z.
    static std::string stamp(double secondsSince1970);
};

}  // namespace murmelo
