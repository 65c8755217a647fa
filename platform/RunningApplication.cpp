#include "platform/RunningApplication.h"

#include "platform/Application.h"
#include "platform/Bundle.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<pid_t>& log() {
    static std::vector<pid_t> v;
    return v;
}
RunningApplication::ActivateImpl& impl() {
    static RunningApplication::ActivateImpl f = [](const RunningApplication& app, unsigned) {
        {
            std::lock_guard<std::mutex> g(mu());
            log().push_back(app.pid);
        }
        if (app.pid == ::getpid() && Application::exists()) Application::shared().becomeActive();
        return true;
    };
    return f;
}
}  // namespace

RunningApplication RunningApplication::current() {
    RunningApplication a;
    a.pid = ::getpid();
    a.bundleIdentifier = Bundle::bundleIdentifier();
    a.localizedName = Bundle::info("CFBundleName");
    if (Application::exists()) a.activationPolicy = Application::shared().activationPolicy();
    return a;
}

bool RunningApplication::activate(unsigned options) const { return impl() ? impl()(*this, options) : false; }

void RunningApplication::exchangeActivate(ActivateImpl& other) { std::swap(impl(), other); }

std::vector<pid_t> RunningApplication::activationLog() {
    std::lock_guard<std::mutex> g(mu());
    return log();
}

}  // namespace platform
