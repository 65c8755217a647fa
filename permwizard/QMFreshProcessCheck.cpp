// The fresh-process question: a child copy of this program answers which permissions it holds
// ("--permission-check"), the parent reads that answer, and the per-pane asks and the accessibility
// rule built on it.
#include "permwizard/QMPermissionWizard.h"

#include "core/Utf8.h"
#include "permissions/QMPermissionProbes.h"
#include "platform/Clock.h"
#include "platform/HelperProcess.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

namespace murmelo {

std::optional<std::string> QMPermissionWizard::freshChildExecutable;

namespace {

// What the child's reader and waiter threads hand to the polling parent.
struct ChildOutput {
    std::mutex mu;
    std::string bytes;
    std::atomic<bool> ended{false};
};

}  // namespace

std::optional<std::map<std::string, bool>> QMPermissionWizard::parseFreshAnswer(std::string_view output) {
    // A read that is not text counts as no answer.
    if (!isWellFormedUtf8(output)) return std::nullopt;
    // The last non-empty line that begins with "{"; log lines around it do no harm.
    std::optional<std::string_view> candidate;
    size_t end = output.size();
    while (end > 0) {
        const size_t nl = output.rfind('\n', end - 1);
        const size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        const std::string_view line = output.substr(start, end - start);
        if (!line.empty() && line.front() == '{') {
            candidate = line;
            break;
        }
        if (nl == std::string_view::npos) break;
        end = nl;
    }
    if (!candidate) return std::nullopt;
    const auto json = nlohmann::json::parse(candidate->begin(), candidate->end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    std::map<std::string, bool> grants;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_boolean()) return std::nullopt;
        grants[key] = value.get<bool>();
    }
    return grants;
}

std::optional<std::map<std::string, bool>> QMPermissionWizard::askFreshChild(double timeout) {
    // A sandboxed app cannot start a copy of itself.
    if (std::getenv("APP_SANDBOX_CONTAINER_ID")) return std::nullopt;
    if (!(timeout > 0)) return std::nullopt;  // no time to answer in: no child at all
    const auto executable = freshChildExecutable ? freshChildExecutable : platform::ProcessInfo::executablePath();
    if (!executable) return std::nullopt;

    auto out = std::make_shared<ChildOutput>();
    platform::HelperProcess::Handlers handlers;
    // The pipe is drained while the child runs, so a chatty child never stalls on a full pipe.
    handlers.output = [out](std::string bytes) {
        std::lock_guard<std::mutex> held(out->mu);
        out->bytes += bytes;
    };
    // Reported after the last chunk was handed over: once ended, the output is complete.
    handlers.terminated = [out](int) { out->ended = true; };
    std::string error;
    const auto child = platform::HelperProcess::launch(*executable, {permissionCheckFlag}, handlers, error);
    if (!child) return std::nullopt;
    child->closeInput();

    const double deadline = platform::Clock::monotonic() + timeout;
    while (!out->ended && platform::Clock::monotonic() < deadline) platform::Clock::sleep(0.05);
    if (!out->ended) {
        // An overstaying child is ended (dropping the last reference kills what SIGTERM left).
        child->terminate();
        return std::nullopt;
    }
    std::string bytes;
    {
        std::lock_guard<std::mutex> held(out->mu);
        bytes.swap(out->bytes);
    }
    return parseFreshAnswer(bytes);
}

int QMPermissionWizard::runPermissionCheckCLI() {
    const auto& permissions = configuredPermissions();
    if (permissions.empty()) {
        std::cerr << "permission-check: NOT MEASURED (configure() has not run)\n" << std::flush;
        return 2;
    }
    nlohmann::json answer = nlohmann::json::object();
    for (const auto& p : permissions) answer[p.id] = p.probe ? p.probe() : false;  // a later duplicate wins
    std::string line;
    try {
        line = answer.dump();  // keys sorted, no spaces
    } catch (const nlohmann::json::exception&) {
        return 2;  // an id that is not text: print nothing
    }
    std::cout << line << "\n" << std::flush;
    return 0;
}

void QMPermissionWizard::enableFreshProcessCheck() {
    freshProcessGrants = FreshGrants([] { return askFreshChild(4); });
    restartThisProcess = std::function<bool()>([] { return restartInBackground(); });
}

std::optional<std::string> QMPermissionWizard::accessibilityID() {
    return permissionID(QMPermissionProbes::Pane::accessibility());
}

bool QMPermissionWizard::canAskFreshForAccessibility() { return canAskFresh(QMPermissionProbes::Pane::accessibility()); }

void QMPermissionWizard::askFreshAboutAccessibility(std::function<void(std::optional<bool>)> completion) {
    askFresh(QMPermissionProbes::Pane::accessibility(), std::move(completion));
}

QMPermissionWizard::AccessibilityAsk QMPermissionWizard::askDecision(bool silent, std::optional<bool> fresh,
                                                                     bool freshAvailable) {
    if (silent) return AccessibilityAsk::nothing;
    if (!freshAvailable) return AccessibilityAsk::prompt;
    if (!fresh) return AccessibilityAsk::askFresh;
    return *fresh ? AccessibilityAsk::restart : AccessibilityAsk::prompt;
}

}  // namespace murmelo
