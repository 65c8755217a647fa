/*
 * Keeps the dictation key's diagnostic file. write stamps each line on the caller's thread and
 * hands it to one private serial queue. On that queue, append adds the line, making the folder if
 * needed, then trims the file. flush blocks until the queue has drained, so a reader sees every
 * line written before it.
 */
#include "input/HotkeyLog.h"

#include "core/Utf8.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SerialQueue.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

namespace murmelo {
namespace {

// One serial queue for all appends, so entries reach the file in the order write was called and no
// two writes overlap.
platform::SerialQueue& queue() {
    static platform::SerialQueue q("murmelo.hotkeylog");
    return q;
}

// The file is owner-only (0600) and its folder 0700. A trim follows every append, but it returns
// at the size check while the file is small.
void append(const std::string& path, const std::string& entry) {
    if (!platform::Files::append(path, entry, 0600)) {
        // Most likely the folder is not there yet: make it and write the entry as the whole file.
        platform::Files::makeDirs(platform::Paths::parent(path), 0700);
        platform::Files::append(path, entry, 0600);
    }
    HotkeyLog::trimIfNeeded(path);
}

}  // namespace

std::string HotkeyLog::url() { return platform::Paths::join(platform::Paths::murmeloDir(), "hotkey.log"); }

std::string HotkeyLog::stamp(double t) {
    const long long totalMs = std::llround(t * 1000.0);
    // Floors rather than truncates, so ms stays in 0...999 before the epoch: t = -0.5 gives
    // totalMs -500, whole -1, ms 500, i.e. 23:59:59.500 of the day before. t = 12.3456 gives
    // 12346, whole 12, ms 346.
    const long long whole = totalMs >= 0 ? totalMs / 1000 : (totalMs - 999) / 1000;
    const int ms = static_cast<int>(totalMs - whole * 1000);
    const std::time_t secs = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

void HotkeyLog::write(std::string_view line, std::optional<double> at) {
    std::string entry = stamp(at.value_or(platform::Clock::now()));
    entry += ' ';
    entry += line;
    entry += '\n';
    // The path is taken now, on the caller's thread, so a test's scratch home is the one written.
    queue().async([path = url(), entry = std::move(entry)] { append(path, entry); });
}

// A file that cannot be read or is not well-formed UTF-8 is left as it is. Empty lines are dropped
// while splitting, and the kept lines are rewritten atomically.
void HotkeyLog::trimIfNeeded(const std::string& path) {
    const auto size = platform::Files::size(path);
    if (!size || *size <= trimAboveBytes) return;
    const auto text = platform::Files::read(path);
    if (!text || !isWellFormedUtf8(*text)) return;
    std::vector<std::string_view> lines;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        const auto piece = rest.substr(0, nl);
        if (!piece.empty()) lines.push_back(piece);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // E.g. 700 non-empty lines give from = 100, keeping the last 600; with 600 or fewer, all are
    // kept.
    const size_t from = lines.size() > static_cast<size_t>(maxLines) ? lines.size() - maxLines : 0;
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    platform::Files::atomicWrite(path, out, 0600);
}

void HotkeyLog::flush() { queue().flush(); }

}  // namespace murmelo
