#include "platform/ProcessInfo.h"

#include "platform/Files.h"

#include <unistd.h>

namespace platform::ProcessInfo {

pid_t processIdentifier() { return ::getpid(); }

std::vector<std::string> arguments() {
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
        if (!cur.empty()) out.push_back(cur);
        return out;
    }();
    return args;
}

}  // namespace platform::ProcessInfo
