#pragma once
// The self-updater: static settings, switches, hooks and operations, no instances. It is product
// neutral; the app gives it its product key, its live-work hold and its dialogs at launch, then starts
// it. Every outcome becomes one line of the updater's log, so a person can read afterwards what it did.
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "update/QMUpdateHook.h"

#include "platform/DomainError.h"

namespace platform {
class Defaults;
class SerialQueue;
}  // namespace platform

namespace murmelo {

class QMUpdate {
public:
    // One entry of the update feed: the newest published build.
    struct Appcast {
        std::string version;
        int64_t build = 0;
        std::string url;
        std::string sha256;
        std::optional<std::string> minMacOS;
        std::optional<std::string> notes;
        std::optional<std::string> notesURL;
        bool critical = false;
        std::optional<double> published;  // seconds since 1970
    };

    // ---- settings (set on the main thread at launch, before the updater starts) ----
    // The feed's base address, an https origin without a trailing slash: the configured "update"
    // service, "" when this build has none.
    static std::string feedBase();
    static void setFeedBase(std::string base);
    // The product key: the app's folder on the feed host; while it is empty the updater does nothing.
    static std::string appKey();
    static void setAppKey(std::string key);
    // The code-signing team a downloaded build must carry.
    static std::string teamID();
    static void setTeamID(std::string team);
    static double checkInterval();
    static void setCheckInterval(double seconds);
    static std::optional<std::string> headlessRestartLabel();
    static void setHeadlessRestartLabel(std::optional<std::string> label);
    static std::vector<std::string> copyCheckIgnoresArgs();
    static void setCopyCheckIgnoresArgs(std::vector<std::string> args);
    // The bundle to update instead of the running one (Mac path text).
    static std::optional<std::string> targetBundlePath();
    static void setTargetBundlePath(std::optional<std::string> path);
    static std::optional<int32_t> targetPID();
    static void setTargetPID(std::optional<int32_t> pid);
    // ~/Library/Logs/<the running bundle's name>/updater.log, computed once.
    static std::string logPath();

    static constexpr int maxHeldInstallFailures = 3;

    // ---- the defaults store and its keys ----
    static platform::Defaults& defaults();
    static constexpr const char* kAutoCheck = "QMUpdateAutoCheck";
    static constexpr const char* kAutoDownload = "QMUpdateAutoDownload";
    static constexpr const char* kAutoInstall = "QMUpdateAutoInstall";
    static constexpr const char* kSilentWhenActive = "QMUpdateSilentWhenActive";
    static constexpr const char* kLastCheck = "QMUpdateLastCheck";
    static constexpr const char* kJustUpdatedTo = "QMUpdateJustUpdatedTo";
    static constexpr const char* kJustUpdatedAt = "QMUpdateJustUpdatedAt";
    static constexpr const char* kSwapFailVersion = "QMUpdateSwapFailVersion";
    static constexpr const char* kSwapFailCount = "QMUpdateSwapFailCount";

    // ---- switches: read from the store every time; a write stores, then reports the change ----
    static bool autoCheck();
    static void setAutoCheck(bool on);
    static bool autoDownload();
    static void setAutoDownload(bool on);
    static bool autoInstall();
    static void setAutoInstall(bool on);
    static bool silentWhenActive();
    static void setSilentWhenActive(bool on);
    // All three of check, download and install on; writing stores all three keys in that order.
    static bool fullyAutomatic();
    static void setFullyAutomatic(bool on);
    static bool installsWithoutAsking();
    // The last feed check (seconds since 1970) when one is stored above 0.
    static std::optional<double> lastCheckDate();
    // One call of `onPolicyChanged` on the main loop.
    static void onPolicyChange();

    // ---- hooks ----
    static QMUpdateHook<bool()> autoEnabled;                                // default: autoCheck()
    static QMUpdateHook<void(const std::string&)> onStatus;                 // main loop
    static QMUpdateHook<void(const std::string&)> onPendingUpdate;          // main loop
    static QMUpdateHook<void()> onPolicyChanged;                            // main loop
    static QMUpdateHook<bool()> shouldDeferInstall;                         // check queue; default false
    // Check queue; default false. Setting it declares the app's live work to the updater.
    static QMUpdateHook<bool()> mustNotInstallNow;
    static QMUpdateHook<void(const std::string&)> onJustUpdated;            // main loop
    static QMUpdateHook<void(const std::string&)> onNewerBuildInstalled;    // main loop
    // None by default: the updater then shows its own plain alert.
    static QMUpdateHook<void(const std::string& title, const std::string& message)> presentNotice;
    static QMUpdateHook<bool(const std::string& title, const std::string& message, const std::string& confirm,
                             const std::string& cancel)>
        presentConfirm;
    // An app without live work says so; this also declares the live-work hold.
    static bool holdsNoLiveWork();
    static void setHoldsNoLiveWork(bool none);
    // Whether the app declared its live work (set the hook above, or the flag).
    static bool liveWorkDeclared();

    // ---- the staged update, each read under the state lock ----
    static bool hasPendingUpdate();
    static std::optional<std::string> pendingUpdateVersion();
    static std::optional<std::string> pendingUpdateNotes();
    static std::optional<std::string> pendingUpdateNotesURL();
    static bool pendingUpdateIsCritical();
    // Stages a verified build as the pending update (unless a swap is already scheduled).
    static void hold(const std::string& staged, const Appcast& entry);
    // Gives a claimed build back after its install failed or was held, when nothing else is staged.
    static void returnPending(const std::string& staged);
    // Takes the staged build for installing: once per staging.
    struct Claim {
        std::string staged;
        std::optional<std::string> version;
    };
    static std::optional<Claim> claimPending();

    // ---- decisions (pure) ----
    static bool asksBeforeInstall(bool interactive, bool silent, bool autoInstall);
    static bool relaunchesInFront(bool interactive, bool silent, bool autoInstall);
    static bool announcesHeldUpdate(bool silent, bool autoInstall);
    static bool liveWorkGateApplies(bool interactive, bool silent, bool autoInstall);

    // "qmupdate." + appKey + ".checkForUpdates"
    static std::string backgroundCheckNotification();

    // The target bundle's version and build; ("0", 0) when it cannot be read.
    static std::pair<std::string, int64_t> currentVersion();
    // "v" + that version + " (" + its build + ")", as the support mail's subject shows it.
    static std::string currentVersionString();
    // A build number: an optional sign, then decimal digits only, within 64 bits.
    static std::optional<int64_t> buildNumber(const std::string& text);

    // A console line now, and a line of the updater's log on the log queue in call order.
    static void trace(const std::string& message);
    // `trace`, then `onStatus` on the main loop.
    static void status(const std::string& message);
    // Appends one whole line to the log file; every failure drops the line silently.
    static void appendLogLine(const std::string& line);
    // The log line for `message` at `secondsSince1970`, local time: "yyyy-MM-dd HH:mm:ss app: <message>\n".
    static std::string logLine(const std::string& message, double secondsSince1970);

    // The updater's work queue ("qm.update") and its log queue ("qm.update.log").
    static platform::SerialQueue& q();
    static platform::SerialQueue& logQ();

    // ---- the feed, the download and its verification ----
    // A request's result shared by the waiting caller and the request's completion; once `closed`, a
    // late completion changes nothing.
    struct FetchBox {
        std::mutex lock;
        std::optional<std::string> data;
        bool closed = false;
    };
    // The feed at feedBase + "/" + appKey + "/appcast.json"; nothing on any failure.
    static std::optional<Appcast> fetchAppcast();
    // The feed file's entry, by its key rules; nothing when a required key is missing or mistyped.
    static std::optional<Appcast> parseAppcast(std::string_view body);
    // One GET to its end on the calling thread: the body of a 200 answer (or of a file URL that was
    // read), else nothing. The wait ends at max(timeout, 1) + 2 s on the clock.
    static std::optional<std::string> syncFetch(const std::string& url, double timeout,
                                                size_t maxAnswerBytes = kMaxArchiveBytes);
    static constexpr size_t kMaxArchiveBytes = size_t(1) << 30;
    // Downloads, verifies and stages the entry's archive; the staged bundle's path, or an error of
    // domain "QMUpdate", code 1, whose text says which check refused it.
    static std::string downloadAndVerify(const Appcast& entry);
    // The staging folder of an entry: "QMUpdate-<appKey>-<version>-<build>" in the temporary folder.
    static std::string stagingFolder(const Appcast& entry);
    // A fresh folder beside `folder` for one download ("<folder>.download-" and six characters).
    static std::string makeWorkFolder(const std::string& folder);
    // Moves the verified `work` folder to the name `folder` in one step; whatever stood there before
    // is left in `work`. Throws the file system's error.
    static void publishStaging(const std::string& work, const std::string& folder);
    // Why the unpacked bundle at `bundle` cannot be staged: it is a link or not a folder, or something
    // in it is a link that leads outside it or nowhere (a loop, a missing target), a file that shares
    // its data with another name (a hard link, whose other names no path shows), or neither a file, a
    // folder nor a link. One line naming the entry; nothing when the bundle is a folder of its own.
    static std::optional<std::string> unsafeBundle(const std::string& bundle);
    static platform::DomainError err(const std::string& message);
    struct RunResult {
        bool ok = false;
        std::string output;  // standard output and error joined; empty when not UTF-8
    };
    // Runs a Mac tool (through this system's tool table) and waits for it.
    static RunResult run(const std::string& path, const std::vector<std::string>& args);

    // What the updater's two self-tests find: every wrong answer or unmeasured case in `failures`
    // (a "NOT MEASURED" line is a failure), and a summary or the control's outcome in `notes`.
    struct SelftestResult {
        std::vector<std::string> failures;
        std::vector<std::string> notes;
    };
    // The install gate's own test against archives of the running bundle: a wrong digest, half an
    // archive, a changed resource and an ad hoc re-signing must be refused; a good archive is the control
    // when Gatekeeper accepts the running bundle. The running bundle's Info.plist must stay untouched.
    static SelftestResult gateSelftest();
    // The gate the test above feeds (`downloadAndVerify` unless a test puts a variant in its place).
    static QMUpdateHook<std::string(const Appcast&)> gateUnderTest;
    // The swap script's `running` function proved on real processes from two fake bundles in a scratch
    // folder: a role process is not a copy, a real copy and a plain launch are, at a path holding a space
    // and a backslash. A started process is asked for up to `visibilityAsks` times, 0.1 s apart, before
    // its case is NOT MEASURED.
    static SelftestResult copyCheckSelftest(int visibilityAsks = 40);
    // The function text the test above runs for a role list (`shimRunningFunction` unless replaced).
    static QMUpdateHook<std::string(const std::vector<std::string>&)> copyCheckUnderTest;

    // ---- the swap script and the quit for an update ----
    // Starts the detached script that waits for this process (or `targetPID`) to end, swaps the staged
    // bundle in at the installed path under the path's lock and, with `relaunch`, opens it once; with
    // `relaunch` this process is then asked to quit. `markVersion` is recorded as the version just
    // installed. Throws the refusals (domain "QMUpdate") or the spawn's error; a second call in one
    // process spawns nothing.
    static void swapAndRelaunch(const std::string& staged, bool relaunch, bool foreground,
                                const std::optional<std::string>& markVersion);
    // Main thread: ends attached sheets, asks the application to quit and, when the quit is refused,
    // exits with 0 after `kQuitGrace` seconds on the clock.
    static void terminateForUpdate();
    // `terminateForUpdate` posted to the main loop.
    static void postQuitForUpdate();
    static constexpr double kQuitGrace = 3;
    // Whether a bundle at `path` (Mac path text) may be replaced by an update: a ".app" in
    // /Applications or the home's Applications folder, at any depth, and not inside another app.
    static bool installsInPlace(const std::string& path, const std::string& home);
    // posix_spawn in a session of its own (descriptors from 3 up closed, standard streams on
    // /dev/null); when that cannot start, a plain child the same way, and the log says which. The
    // child's pid; throws when both fail.
    static int spawnDetached(const std::vector<std::string>& argv);
    static void markJustUpdated(const std::string& version);
    // The script's shell function `running <bundle>` (no final line break): whether a copy of that
    // bundle runs. A run of its executable whose first argument is "--permission-check", or one of the
    // roles in `ignoring` that keep only letters, digits, "-" and "_", does not count.
    static std::string shimRunningFunction(const std::vector<std::string>& ignoring);
    // `text` in single quotes, each "'" written as '\''.
    static std::string shellQuote(const std::string& text);

    // The script's waits. The product always uses the defaults; tests shorten them.
    struct SwapTimings {
        double poll = 0.3;            // between checks of the old process and of a running copy
        int exitChecks = 600;         // checks of the old process before the swap is abandoned
        int lockWait = 1800;          // seconds waited for another shim's lock
        int oldLockMinutes = 5;       // an old-style lock folder unchanged this long is removed
        int copyWaitDefault = 60;     // seconds, when "QMU_COPY_WAIT" is unset or not a number
        int openAttempts = 20;
        int maxOpens = 3;
        int appearWait = 10;          // seconds for a process to appear after an open returned 0
        double failedOpenPause = 1.5;
    };
    static SwapTimings swapTimings();
    static void setSwapTimingsForTesting(const SwapTimings& timings);

    // What `swapAndRelaunch` hands to /bin/sh: "/bin/sh", "-c", the script, "murmelo-swap", then
    // the script's inputs as positional arguments (never spliced into its text).
    struct SwapPlan {
        std::string installed;  // Mac path text
        std::string finalPath;  // Mac path text
        int pid = 0;
        std::vector<std::string> argv;
    };
    static SwapPlan swapPlan(const std::string& staged, bool relaunch, bool foreground);
    // The fixed text of the script for these choices.
    static std::string swapScript(bool relaunch, bool foreground, bool restart, bool reRegister);

    // `swapScheduled` under the state lock: false when a swap was already scheduled in this process.
    static bool scheduleSwap();
    // After a failed start, so a later attempt may start a swap.
    static void unscheduleSwap();
    static bool isSwapScheduled();

    // The process exit after a refused quit (tests keep the process).
    static QMUpdateHook<void(int)> exitProcess;

    // ---- the start and the checks ----
    // Once per process on the main thread, after the key, the live-work hold and the dialogs are set:
    // refuses where it cannot work, reports the last swap, checks 20 s in and every `checkInterval`.
    static void start();
    // Admits one check at a time (none once a swap is scheduled) and runs it on `q`. Any thread.
    static void checkNow(bool interactive);
    // An automatic check when the last one is at least `seconds` old.
    static void checkIfStale(double seconds);
    // One feed check and its install decision (on `q`, from `checkNow`).
    static void runCheck(bool interactive);
    // The installable-location rule against five controls and ten decoys; the failures (none: it holds).
    static std::vector<std::string> locationSelftest();
    // The local time as "h:mma", lower-cased ("9:05am").
    static std::string timeStamp();
    // ", published " + the date ("h:mma" today, else "MMM d, h:mma", lower-case am/pm); "" without one.
    static std::string publishedSuffix(const std::optional<double>& published);
    // Runs `block` on the main run loop, waking it at once.
    static void onMainRunLoop(std::function<void()> block);
    // A notice on the main run loop: the app comes forward, then `presentNotice` (or a console line
    // when the app set none).
    static void alert(const std::string& title, const std::string& message);
    // The install question on the main run loop; the caller waits at most `kConfirmWait` seconds on
    // the clock, and no answer is "Later".
    static bool confirmInstall(const std::string& version, int64_t build);
    static constexpr double kConfirmWait = 300;
    static constexpr double kFirstCheckDelay = 20;
    static constexpr double kCheckTolerance = 300;
    static constexpr int kSwapAttemptLimit = 3;

    // ---- held installs, the install on quit, the preview and the command-line run ----
    // Seconds between retries of a held install (300 unless set; 0 or less retries at once).
    static double liveWorkRetryInterval();
    static void setLiveWorkRetryInterval(double seconds);
    // Whether one delayed retry is scheduled (at most one ever is).
    static bool isLiveWorkRetryArmed();
    // Consecutive failed starts of a held install in this process; a successful start resets it.
    static int heldInstallFailures();
    // Whether a feed check runs now.
    static bool isChecking();
    enum class HeldRetry { stop, wait, install };
    // Stop unless an update is pending and automatic install is on; else wait while something holds.
    static HeldRetry heldRetry(bool pending, bool autoInstall, bool holds);
    // The host's courtesy hold: `shouldDeferInstall()` while silent installs are off; never asked
    // while they are on.
    static bool courtesyHolds();
    // Schedules `retryHeldInstall` on the work queue after the retry interval, unless one is armed.
    static void armLiveWorkRetry();
    // The scheduled retry: installs the held update with a background relaunch once nothing holds it,
    // re-arms while something does, and gives up after `maxHeldInstallFailures` failed starts.
    static void retryHeldInstall();
    // Main thread, as the app quits: hands a pending update to the swap script without relaunch.
    // Neither the holds nor the automatic-install switch are asked; the person is leaving anyway.
    static void installPendingOnQuitIfAny();
    // Makes the pending update a preview staged at "/dev/null", which every install path refuses.
    static constexpr const char* kPreviewStaged = "/dev/null";
    static void _devStagePreview(const std::string& version, const std::optional<std::string>& notes,
                                 const std::optional<std::string>& notesURL, bool critical);
    // The first id in `running` that is not `me`.
    static std::optional<int32_t> headlessTarget(const std::vector<int32_t>& running, int32_t me);
    // The command-line update run: progress lines on standard output, then `exitProcess` with
    // 0 (current, or handed to the swap), 1 (failed), 2 (no answer), 3 (macOS too old) or 4 (held).
    // Returns only when `exitProcess` does (tests).
    static void runHeadlessUpdateAndExit(bool launchIfNotRunning);
    // The same run, answering its result code instead of ending the process.
    static int runHeadlessUpdate(bool launchIfNotRunning);
    // Dotted versions compared number by number: empty ones dropped, one that is not a number 0,
    // a missing one 0.
    static std::strong_ordering compareVersions(const std::string& a, const std::string& b);
    // The version and build of the target bundle on disk: none unless its Info.plist reads and holds a
    // text short version; a build that is not a decimal number counts as 0.
    static std::optional<std::pair<std::string, int64_t>> diskVersion();
    // Whether this Mac runs at least the dotted version (its first three numbers; others ignored).
    static bool osAtLeast(const std::string& version);
    // One plain sentence for the person about a failed download, verification or swap.
    static std::string plainFailure(const std::exception& error);
    // The target's "CFBundleName", else its file name without extension, else "the app".
    static std::string appDisplayName();
    // ---- installing now, and relaunching into a build already on disk ----
    // Main thread. The person asked for the staged update: nothing staged becomes an interactive
    // check; a copy outside an installable location is refused with a trace; else the build is
    // claimed (once) and handed to the swap on `q`, relaunching in front. A failed swap gives the
    // build back, so the request can be made again.
    static void installPendingNow();
    // Main thread. A newer build already sits under the running copy: a child shell waits (at most
    // 100 polls 0.2 s apart) for this process to end and opens the bundle again, then the app quits
    // for the update. Nothing happens when the target is not an installable ".app" or its version
    // cannot be read; a child that does not start leaves the app running.
    static void relaunchIntoInstalledBuild(bool foreground);
    // The text "/bin/sh -c" runs for that relaunch: wait for `pid`, then `openTool` ("-g " unless in
    // front) with `bundle` quoted so the shell takes every character literally.
    static std::string relaunchCommand(int pid, bool foreground, const std::string& openTool, const std::string& bundle);
    // The process the relaunch waits for: this one unless a test stands another in.
    static QMUpdateHook<int()> relaunchWaitsFor;
    // Starts the relaunch child (argument vector, program first) with standard output and error on
    // the null device and does not wait; the failure's text, or none when it started.
    static QMUpdateHook<std::optional<std::string>(const std::vector<std::string>& argv)> startRelaunch;

    // How an install hands a claimed build over; the swap script unless a test records it.
    static QMUpdateHook<void(const std::string& staged, bool relaunch, bool foreground,
                             const std::optional<std::string>& markVersion)>
        startSwap;

    // ---- tests ----
    // Settings, staged update and the log path back to their first values (hooks: each `reset`).
    static void resetForTesting();
    // The pid of the last script `swapAndRelaunch` started.
    static std::optional<int> lastShimPid();
    // Makes the session spawn, the plain child, or both fail with EAGAIN.
    static void failSpawnsForTesting(bool session, bool plain);

private:
    // The held-install failure count under the state lock: one more (the new count), or back to 0.
    static int countHeldFailure();
    static void resetHeldFailures();
    // Clears the armed mark as the scheduled retry starts.
    static void disarmLiveWorkRetry();
    // `checkNow`'s admission under the state lock, and the end of the check it admitted.
    enum class Admission { started, swapScheduled, inFlight };
    static Admission admitCheck();
    static void finishCheck();
    // The launch's report of the last swap.
    static void reportLastSwap();
    // `hold`, answering the staged bundle the new one took the place of (none when nothing else was
    // pending), so that the caller may clear its folder away once the new one is pending.
    static std::optional<std::string> holdInPlaceOf(const std::string& staged, const Appcast& entry);
    // The pending build's staged bundle when it is `entry`'s version and build.
    static std::optional<std::string> pendingStagedFor(const Appcast& entry);
    static std::optional<std::string> pendingStagedPath();
    // Forgets the pending record when it still names `staged`; whether it did.
    static bool dropPending(const std::string& staged);
    // Whether a staged bundle is still there whole: a folder (not a link) whose Info.plist names an
    // executable that is a file in it.
    static bool stagedBundleWhole(const std::string& staged);
    // The check's steps from the download on: the build to decide about, from the pending record
    // when it is this entry's and still whole, else downloaded; whether it came from the record.
    struct Fetched {
        std::string staged;
        bool kept = false;
    };
    static Fetched stagedBuildFor(const Appcast& entry);
    // `holdInPlaceOf`, then the replaced build's staging folder cleared away.
    static void holdNewest(const std::string& staged, const Appcast& entry);
};

}  // namespace murmelo
