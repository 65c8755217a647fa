/*
 * Answers this process's identifier, arguments, executable path and parent from /proc entries and
 * system calls. A test override is checked under a mutex before each real lookup of the arguments
 * or parent.
 */
#include "platform/ProcessInfo.h"

#include "platform/Files.h"

#include <mutex>
#include <optional>
#include <unistd.h>

namespace platform::ProcessInfo {

namespace {
struct Overrides {
    std::mutex mu;
    std::optional<std::vector<std::string>> args;
    std::optional<pid_t> parent;
};
Overrides& overrides() {
    static Overrides o;
    return o;
}
}  // namespace

pid_t processIdentifier() { return ::getpid(); }

std::optional<std::string> executablePath() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink adds no terminator, and a result that fills the whole buffer may have been cut
    // short, so it is treated as unreadable.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return std::nullopt;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

pid_t parentProcessIdentifier() {
    {
        std::lock_guard<std::mutex> g(overrides().mu);
        if (overrides().parent) return *overrides().parent;
    }
    return ::getppid();
}

namespace Script {
void setArguments(std::optional<std::vector<std::string>> args) {
    std::lock_guard<std::mutex> g(overrides().mu);
    overrides().args = std::move(args);
}
void setParentProcessIdentifier(std::optional<pid_t> pid) {
    std::lock_guard<std::mutex> g(overrides().mu);
    overrides().parent = pid;
}
}  // namespace Script

std::vector<std::string> arguments() {
    {
        std::lock_guard<std::mutex> g(overrides().mu);
        if (overrides().args) return *overrides().args;
    }
    // Read and split once, on the first call that finds no override, and kept for the life of the
    // process. A failed read caches an empty list.
    static const std::vector<std::string> args = [] {
        std::vector<std::string> out;
        auto raw = Files::read("/proc/self/cmdline");
        if (!raw) return out;
        std::string cur;
        for (char c : *raw) {
            if (c == '\0') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        // Each NUL ends an argument, empty ones included; text after the last NUL is kept only
        // when it is not empty.
        if (!cur.empty()) out.push_back(cur);
        return out;
    }();
    return args;
}

}  // namespace platform::ProcessInfo
