#pragma once
// The typing-assistance log: one compact JSON line per decision worth explaining later (a proofread
// asked or refused, an offer, a field that could not be read, a typed write that found the wrong
// selection, learning from edits), in "type-assist.jsonl" under Application Support "Murmelo",
// owner-only, the last 500 lines. For diagnosis only: nothing reads it back except to trim it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::TypeAssistLog {

inline constexpr size_t keep = 500;
inline constexpr const char* queueLabel = "murmelo.type-assist.log";

// The file's location; its folder is created when missing (a failure is ignored).
std::string url();

// Builds the line now (the time is taken at the call) and hands the append to the log's serial
// queue; returns at once. Any thread. Optional values left out are left out of the line.
void note(const std::string& kind, const std::string& code, const std::string& app, int64_t characters,
          std::optional<int64_t> ms = std::nullopt, const std::optional<std::string>& seat = std::nullopt,
          const std::optional<std::string>& how = std::nullopt);

// The line `note` would append, without its line feed; none when it cannot be serialised.
std::optional<std::string> line(double at, const std::string& kind, const std::string& code, const std::string& app,
                                int64_t characters, std::optional<int64_t> ms, const std::optional<std::string>& seat,
                                const std::optional<std::string>& how);
// The file after appending `line` to `existing` (its text as read; none when missing or unreadable):
// blank pieces dropped, the oldest lines dropped beyond `keep`, one final line feed.
std::string appended(const std::optional<std::string>& existing, const std::string& line);

// Until every note made so far is in the file (tests, and the end of a process).
void waitForQueue();

}  // namespace murmelo::TypeAssistLog
