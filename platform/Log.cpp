/*
 * Writes each line to standard error under one mutex, or keeps it in memory while capturing; once
 * puts a per-process set of keys in front of line.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace platform::Log {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
struct State {
    bool capturing = false;
    std::vector<std::string> lines;
    std::set<std::string> onceKeys;
};
// Any thread may log, including one still finishing while the process exits: made once and never
// destroyed.
State& st() {
    static auto* s = new State;
    return *s;
}
}  // namespace

void line(std::string_view text) {
    std::lock_guard<std::mutex> g(mu());
    // A captured line is not also written.
    if (st().capturing) {
        st().lines.emplace_back(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    // Flushed per line so it shows at once.
    std::fflush(stderr);
}

void once(std::string_view key, std::string_view text) {
    {
        std::lock_guard<std::mutex> g(mu());
        // The key is taken under the lock before printing, so concurrent calls with one key print
        // once, captured or not. The lock is dropped before line(), which takes the same
        // non-recursive mutex.
        if (!st().onceKeys.insert(std::string(key)).second) return;
    }
    line(text);
}

void startCapture() {
    std::lock_guard<std::mutex> g(mu());
    st().capturing = true;
    // Each capture starts empty; stopCapture keeps the lines for captured().
    st().lines.clear();
}

void stopCapture() {
    std::lock_guard<std::mutex> g(mu());
    st().capturing = false;
}

std::vector<std::string> captured() {
    std::lock_guard<std::mutex> g(mu());
    return st().lines;
}

}  // namespace platform::Log
