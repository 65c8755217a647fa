#pragma once
// The rules that keep the permission wizard honest across copies of the app: which running copy
// speaks for the app, how the record an earlier launch left is trusted, how the ids this identity
// ever held are carried forward, and the login clock that says how long to let grants settle.
// Every rule takes its inputs as arguments; callers pass the live values.
#include "core/RawText.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo::QMSurvivalCore {

// ---- writer kinds ----
enum class WriterKind { installed, buildCopy, toolRun, other };

// An argument after the first begins with "--": toolRun. A path with no components, or one with a
// build folder or an ".app" above the bundle's own name: buildCopy. A path not ending in ".app" or
// outside the install roots: other. Otherwise installed. Both paths are examined, the bundle path first.
WriterKind writerKind(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                      const std::vector<std::string>& arguments, const std::string& homeDir);
bool mayWriteRecord(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                    const std::vector<std::string>& arguments, const std::string& homeDir);
bool isBuildCopyComponent(std::string_view name);
bool isBuildCopy(const std::string& path);

// ---- the prior record ----
inline constexpr const char* heldOnceKey = "held_once";

struct Prior {
    std::set<std::string> decision;  // ids to treat as held on the last run
    std::set<std::string> stored;    // ids that go on as held once
    std::string reason;              // which rule decided
    bool operator==(const Prior&) const = default;
};

Prior prior(const std::optional<std::string>& recordData, const std::optional<std::string>& ownBundleID,
            const std::optional<std::string>& ownTeamID, bool launchedBefore, const std::vector<std::string>& declaredIDs,
            const std::optional<std::vector<std::string>>& mirror);

// stored ∪ readsOnNow, less every confirmed loss.
std::set<std::string> mergeHeldOnce(const std::set<std::string>& stored, const std::set<std::string>& readsOnNow,
                                    const std::set<std::string>& confirmedLost);

// ---- login clock ----
inline constexpr double updateSettleSeconds = 60;
inline constexpr double loginSettleSeconds = 180;
inline constexpr double loginWindowSeconds = 600;

// The age that counts is the smaller of the login age (0 when unknown) and the uptime; inside the
// login window the larger of `update` and `login`, else `update`.
double settleWindow(std::optional<double> sinceLogin, double uptime, double update = updateSettleSeconds,
                    double login = loginSettleSeconds, double loginWindow = loginWindowSeconds);

// Serialises walks of the login records within the process.
std::mutex& utmpxLock();
// The latest console login of `user` in the login records (seconds since 1970).
std::optional<double> utmpxConsoleLogin(const std::string& user);
// The login records' answer, else the console device's change time when this user owns it.
std::optional<double> consoleLoginDate(const std::string& user);
std::optional<double> consoleLoginDate();  // the current user's
// Seconds from the current user's console login to `now`, never negative; nothing without a login.
std::optional<double> secondsSinceLogin(double now);

// The "hw.model" text; empty when unreadable.
std::string hardwareModel();
bool isVirtualMachine(const std::string& hwModel);

// ---- live extension checks, the act-request gate, the decision log's window ----
using CodeHash = std::vector<uint8_t>;  // the kernel's code directory hash: 20 bytes

// The path lies strictly inside an ".appex" folder of "<bundle>/Contents/PlugIns" (both standardised).
bool isOwnExtensionPath(const std::string& path, const std::string& bundlePath);
// "path", "code" or nothing: how a process with this executable path and running code serves as one
// of this build's extensions (`ownHashes`: extension folder name -> this build's code hash).
std::optional<std::string> extensionServes(const std::optional<std::string>& path, const std::string& bundlePath,
                                           const std::optional<CodeHash>& runningHash,
                                           const std::map<std::string, CodeHash>& ownHashes);
std::optional<std::vector<pid_t>> livePIDs();
std::optional<std::string> livePath(pid_t pid);
std::optional<CodeHash> kernelCodeHash(pid_t pid);
// The first process served by path, else the last served by code. A hash is read only when the path
// does not already prove the case.
std::optional<std::pair<pid_t, std::string>> findServingExtension(
    const std::string& bundlePath, const std::map<std::string, CodeHash>& ownHashes, const std::vector<pid_t>& pids,
    const std::function<std::optional<std::string>(pid_t)>& pathOf = livePath,
    const std::function<std::optional<CodeHash>(pid_t)>& hashOf = kernelCodeHash);

const std::set<std::string>& actFixtureBundleIDs();
// Expiry present, ahead of now and at most 600 s ahead; a virtual Mac; a fixture target; a nonce; a
// request file outside the bundle.
bool actHookAllowed(const std::string& hwModel, const std::string& targetBundleID, const std::optional<std::string>& nonce,
                    const std::string& markerPath, const std::string& bundlePath, std::optional<double> expires,
                    double now);

inline constexpr int decisionFileKeepLines = 400;
// The file text with `appending` added as its last line, blank lines dropped, the newest `keep` kept.
std::string trimmed(const std::string& existing, const std::string& appending, int keep);

// The system's path standardisation: a leading "~", "." and ".." pieces, doubled and trailing "/".
std::string standardizedPath(const std::string& path);

// ---- forced test windows ----
struct ForcedWindow {
    std::string window;         // "a", "b", "c" or "d"
    std::set<std::string> ids;  // never empty when parsed
    std::optional<double> until;
    bool operator==(const ForcedWindow&) const = default;
};
std::optional<ForcedWindow> parseForcedWindow(const std::optional<std::string>& bytes);
// Never turns an off reading on.
bool forcedReading(bool real, const std::string& id, bool isFreshCopy, pid_t pid, std::optional<pid_t> claimedPID,
                   double now, const std::optional<ForcedWindow>& marker, const std::string& hwModel,
                   const std::string& markerPath, const std::string& bundlePath);

// ---- self-test ----
// Every rule with made-up inputs; silent on success but for the one OK line.
bool selftest();
bool selftest(std::ostream& out, std::ostream& err);
namespace Seams {
// The writer kind ignores the resolved path (the self-test's own test proves it catches that).
void ignoreResolvedPath(bool on);
}  // namespace Seams

// A fixed-width text field: bytes up to the first zero, never past the width, invalid UTF-8 repaired.
std::string fixedString(const char* field, size_t width);

}  // namespace murmelo::QMSurvivalCore

namespace murmelo {
template <>
struct RawWords<QMSurvivalCore::WriterKind> {
    static constexpr std::pair<QMSurvivalCore::WriterKind, std::string_view> table[] = {
        {QMSurvivalCore::WriterKind::installed, "installed"},
        {QMSurvivalCore::WriterKind::buildCopy, "build-copy"},
        {QMSurvivalCore::WriterKind::toolRun, "tool-run"},
        {QMSurvivalCore::WriterKind::other, "other"},
    };
};
}  // namespace murmelo
