#include "platform/URLOpener.h"

#include <mutex>

namespace platform::URLOpener {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
struct State {
    bool answer = true;
    std::vector<std::string> opened;
};
State& st() {
    static State s;
    return s;
}
}  // namespace

bool open(const std::string& url) {
    std::lock_guard<std::mutex> g(mu());
    st().opened.push_back(url);
    return st().answer;
}

void setAnswer(bool answer) {
    std::lock_guard<std::mutex> g(mu());
    st().answer = answer;
}

std::vector<std::string> opened() {
    std::lock_guard<std::mutex> g(mu());
    return st().opened;
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    st() = State{};
}

}  // namespace platform::URLOpener
