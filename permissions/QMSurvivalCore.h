#pragma once
// The rules that keep the permission wizard honest across copies of the app: which running copy
// speaks for the app, how the record an earlier launch left is trusted, how the ids this identity
// ever held are carried forward, and the login clock that says how long to let grants settle.
// Every rule takes its inputs as arguments; callers pass the live values.
#include "core/RawText.h"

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
