/*
 * Every runModal call is appended to a request list and answered with the scripted answer, which
 * stays until script or reset changes it; before any script the answer is nothing, a cancel. One
 * mutex guards both.
 */
#include "platform/OpenPanel.h"

#include <mutex>

namespace platform::OpenPanel {
namespace {
struct State {
    std::optional<std::vector<std::string>> answer;
    std::vector<Request> requests;
};
std::mutex& mu() {
    static std::mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}
}  // namespace

std::optional<std::vector<std::string>> runModal(const Request& request) {
    std::lock_guard<std::mutex> g(mu());
    st().requests.push_back(request);
    return st().answer;
}

void script(std::optional<std::vector<std::string>> answer) {
    std::lock_guard<std::mutex> g(mu());
    st().answer = std::move(answer);
}

std::vector<Request> requests() {
    std::lock_guard<std::mutex> g(mu());
    return st().requests;
}

void reset() {
    std::lock_guard<std::mutex> g(mu());
    // Clears the script and the recorded requests together.
    st() = State{};
}

}  // namespace platform::OpenPanel
