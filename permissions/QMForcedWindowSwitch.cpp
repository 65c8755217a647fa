/*
 * Routes each probe reading through a test-window file, but only on a Mac whose hardware model
 * reads as virtual. The marker is read only when it passes trusted(), and the parsed window is
 * cached for two seconds in the shared state. A claim file names the process that owns a window.
 * The first ordinary process to meet window "a" or "b" with no claim writes its own id there.
 * QMSurvivalCore::forcedReading decides the final answer from the real reading, the claim, the
 * window and the process facts gathered here.
 */
#include "permissions/QMForcedWindowSwitch.h"

#include "permissions/QMPermissionState.h"
#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMWizardProduct.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace murmelo::QMForcedWindowSwitch {
namespace {
// The per-process state. It holds the cached hardware model, the slug set before configure() and
// the last marker read. resetForTests replaces all three at once.
struct State {
    std::optional<std::string> model;
    std::optional<std::string> slugBeforeConfigure;
    struct Cache {
        std::optional<QMSurvivalCore::ForcedWindow> marker;
        double readAt = 0;
    };
    std::optional<Cache> cache;
};
State& st() {
    static State s;
    return s;
}
// How long a marker read is reused before the file is read again.
constexpr double kCacheSeconds = 2.0;
}  // namespace

std::optional<std::string>& slugBeforeConfigure() { return st().slugBeforeConfigure; }

// Only while the configured product's slug is still "app" and a non-empty earlier slug is known
// does the folder become the home folder plus "." plus that slug. Otherwise it is the folder of
// the permission record.
std::string dir() {
    const auto& slug = st().slugBeforeConfigure;
    if (QMWizardConfiguration::product().slug == "app" && slug && !slug->empty())
        return platform::Paths::join(platform::Paths::home(), "." + *slug);
    return platform::Paths::parent(QMPermissionState::fileURL());
}

std::string markerURL() { return platform::Paths::join(dir(), "permission-test-window.json"); }
std::string claimURL() { return platform::Paths::join(dir(), "permission-test-window.claim"); }

bool trusted(const std::string& path) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0) return false;
    return S_ISREG(sb.st_mode) && sb.st_uid == ::getuid();
}

const std::string& hwModel() {
    if (!st().model) st().model = QMSurvivalCore::hardwareModel();
    return *st().model;
}

bool isVM() { return QMSurvivalCore::isVirtualMachine(hwModel()); }

// Example traces: " 123\n" trims to "123" and gives 123. "-5" gives -5. A lone "+" or "-" gives
// nothing, "12a" gives nothing, and "99999999999" is outside the 32-bit range, so it gives
// nothing.
std::optional<pid_t> parseClaim(const std::string& text) {
    const std::string t = qmTrimmed(text);
    if (t.empty()) return std::nullopt;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    // strtoll reports digit strings too long for long long through ERANGE. The range test then
    // limits the value to what a 32-bit pid can hold.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(v);
}

bool reading(bool real, const std::string& id) {
    // Off a test Mac nothing is read or written.
    if (!isVM()) return real;
    const double now = platform::Clock::now();
    // The marker is read again when no read has been cached yet, when the last read is over two
    // seconds old, or when the clock now reads earlier than that read. With a read at 100.0, a
    // call at 101.5 reuses it and a call at 102.1 reads again.
    if (!st().cache || now - st().cache->readAt > kCacheSeconds || now < st().cache->readAt) {
        const std::string marker = markerURL();
        std::optional<QMSurvivalCore::ForcedWindow> window;
        if (trusted(marker)) window = QMSurvivalCore::parseForcedWindow(platform::Files::read(marker));
        st().cache = State::Cache{window, now};
    }
    const auto window = st().cache->marker;
    // With no trusted, parseable marker, the probe's own reading passes through unchanged.
    if (!window) return real;
    const auto arguments = platform::ProcessInfo::arguments();
    // A process started with --permission-check counts as fresh. It never claims a window, and
    // forcedReading is told of it.
    const bool fresh = std::find(arguments.begin(), arguments.end(), "--permission-check") != arguments.end();
    const std::string claimPath = claimURL();
    std::optional<pid_t> claim;
    if (auto text = platform::Files::read(claimPath)) claim = parseClaim(*text);
    const pid_t pid = platform::ProcessInfo::processIdentifier();
    // The first ordinary process that meets a window "a" or "b" claims it, whatever it reads.
    if (!claim && !fresh && (window->window == "a" || window->window == "b")) {
        // The claim is written before forcedReading runs, so this process already reads as the
        // claimant in the same call.
        platform::Files::atomicWrite(claimPath, std::to_string(pid));
        claim = pid;
    }
    // The marker path and bundle path are passed along with the window; how they affect the answer
    // is decided inside QMSurvivalCore.
    return QMSurvivalCore::forcedReading(real, id, fresh, pid, claim, now, window, hwModel(), markerURL(),
                                         platform::Bundle::bundlePath());
}

// Replacing the whole state drops the cached model, the earlier slug and the cached marker
// together.
void resetForTests() { st() = State{}; }

}  // namespace murmelo::QMForcedWindowSwitch
