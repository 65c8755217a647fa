/*
 * Holds the self-updater's process-wide state: settings under one mutex, the staged update and the
 * check's flags under another, the switches in the app's defaults, and the hooks other code
 * replaces. A staged update enters through `hold` or `holdInPlaceOf`, leaves through
 * `claimPending` or `dropPending`, and `returnPending` can put a claimed path back. `admitCheck`
 * and `finishCheck` bracket a check, and `scheduleSwap` freezes the staged entry. Log lines are
 * stamped when traced and appended to a per-app file on their own serial queue, and
 * `resetForTesting` puts all of it back to its initial values.
 */
#include "update/QMUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>

#include "core/CaptureDefaults.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/HttpConfig.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#ifndef MURMELO_UPDATE_TEAM_ID
// Used only when the build defines no team identifier. `Settings` starts from it, and so does
// `resetForTesting` through `Settings{}`.
#define MURMELO_UPDATE_TEAM_ID "PLACEHOLDR"
#endif

namespace murmelo {

namespace qmupdate_detail {
// Declared so `resetForTesting` can also clear the check's and the swap's own state, after the
// hooks.
void resetCheckState();
void resetSwapState();
}

namespace {

// `resetForTesting` assigns `Settings{}`, so these initialisers are the defaults it restores.
struct Settings {
    std::optional<std::string> feedBase;  // none: the configured "update" service
    std::string appKey;
    std::string teamID = MURMELO_UPDATE_TEAM_ID;
    double checkInterval = 21600;
    std::optional<std::string> headlessRestartLabel;
    std::vector<std::string> copyCheckIgnoresArgs;
    std::optional<std::string> targetBundlePath;
    std::optional<int32_t> targetPID;
    std::optional<std::string> logPath;
    // The delay before a held install is retried. `armLiveWorkRetry` clamps a negative value to 0.
    double liveWorkRetryInterval = 300;
};

std::mutex& settingsLock() {
    static std::mutex m;
    return m;
}
Settings& settings() {
    static Settings s;
    return s;
}

// The staged update and the check's flags; never held across a hook, a queue or the file system.
struct Staged {
    std::optional<std::string> pendingStaged;
    std::optional<std::string> pendingVersion;
    std::optional<int64_t> pendingBuild;  // none for a preview
    std::optional<std::string> pendingMetaNotes;
    std::optional<std::string> pendingMetaNotesURL;
    bool pendingMetaCritical = false;
    // While set, `holdInPlaceOf` refuses to restage and `admitCheck` turns new checks away.
    bool swapScheduled = false;
    // Set by `admitCheck` and cleared only by `finishCheck` or a reset, so at most one check is
    // admitted at a time.
    bool inFlight = false;
    bool liveWorkRetryArmed = false;
    // Raised by `countHeldFailure` and cleared only by `resetHeldFailures` or `resetForTesting`.
    int heldInstallFailures = 0;
};
std::mutex& stateLock() {
    static std::mutex m;
    return m;
}
Staged& staged() {
    static Staged s;
    return s;
}

// Plain atomics read without either lock. Once either `setHoldsNoLiveWork` or `declareLiveWork`
// runs, the declared flag stays true until `resetForTesting`.
std::atomic<bool> liveWorkDeclaredFlag{false};
std::atomic<bool> holdsNoLiveWorkFlag{false};

void declareLiveWork() { liveWorkDeclaredFlag = true; }

// A switch that reads on when its key is absent (or holds something other than a bool).
bool readSwitch(const char* key, bool absent) { return QMUpdate::defaults().boolean(key).value_or(absent); }

// Every write posts its own `onPolicyChanged` to the main loop, so `setFullyAutomatic` posts
// three.
void writeSwitch(const char* key, bool on) {
    QMUpdate::defaults().setBool(key, on);
    QMUpdate::onPolicyChange();
}

// Turns "/Applications/Foo.app" into "Foo". The dot must come after the first character, so ".app"
// keeps its name.
std::string bundleFileStem(const std::string& path) {
    std::string name = platform::Paths::lastComponent(path);
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

// ---- hooks ----
QMUpdateHook<bool()> QMUpdate::autoEnabled{[] { return QMUpdate::autoCheck(); }};
// Every notification hook defaults to doing nothing. `presentNotice` and `presentConfirm` start
// with no closure at all.
QMUpdateHook<void(const std::string&)> QMUpdate::onStatus{[](const std::string&) {}};
QMUpdateHook<void(const std::string&)> QMUpdate::onPendingUpdate{[](const std::string&) {}};
QMUpdateHook<void()> QMUpdate::onPolicyChanged{[] {}};
QMUpdateHook<bool()> QMUpdate::shouldDeferInstall{[] { return false; }};
// The only hook given `declareLiveWork`, which besides `setHoldsNoLiveWork` is the one way
// `liveWorkDeclared` turns true.
QMUpdateHook<bool()> QMUpdate::mustNotInstallNow{[] { return false; }, declareLiveWork};
QMUpdateHook<void(const std::string&)> QMUpdate::onJustUpdated{[](const std::string&) {}};
QMUpdateHook<void(const std::string&)> QMUpdate::onNewerBuildInstalled{[](const std::string&) {}};
QMUpdateHook<void(const std::string&, const std::string&)> QMUpdate::presentNotice{};
QMUpdateHook<bool(const std::string&, const std::string&, const std::string&, const std::string&)>
    QMUpdate::presentConfirm{};

bool QMUpdate::holdsNoLiveWork() { return holdsNoLiveWorkFlag; }
// Either answer declares the app's live work, even "none".
void QMUpdate::setHoldsNoLiveWork(bool none) {
    holdsNoLiveWorkFlag = none;
    declareLiveWork();
}
bool QMUpdate::liveWorkDeclared() { return liveWorkDeclaredFlag; }

// ---- settings ----
std::string QMUpdate::feedBase() {
    {
        std::lock_guard<std::mutex> held(settingsLock());
        if (settings().feedBase) return *settings().feedBase;
    }
    // The lock is released before asking HttpConfig. With no override and no configured service
    // the base is empty.
    return platform::HttpConfig::baseAddress(platform::HttpConfig::Service::update).value_or("");
}
void QMUpdate::setFeedBase(std::string base) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::lock_guard<std::mutex> held(settingsLock());
    settings().feedBase = std::move(base);
}

// Each getter returns a copy taken under the settings lock, and each setter moves the new value in
// under it.
#define QMUPDATE_SETTING(Type, getter, setter, field)       \
    Type QMUpdate::getter() {                                \
        std::lock_guard<std::mutex> held(settingsLock());    \
        return settings().field;                             \
    }                                                        \
    void QMUpdate::setter(Type value) {                      \
        std::lock_guard<std::mutex> held(settingsLock());    \
        settings().field = std::move(value);                 \
    }
QMUPDATE_SETTING(std::string, appKey, setAppKey, appKey)
QMUPDATE_SETTING(std::string, teamID, setTeamID, teamID)
QMUPDATE_SETTING(double, checkInterval, setCheckInterval, checkInterval)
QMUPDATE_SETTING(std::optional<std::string>, headlessRestartLabel, setHeadlessRestartLabel, headlessRestartLabel)
QMUPDATE_SETTING(std::vector<std::string>, copyCheckIgnoresArgs, setCopyCheckIgnoresArgs, copyCheckIgnoresArgs)
QMUPDATE_SETTING(std::optional<std::string>, targetBundlePath, setTargetBundlePath, targetBundlePath)
QMUPDATE_SETTING(std::optional<int32_t>, targetPID, setTargetPID, targetPID)
QMUPDATE_SETTING(double, liveWorkRetryInterval, setLiveWorkRetryInterval, liveWorkRetryInterval)
#undef QMUPDATE_SETTING

std::string QMUpdate::logPath() {
    std::lock_guard<std::mutex> held(settingsLock());
    // Worked out once and cached. A later change to the bundle's name does not move the log.
    if (!settings().logPath) {
        // The running app's name, even when the updater works on another copy: one log per app.
        std::string product = platform::Bundle::info("CFBundleName").value_or("");
        if (product.empty()) product = bundleFileStem(platform::Bundle::bundlePath());
        // An app named "Foo" logs to ~/Library/Logs/Foo/updater.log.
        settings().logPath = platform::Paths::home() + "/Library/Logs/" + product + "/updater.log";
    }
    return *settings().logPath;
}

platform::Defaults& QMUpdate::defaults() { return murmelo::captureDefaults(); }

// ---- switches ----
bool QMUpdate::autoCheck() { return readSwitch(kAutoCheck, true); }
void QMUpdate::setAutoCheck(bool on) { writeSwitch(kAutoCheck, on); }
bool QMUpdate::autoDownload() { return readSwitch(kAutoDownload, true); }
void QMUpdate::setAutoDownload(bool on) { writeSwitch(kAutoDownload, on); }
bool QMUpdate::autoInstall() { return readSwitch(kAutoInstall, true); }
void QMUpdate::setAutoInstall(bool on) { writeSwitch(kAutoInstall, on); }
bool QMUpdate::silentWhenActive() { return readSwitch(kSilentWhenActive, false); }
void QMUpdate::setSilentWhenActive(bool on) { writeSwitch(kSilentWhenActive, on); }

// On only while all three switches are on. The silent switch plays no part.
bool QMUpdate::fullyAutomatic() { return autoCheck() && autoDownload() && autoInstall(); }
void QMUpdate::setFullyAutomatic(bool on) {
    writeSwitch(kAutoCheck, on);
    writeSwitch(kAutoDownload, on);
    writeSwitch(kAutoInstall, on);
}

// Requires both the silent switch and automatic installs. Either one alone still asks.
bool QMUpdate::installsWithoutAsking() { return silentWhenActive() && autoInstall(); }

std::optional<double> QMUpdate::lastCheckDate() {
    // A number of any kind counts; NaN, infinities and anything at or below 0 mean no check yet.
    const auto value = defaults().object(kLastCheck);
    if (!value) return std::nullopt;
    // A real is tried first, then a date, then an integer.
    std::optional<double> seconds = value->asReal();
    if (!seconds) seconds = value->asDate();
    if (!seconds) {
        if (const auto whole = value->asInteger()) seconds = static_cast<double>(*whole);
    }
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    return seconds;
}

// Posted rather than called, so `onPolicyChanged` always runs later on the main loop, never inside
// the writer's call.
void QMUpdate::onPolicyChange() {
    platform::RunLoop::main().post([] { QMUpdate::onPolicyChanged(); });
}

// ---- the staged update ----
bool QMUpdate::hasPendingUpdate() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingStaged.has_value();
}
std::optional<std::string> QMUpdate::pendingUpdateVersion() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingVersion;
}
std::optional<std::string> QMUpdate::pendingUpdateNotes() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingMetaNotes;
}
std::optional<std::string> QMUpdate::pendingUpdateNotesURL() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingMetaNotesURL;
}
bool QMUpdate::pendingUpdateIsCritical() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingMetaCritical;
}

// Same as `holdInPlaceOf`, but the earlier path it may return is ignored.
void QMUpdate::hold(const std::string& stagedPath, const Appcast& entry) { (void)holdInPlaceOf(stagedPath, entry); }

// Replaces the staged path and all its metadata in one locked step. Once a swap is scheduled it
// changes nothing and answers none.
std::optional<std::string> QMUpdate::holdInPlaceOf(const std::string& stagedPath, const Appcast& entry) {
    std::lock_guard<std::mutex> held(stateLock());
    Staged& s = staged();
    if (s.swapScheduled) return std::nullopt;
    std::optional<std::string> putAside;
    // A different earlier path comes back, for example staging B over A returns A. Restaging A
    // over A returns none.
    if (s.pendingStaged && *s.pendingStaged != stagedPath) putAside = s.pendingStaged;
    s.pendingStaged = stagedPath;
    s.pendingVersion = entry.version;
    s.pendingBuild = entry.build;
    s.pendingMetaNotes = entry.notes;
    s.pendingMetaNotesURL = entry.notesURL;
    s.pendingMetaCritical = entry.critical;
    return putAside;
}

// Version and build must both match. A preview, which has no build, matches only an entry that
// also has none.
std::optional<std::string> QMUpdate::pendingStagedFor(const Appcast& entry) {
    std::lock_guard<std::mutex> held(stateLock());
    const Staged& s = staged();
    if (!s.pendingStaged || s.pendingVersion != entry.version || s.pendingBuild != entry.build) return std::nullopt;
    return s.pendingStaged;
}

std::optional<std::string> QMUpdate::pendingStagedPath() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().pendingStaged;
}

// Clears the entry only when the given path is still the staged one, so a stale caller cannot drop
// a newer staging. The swap flag is untouched.
bool QMUpdate::dropPending(const std::string& stagedPath) {
    std::lock_guard<std::mutex> held(stateLock());
    Staged& s = staged();
    if (s.pendingStaged != stagedPath) return false;
    s.pendingStaged.reset();
    s.pendingVersion.reset();
    s.pendingBuild.reset();
    s.pendingMetaNotes.reset();
    s.pendingMetaNotesURL.reset();
    s.pendingMetaCritical = false;
    return true;
}

// Whole means a real directory whose Info.plist names a plain executable that exists as a regular
// file under Contents/MacOS.
bool QMUpdate::stagedBundleWhole(const std::string& stagedPath) {
    struct stat st {};
    // `lstat` does not follow links, so a symlink at the staged path fails the check.
    if (::lstat(stagedPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const auto bytes = platform::Files::read(stagedPath + "/Contents/Info.plist");
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return false;
    const auto exe = info->find("CFBundleExecutable");
    if (exe == info->end() || !exe->is_string()) return false;
    const std::string name = exe->get<std::string>();
    // A name holding a slash, ".", or ".." could point outside Contents/MacOS, so it is rejected.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const std::string program = stagedPath + "/Contents/MacOS/" + name;
    return ::lstat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Restores only the path, and only when nothing was staged since. The metadata was never cleared
// by `claimPending`, so it is still in place.
void QMUpdate::returnPending(const std::string& stagedPath) {
    std::lock_guard<std::mutex> held(stateLock());
    if (!staged().pendingStaged) staged().pendingStaged = stagedPath;
}

// Takes the path out so that no second claim gets it. Version, build and notes stay for the status
// line.
std::optional<QMUpdate::Claim> QMUpdate::claimPending() {
    std::lock_guard<std::mutex> held(stateLock());
    Staged& s = staged();
    if (!s.pendingStaged) return std::nullopt;
    Claim claim{std::move(*s.pendingStaged), s.pendingVersion};
    s.pendingStaged.reset();
    return claim;
}

// Stages the preview marker with no build and the given notes, bypassing the swap check.
void QMUpdate::_devStagePreview(const std::string& version, const std::optional<std::string>& notes,
                                const std::optional<std::string>& notesURL, bool critical) {
    std::lock_guard<std::mutex> held(stateLock());
    Staged& s = staged();
    s.pendingStaged = kPreviewStaged;
    s.pendingVersion = version;
    s.pendingBuild.reset();
    s.pendingMetaNotes = notes;
    s.pendingMetaNotesURL = notesURL;
    s.pendingMetaCritical = critical;
}

// ---- held installs: the state the retry keeps ----
bool QMUpdate::isLiveWorkRetryArmed() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().liveWorkRetryArmed;
}
bool QMUpdate::isChecking() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().inFlight;
}
int QMUpdate::heldInstallFailures() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().heldInstallFailures;
}
// Answers the count including this failure, so the first call returns 1.
int QMUpdate::countHeldFailure() {
    std::lock_guard<std::mutex> held(stateLock());
    return ++staged().heldInstallFailures;
}
void QMUpdate::resetHeldFailures() {
    std::lock_guard<std::mutex> held(stateLock());
    staged().heldInstallFailures = 0;
}
void QMUpdate::disarmLiveWorkRetry() {
    std::lock_guard<std::mutex> held(stateLock());
    staged().liveWorkRetryArmed = false;
}

// A scheduled swap is reported ahead of a check in flight when both hold. Only `started` sets
// `inFlight`, which the caller must clear through `finishCheck`.
QMUpdate::Admission QMUpdate::admitCheck() {
    std::lock_guard<std::mutex> held(stateLock());
    if (staged().swapScheduled) return Admission::swapScheduled;
    if (staged().inFlight) return Admission::inFlight;
    staged().inFlight = true;
    return Admission::started;
}
void QMUpdate::finishCheck() {
    std::lock_guard<std::mutex> held(stateLock());
    staged().inFlight = false;
}

// Arms at most once. A second call while armed schedules nothing.
void QMUpdate::armLiveWorkRetry() {
    {
        std::lock_guard<std::mutex> held(stateLock());
        if (staged().liveWorkRetryArmed) return;
        staged().liveWorkRetryArmed = true;
    }
    // Queued after the lock is released, with a negative interval clamped to 0.
    q().asyncAfter(std::max(0.0, liveWorkRetryInterval()), [] { QMUpdate::retryHeldInstall(); });
}

// Answers true only for the first caller, and false again until `unscheduleSwap` clears the flag.
bool QMUpdate::scheduleSwap() {
    std::lock_guard<std::mutex> held(stateLock());
    if (staged().swapScheduled) return false;
    staged().swapScheduled = true;
    return true;
}
void QMUpdate::unscheduleSwap() {
    std::lock_guard<std::mutex> held(stateLock());
    staged().swapScheduled = false;
}
bool QMUpdate::isSwapScheduled() {
    std::lock_guard<std::mutex> held(stateLock());
    return staged().swapScheduled;
}

// ---- decisions ----
bool QMUpdate::asksBeforeInstall(bool interactive, bool silent, bool autoInstallOn) {
    // A background run never asks. Neither does an interactive one with both the silent switch and
    // automatic installs on.
    return interactive && !(silent && autoInstallOn);
}
// The same table as `asksBeforeInstall`: the app comes back in front exactly when the person was
// asked.
bool QMUpdate::relaunchesInFront(bool interactive, bool silent, bool autoInstallOn) {
    return asksBeforeInstall(interactive, silent, autoInstallOn);
}
// The interactive flag plays no part here. Only silent automatic installs go unannounced.
bool QMUpdate::announcesHeldUpdate(bool silent, bool autoInstallOn) { return !(silent && autoInstallOn); }
// The exact opposite of `asksBeforeInstall`. Live work is consulted only when nobody is asked.
bool QMUpdate::liveWorkGateApplies(bool interactive, bool silent, bool autoInstallOn) {
    return !interactive || (silent && autoInstallOn);
}

// With app key "k" this gives "qmupdate.k.checkForUpdates".
std::string QMUpdate::backgroundCheckNotification() { return "qmupdate." + appKey() + ".checkForUpdates"; }

// ---- the target's version ----
std::optional<int64_t> QMUpdate::buildNumber(const std::string& text) {
    // Accepts one optional sign followed by ASCII digits only. "+12" gives 12, while "", "-",
    // "1.2" and " 3" give none.
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign in place, so the most negative build still fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    // A value past the int64 range fails with an error and answers none rather than wrapping.
    const auto [end, ec] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (ec != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// Version "1.2" with build 34 reads "v1.2 (34)".
std::string QMUpdate::currentVersionString() {
    const auto [version, build] = currentVersion();
    return "v" + version + " (" + std::to_string(build) + ")";
}

// With a target bundle set, reads that copy's Info.plist rather than the running app's. Missing
// keys become "0" and build 0.
std::pair<std::string, int64_t> QMUpdate::currentVersion() {
    std::optional<std::string> version;
    std::optional<std::string> buildText;
    if (const auto target = targetBundlePath()) {
        const auto bytes = platform::Files::read(platform::MacFiles::onDisk(*target) + "/Contents/Info.plist");
        const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
        if (!info || !info->is_object()) {
            platform::Log::line("[QMUpdate] target bundle unreadable at " + *target);
            // An unreadable target answers ("0", 0) without the build warning below.
            return {"0", 0};
        }
        if (const auto it = info->find("CFBundleShortVersionString"); it != info->end() && it->is_string())
            version = it->get<std::string>();
        if (const auto it = info->find("CFBundleVersion"); it != info->end() && it->is_string())
            buildText = it->get<std::string>();
    } else {
        version = platform::Bundle::info("CFBundleShortVersionString");
        buildText = platform::Bundle::info("CFBundleVersion");
    }
    // A build that is present but not an integer, and a missing one, both compare as 0, and both
    // leave a warning trace.
    const auto build = buildText ? buildNumber(*buildText) : std::nullopt;
    if (!build)
        trace("warning: CFBundleVersion is '" + buildText.value_or("") + "' (not an integer); comparing as build 0");
    return {version.value_or("0"), build.value_or(0)};
}

// ---- the log ----
platform::SerialQueue& QMUpdate::q() {
    // Function-local statics, so each queue is created once, on first use.
    static platform::SerialQueue queue("qm.update");
    return queue;
}
platform::SerialQueue& QMUpdate::logQ() {
    static platform::SerialQueue queue("qm.update.log");
    return queue;
}

std::string QMUpdate::logLine(const std::string& message, double secondsSince1970) {
    // The person's region never changes the digits or the 24-hour clock; only the zone applies.
    ::tzset();
    // Seconds are floored, so 1.9 stamps as 1. A negative fraction moves back a whole second.
    const time_t whole = static_cast<time_t>(std::floor(secondsSince1970));
    struct tm local {};
    char stamp[32] = "";
    // If the conversion fails, the stamp stays empty and the line begins with " app: ".
    if (::localtime_r(&whole, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(stamp) + " app: " + message + "\n";
}

// Appends one line. Every failure along the way simply drops it, without reporting.
void QMUpdate::appendLogLine(const std::string& line) {
    const std::string path = logPath();
    if (!platform::Files::makeDirs(platform::Paths::parent(path), 0755)) return;
    // When the platform layer reports this open should fail, the line is dropped before any
    // descriptor is opened.
    if (platform::Files::shouldFail(path, platform::Files::Op::open)) return;
    // Made 0644 whatever the umask, when this line creates the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Created just now, so `fchmod` sets 0644 past the umask. A file that already exists keeps its
    // mode.
    if (fd >= 0) {
        ::fchmod(fd, 0644);
    } else if (errno == EEXIST) {
        // Only an existing file is reopened. Any other error from the first open drops the line.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) return;
    platform::Files::writeAll(fd, line);
    ::close(fd);
}

void QMUpdate::trace(const std::string& message) {
    platform::Log::line("[QMUpdate] " + message);
    // Stamped at the call, so a line queued behind others still shows when it was traced.
    const double at = platform::Clock::now();
    logQ().async([message, at] { appendLogLine(logLine(message, at)); });
}

void QMUpdate::status(const std::string& message) {
    trace(message);
    // Traced first, then reported on the main loop, so `onStatus` always runs there whatever
    // thread called.
    platform::RunLoop::main().post([message] { QMUpdate::onStatus(message); });
}

void QMUpdate::resetForTesting() {
    {
        std::lock_guard<std::mutex> held(settingsLock());
        // Each state block is reset under its own lock, one after the other, never both at once.
        settings() = Settings{};
    }
    {
        std::lock_guard<std::mutex> held(stateLock());
        staged() = Staged{};
    }
    liveWorkDeclaredFlag = false;
    holdsNoLiveWorkFlag = false;
    // Every hook goes back to the closure it was constructed with.
    for (auto* hook : {&autoEnabled, &shouldDeferInstall, &mustNotInstallNow}) hook->reset();
    for (auto* hook : {&onStatus, &onPendingUpdate, &onJustUpdated, &onNewerBuildInstalled}) hook->reset();
    onPolicyChanged.reset();
    presentNotice.reset();
    presentConfirm.reset();
    exitProcess.reset();
    startSwap.reset();
    relaunchWaitsFor.reset();
    startRelaunch.reset();
    // Cleared last, after the hooks are back at their defaults.
    qmupdate_detail::resetCheckState();
    qmupdate_detail::resetSwapState();
}

}  // namespace murmelo
