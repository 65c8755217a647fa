// The swap of a staged build into place: the detached shell script that waits for the app to end,
// takes the installed path's lock, repairs what a cut-off swap left, decides whether the swap is still
// wanted, swaps, and opens the new build once; and the quit that lets it begin.
#include "update/QMUpdate.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Launcher.h"
#include "platform/MacFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Files.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
#include "platform/Tools.h"

// Passed to `posix_spawn` so the spawned shim gets this process's environment.
extern char** environ;

namespace murmelo {

namespace {

// Single mutex guarding every field of the swap state, taken by each accessor below.
std::mutex& swapLock() {
    static std::mutex m;
    return m;
}
// Process-wide swap bookkeeping: the script's wait settings, the pid of the last shim started, and
// two flags that make the session spawn or the plain spawn refuse.
struct SwapState {
    QMUpdate::SwapTimings timings;
    std::optional<int> lastShim;
    bool failSession = false;
    bool failPlain = false;
};
SwapState& swapState() {
    static SwapState s;
    return s;
}

// "/a/./b//c/../d/" -> "/a/b/d": the path standardised as text, without touching the disk.
std::string standardized(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    // The loop also runs at the very end of the string, so a trailing part is still read. A ".."
    // pops one kept part but never climbs above the root: "/../a" gives "/a".
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    // A relative path keeps no leading slash; one that reduces to nothing, such as "a/..", comes
    // back as given.
    if (path.empty() || path[0] != '/') return out.empty() ? path : out.substr(1);
    return out.empty() ? "/" : out;
}

std::string lowered(std::string s) {
    // The cast to unsigned char keeps bytes above 127 out of tolower's undefined range; only ASCII
    // letters change.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string number(double value) {
    // Waits are written as plain decimals the shell's sleep reads ("0.3", "1.5", "2").
    char text[32];
    // %g drops trailing zeros, so 0.30 is written "0.3" and 2.0 is written "2".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string replaced(std::string text, const std::string& slot, const std::string& value) {
    // The search resumes after the inserted value, so a value that itself holds the slot text is
    // not expanded again.
    for (size_t at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size()))
        text.replace(at, slot.size(), value);
    return text;
}

// Reads CFBundleIdentifier from the bundle's Info.plist; an unreadable file, a top level that is
// not a dictionary, or a key that is missing or not a string all give "".
std::string bundleIdentifier(const std::string& diskBundle) {
    const auto bytes = platform::Files::read(diskBundle + "/Contents/Info.plist");
    const auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return "";
    const auto it = info->find("CFBundleIdentifier");
    return it != info->end() && it->is_string() ? it->get<std::string>() : "";
}

// How a spawn ended: started, or which stage refused it with which code.
struct SpawnOutcome {
    // `setup` means the attributes or file actions could not be prepared; `spawn` means
    // posix_spawn itself refused. `rc` holds that step's error code.
    enum class Stage { started, setup, spawn } stage = Stage::started;
    int rc = 0;
};

// Starts argv[0] with the standard streams on /dev/null; in a session of its own with nothing else
// inherited when `detached`. The attributes, the file actions and the argument copies are released
// on every path.
SpawnOutcome spawnWith(const std::vector<std::string>& argv, bool detached, bool refuse, pid_t& pid) {
    // Owned copies supply the mutable char pointers posix_spawn takes and stay alive until it
    // returns.
    std::vector<std::string> copies(argv.begin(), argv.end());
    std::vector<char*> raw;
    for (auto& a : copies) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    const int actionsRc = posix_spawn_file_actions_init(&actions);
    const int attrRc = posix_spawnattr_init(&attr);
    // The first failing init decides the setup code. Later steps run only while setup is still 0.
    int setup = actionsRc != 0 ? actionsRc : attrRc;
    for (int fd = 0; fd <= 2 && setup == 0; ++fd)
        setup = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    // The Mac's close-on-exec default: nothing of this process but the three streams reaches the shim.
    if (setup == 0 && detached) setup = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A new session takes the shim out of the app's session and process group.
    if (setup == 0 && detached) setup = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    SpawnOutcome outcome;
    if (setup != 0) {
        outcome = {SpawnOutcome::Stage::setup, setup};
    } else {
        // `refuse` stands in EAGAIN for a real spawn, so the tests can drive the fallback path;
        // `pid` is written only by a spawn that succeeds.
        const int rc = refuse ? EAGAIN : posix_spawn(&pid, copies[0].c_str(), &actions, &attr, raw.data(), environ);
        if (rc != 0) outcome = {SpawnOutcome::Stage::spawn, rc};
    }
    // Only what initialised is destroyed, so a failed init is never paired with a destroy.
    if (actionsRc == 0) posix_spawn_file_actions_destroy(&actions);
    if (attrRc == 0) posix_spawnattr_destroy(&attr);
    return outcome;
}

}  // namespace

// Replaceable exit used by the forced quit; by default it calls std::exit with the code given.
QMUpdateHook<void(int)> QMUpdate::exitProcess{[](int code) { std::exit(code); }};

QMUpdate::SwapTimings QMUpdate::swapTimings() {
    std::lock_guard<std::mutex> held(swapLock());
    // Returns a copy taken under the lock, so the caller never reads fields while a test is
    // changing them.
    return swapState().timings;
}
namespace qmupdate_detail {
// Bumped by a reset for testing: a quit for an update posted before it (and its grace, which ends in
// an exit) does nothing after it.
std::atomic<uint64_t>& quitEpoch() {
    // Each queued quit compares this with the value it captured when posted.
    static std::atomic<uint64_t> epoch{0};
    return epoch;
}

// No shim started yet in this process, spawns that work and the script's own waits (tests).
void resetSwapState() {
    std::lock_guard<std::mutex> held(swapLock());
    swapState().lastShim.reset();
    swapState().failSession = false;
    swapState().failPlain = false;
    swapState().timings = QMUpdate::SwapTimings{};
    // Bumping the epoch disarms every quit and grace exit already posted.
    ++quitEpoch();
}
}  // namespace qmupdate_detail

void QMUpdate::setSwapTimingsForTesting(const SwapTimings& timings) {
    std::lock_guard<std::mutex> held(swapLock());
    swapState().timings = timings;
}
std::optional<int> QMUpdate::lastShimPid() {
    std::lock_guard<std::mutex> held(swapLock());
    return swapState().lastShim;
}
void QMUpdate::failSpawnsForTesting(bool session, bool plain) {
    std::lock_guard<std::mutex> held(swapLock());
    swapState().failSession = session;
    swapState().failPlain = plain;
}

// What the Mac's endSheet(_:) answers: the sheet was stopped.
constexpr int kSheetStopped = -1000;

// Wraps the text in single quotes and writes each quote as '\'' : "it's" becomes 'it'\''s', which
// the shell reads back as one word.
std::string QMUpdate::shellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Accepts only an .app whose parent, with links resolved and case ignored, sits under
// /Applications/ or the home's Applications/, at any depth, and not inside another bundle.
// "/Applications/Tools/Foo.app" passes. "/Applications/Host.app/Contents/Foo.app" fails on
// ".app/". "~/Downloads/Foo.app" fails both prefixes.
bool QMUpdate::installsInPlace(const std::string& path, const std::string& home) {
    const std::string bundle = standardized(path);
    if (!endsWith(bundle, ".app")) return false;
    // The trailing slash keeps "/applicationsX/" from matching the "/applications/" prefix, and it
    // lets ".app/" match even at the end.
    const std::string parent = lowered(platform::MacFiles::resolvingLinks(platform::Paths::parent(bundle))) + "/";
    if (parent.find(".app/") != std::string::npos) return false;
    if (parent.rfind("/applications/", 0) == 0) return true;
    const std::string homeApps = lowered(platform::MacFiles::resolvingLinks(standardized(home))) + "/applications/";
    return parent.rfind(homeApps, 0) == 0;
}

// Tries a detached spawn first; if setup or the spawn fails, it logs and falls back to a plain
// spawn in this session. Throws std::system_error when argv is empty or both spawns fail, and
// otherwise returns the shim's pid.
int QMUpdate::spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "could not start the swap shim");
    // The test flags are copied under the lock and used after it is released, so no spawn runs
    // while the lock is held.
    bool failSession = false, failPlain = false;
    {
        std::lock_guard<std::mutex> held(swapLock());
        failSession = swapState().failSession;
        failPlain = swapState().failPlain;
    }
    pid_t pid = 0;
    const SpawnOutcome detached = spawnWith(argv, true, failSession, pid);
    if (detached.stage == SpawnOutcome::Stage::started) {
        trace("swap shim started in its own session (pid " + std::to_string(pid) + ")");
        return pid;
    }
    trace(std::string("swap shim NOT in its own session: posix_spawn ") +
          (detached.stage == SpawnOutcome::Stage::setup ? "setup failed" : "refused") +
          " rc=" + std::to_string(detached.rc) + "; started with Process() as before");
    const SpawnOutcome plain = spawnWith(argv, false, failPlain, pid);
    if (plain.stage != SpawnOutcome::Stage::started)
        throw std::system_error(plain.rc, std::generic_category(), "could not start the swap shim");
    return pid;
}

void QMUpdate::markJustUpdated(const std::string& version) {
    // Stores the version together with the current time under the just-updated keys in the
    // defaults.
    defaults().setString(kJustUpdatedTo, version);
    defaults().setReal(kJustUpdatedAt, platform::Clock::now());
}

std::string QMUpdate::swapScript(bool relaunch, bool foreground, bool restart, bool reRegister) {
    const SwapTimings t = swapTimings();
    // Template with @NAME@ slots filled below. Paths never enter the text: they arrive as
    // positional arguments $1 to $16, in the order swapPlan builds them. Only the fixed function
    // bodies and numbers are spliced in.
    std::string s = R"SH(# The swap shim: waits for the app to end, swaps the staged bundle in under the installed path's
# lock and opens the new build once. Its inputs are its arguments; every outcome is a log line.
LOG=$1 DP=$2 FP=$3 PID=$4 LOCKDIR=$5 LOCK=$6 INC=$7 BID=$8 STAGED=$9
STAGING=${10} LABEL=${11} PB=${12} DEFS=${13} OPEN=${14} LSREG=${15} LCTL=${16}
RELAUNCH=@RELAUNCH@
unset CDPATH

# 1. Functions. Paths reach messages only as variables, so a "$(...)" in a folder name never runs.
lg() {
  /bin/mkdir -p "$(/usr/bin/dirname "$LOG")" 2>/dev/null
  printf '%s shim: %s\n' "$(/bin/date '+%Y-%m-%d %H:%M:%S')" "$1" 2>/dev/null >>"$LOG"
}
pl() { "$PB" -c "Print :$2" "$1/Contents/Info.plist" 2>/dev/null; }
bid() { pl "$1" CFBundleIdentifier; }
@RUNNING@vcmp() {
  /usr/bin/awk -v a="$1" -v b="$2" 'BEGIN {
    if (a !~ /^[0-9]+(\.[0-9]+)*$/ || b !~ /^[0-9]+(\.[0-9]+)*$/) exit
    na = split(a, x, "."); nb = split(b, y, "."); n = na > nb ? na : nb
    for (i = 1; i <= n; i++) {
      p = i <= na ? x[i] + 0 : 0; q = i <= nb ? y[i] + 0 : 0
      if (p > q) { print 1; exit }
      if (p < q) { print -1; exit }
    }
    print 0
  }'
}
clear_or_stop() {
  [ -e "$1" ] || [ -L "$1" ] || return 0
  /bin/rm -rf "$1" 2>/dev/null && return 0
  /bin/mv "$1" "$1.stuck.$$" 2>/dev/null && return 0
  p=$1
  lg "cannot clear $p; the swap stops, staging left for the next attempt"
  return 1
}
@OPENFN@
# 2. The old process ends first.
n=0
while /bin/kill -0 "$PID" 2>/dev/null; do
  if [ "$n" -ge @EXITCHECKS@ ]; then
    lg "pid $PID still alive after @EXITSECS@s; swap abandoned, staging left for the next attempt"
    exit 0
  fi
  /bin/sleep @POLL@
  n=$((n + 1))
done

# 3. One swap at a time per installed path: a held lock is waited for, never skipped.
if ! /bin/mkdir -p "$LOCKDIR" 2>/dev/null || ! /usr/bin/touch "$LOCK" 2>/dev/null || ! (exec 9>>"$LOCK") 2>/dev/null; then
  lg "cannot create the swap lock $LOCK; standing down, staging left for the next attempt"
  exit 0
fi
exec 9>>"$LOCK"
if ! /usr/bin/flock -w @LOCKWAIT@ 9; then
  lg "another swap held the lock for 30 minutes; standing down, staging left for the next attempt"
  exit 0
fi

# 4. The lock folder older copies made beside the bundle, once it has sat unchanged.
if [ -d "$DP.swaplock" ] && [ -n "$(/usr/bin/find "$DP.swaplock" -maxdepth 0 -mmin +@OLDLOCKMIN@ 2>/dev/null)" ]; then
  /bin/rmdir "$DP.swaplock" 2>/dev/null || /bin/rm -rf "$DP.swaplock" 2>/dev/null
fi

# 5. Recovery: a ".old" beside a bundle is a finished swap's leftover; alone, it is the app itself.
BLOCKED=
recover() {
  p=$1
  [ -e "$p.old" ] || return 0
  if [ -e "$p" ]; then
    if clear_or_stop "$p.old"; then lg "removed a previous bundle a finished swap left at $p.old"; else BLOCKED=1; fi
  elif /bin/mv "$p.old" "$p" 2>/dev/null; then
    lg "restored the previous bundle a cut-off swap left at $p.old"
  else
    lg "cannot restore $p.old to $p; the swap stops"
    BLOCKED=1
  fi
}
clear_or_stop "$INC" || BLOCKED=1
recover "$DP"
[ "$FP" = "$DP" ] || recover "$FP"

# 6. The current path: an earlier rename is adopted only for a bundle of the same identifier.
cur=$DP
if [ ! -e "$DP" ] && [ "$FP" != "$DP" ] && [ -d "$FP" ] && [ -n "$BID" ] && [ "$(bid "$FP")" = "$BID" ]; then
  cur=$FP
fi

# 7. Whether this swap is still wanted, asked under the lock.
GO=
if [ -n "$BLOCKED" ]; then
  lg "a leftover from an earlier swap could not be cleared. Standing down."
elif [ ! -e "$STAGED" ] && [ ! -L "$STAGED" ]; then
  lg "staging is gone: another shim already installed this build. Standing down."
elif [ -L "$STAGED" ] || [ ! -d "$STAGED" ]; then
  lg "the staged bundle is a link or not a folder; a link is never installed in place of the app. Standing down."
elif [ ! -d "$cur" ]; then
  lg "no installed bundle at $DP or $FP; standing down, staging left"
elif [ ! -f "$STAGED/Contents/Info.plist" ]; then
  lg "staging has no Info.plist, so it is incomplete; standing down (the app's next check downloads it again)"
else
  iv=$(pl "$cur" CFBundleShortVersionString)
  sv=$(pl "$STAGED" CFBundleShortVersionString)
  c=$(vcmp "$iv" "$sv")
  if [ "$c" = 1 ]; then
    lg "installed v$iv is ahead of staged v$sv. Standing down."
  elif [ "$c" = -1 ]; then
    GO=1
  else
    ib=$(pl "$cur" CFBundleVersion)
    sb=$(pl "$STAGED" CFBundleVersion)
    c=$(vcmp "$ib" "$sb")
    if [ "$c" = 1 ] || [ "$c" = 0 ]; then
      lg "installed build $ib is already at or ahead of staged $sb. Standing down."
    else
      GO=1
    fi
  fi
fi

# 8. A copy opened after the old process quit is waited for by the wall clock, then left alone.
if [ -n "$GO" ] && [ -n "$RELAUNCH" ] && running "$cur"; then
  w=${QMU_COPY_WAIT:-@COPYWAIT@}
  case $w in '' | *[!0-9]*) w=@COPYWAIT@ ;; esac
  end=$(($(/bin/date +%s) + w))
  while running "$cur" && [ "$(/bin/date +%s)" -lt "$end" ]; do /bin/sleep @POLL@; done
  if running "$cur"; then
    lg "a copy started from $cur while this swap waited and is still running; leaving it and the staging alone (it installs this build at its next check)"
    exit 0
  fi
fi

# 9. The swap: the installed bundle changes only by two moves at its own path.
LANDED=
if [ -n "$GO" ]; then
  lg "pid $PID exited after $((n * @POLLTENTHS@ / 10))s; swapping"
  /bin/cp -a "$STAGED" "$INC"
  st=$?
  exe=$(pl "$INC" CFBundleExecutable)
  if [ "$st" -ne 0 ]; then
    lg "ditto FAILED (exit $st); nothing changed, the installed bundle was never touched"
  elif [ -z "$exe" ] || [ ! -f "$INC/Contents/MacOS/$exe" ]; then
    lg "the copied bundle has no main executable; nothing changed, the installed bundle was never touched"
  elif [ -n "$RELAUNCH" ] && running "$cur"; then
    lg "a copy started from $cur during the copy; leaving it and the staging alone"
  elif clear_or_stop "$cur.old"; then
    /bin/mv "$cur" "$cur.old"
    st=$?
    if [ "$st" -ne 0 ]; then
      lg "mv $cur -> .old FAILED (exit $st); nothing changed"
    else
      /bin/mv "$INC" "$cur"
      st=$?
      if [ "$st" -ne 0 ]; then
        lg "moving the new bundle into place FAILED (exit $st); restoring the previous bundle"
        /bin/mv "$cur.old" "$cur" || lg "the ROLLBACK FAILED too: the previous bundle is at $cur.old, and the next shim restores it"
      else
        /bin/rm -rf "$cur.old" 2>/dev/null || /bin/mv "$cur.old" "$cur.old.stuck.$$" 2>/dev/null
        LANDED=1
@RESTART@        b=$("$DEFS" read "$cur/Contents/Info" CFBundleVersion 2>/dev/null)
        lg "installed $cur (build $b)"
      fi
    fi
  fi
  /bin/rm -rf "$INC" 2>/dev/null
fi

# 10. The rename, onto a free name only, once the new bundle is complete.
now=$cur
if [ -n "$LANDED" ] && [ "$FP" != "$cur" ]; then
  if [ -e "$FP" ] || [ -L "$FP" ]; then
    lg "a bundle already sits at $FP; the update stays at $cur under its old name"
  elif /bin/mv "$cur" "$FP"; then
    now=$FP
    lg "renamed $cur to $FP"
@REREGISTER@  else
    lg "rename to $FP FAILED; the update stays at $cur"
  fi
fi

# 11.
p=$now
if [ -d "$p" ]; then lg "verified: a bundle is present at $p"; else lg "VERIFIED MISSING: no bundle at $p. Reinstall from the feed."; fi

# 12. Only a landed swap removes the staging: a waiting shim reads its absence as "installed".
if [ -n "$LANDED" ] && [ -n "$STAGING" ]; then /bin/rm -rf "$STAGING" 2>/dev/null; fi

# 13. Open once: never a second open for a copy that runs, at most @MAXOPENS@ opens that succeed.
if [ -n "$RELAUNCH" ]; then
  if [ -d "$now" ]; then target=$now; elif [ -d "$FP" ]; then target=$FP; else target=$DP; fi
  if running "$target"; then
    lg "a copy is already running; not opening a second one"
  else
    n=0
    ok=0
    up=
    while [ -z "$up" ] && [ "$n" -lt @ATTEMPTS@ ] && [ "$ok" -lt @MAXOPENS@ ]; do
      if [ "$n" -gt 0 ] && running "$target"; then
        up=1
        lg "relaunched OK (attempt $n)"
        break
      fi
      n=$((n + 1))
      if open_app "$target"; then
        ok=$((ok + 1))
        end=$(($(/bin/date +%s) + @APPEAR@))
        while :; do
          if running "$target"; then
            up=1
            lg "relaunched OK (attempt $n)"
            break
          fi
          [ "$(/bin/date +%s)" -lt "$end" ] || break
          /bin/sleep @POLL@
        done
        [ -n "$up" ] || lg "open returned 0 but no process after @APPEAR@ seconds (attempt $n)"
      else
        lg "open FAILED (attempt $n)"
        /bin/sleep @OPENPAUSE@
      fi
    done
    [ -n "$up" ] || lg "relaunch FAILED: $target is not running after $n attempts"
  fi
fi

# 14.
lg "done@CLOSING@"
exit 0
)SH";
    // The `running` function is spliced in first, as generated for the roles the copy check
    // ignores, and ends with a newline so `vcmp` starts on its own line.
    s = replaced(s, "@RUNNING@", shimRunningFunction(copyCheckIgnoresArgs()) + "\n");
    s = replaced(s, "@RELAUNCH@", relaunch ? "1" : "");
    s = replaced(s, "@OPENFN@",
                 !relaunch ? ""
                 : foreground
                     ? "open_app() { \"$OPEN\" --env QM_FOREGROUND_LAUNCH=1 \"$1\" 9>&- >/dev/null 2>&1; }\n"
                     : "open_app() { \"$OPEN\" -g --env QM_BACKGROUND_LAUNCH=1 \"$1\" 9>&- >/dev/null 2>&1; }\n");
    // A restart without a relaunch kickstarts the launchd job under the label in $LABEL; `-k`
    // stops a running instance first, and a failure is ignored.
    s = replaced(s, "@RESTART@",
                 restart ? "        \"$LCTL\" kickstart -k \"gui/$(/usr/bin/id -u)/$LABEL\" 9>&- >/dev/null 2>&1 || :\n"
                         : "");
    // After a rename, the old path is unregistered and the new one force-registered, but only when
    // a usable lsregister path arrived in $LSREG.
    s = replaced(s, "@REREGISTER@",
                 reRegister ? "    if [ -n \"$LSREG\" ]; then\n"
                              "      \"$LSREG\" -u \"$cur\" 9>&- >/dev/null 2>&1\n"
                              "      \"$LSREG\" -f \"$FP\" 9>&- >/dev/null 2>&1\n"
                              "    fi\n"
                            : "");
    s = replaced(s, "@CLOSING@", relaunch ? "; relaunch requested" : "");
    s = replaced(s, "@EXITCHECKS@", std::to_string(t.exitChecks));
    // The seconds quoted in the log are rounded from checks times poll: 100 checks at 0.3 s give
    // 30.
    s = replaced(s, "@EXITSECS@", std::to_string(std::lround(t.exitChecks * t.poll)));
    // The script computes elapsed time in integer tenths: with a 0.2 s poll this is 2, so 7 polls
    // log as 7*2/10 = 1 s.
    s = replaced(s, "@POLLTENTHS@", std::to_string(std::lround(t.poll * 10)));
    s = replaced(s, "@POLL@", number(t.poll));
    s = replaced(s, "@LOCKWAIT@", std::to_string(t.lockWait));
    s = replaced(s, "@OLDLOCKMIN@", std::to_string(t.oldLockMinutes));
    s = replaced(s, "@COPYWAIT@", std::to_string(t.copyWaitDefault));
    s = replaced(s, "@ATTEMPTS@", std::to_string(t.openAttempts));
    s = replaced(s, "@MAXOPENS@", std::to_string(t.maxOpens));
    s = replaced(s, "@APPEAR@", std::to_string(t.appearWait));
    s = replaced(s, "@OPENPAUSE@", number(t.failedOpenPause));
    return s;
}

// Builds everything the shim needs from this process. It finds the installed bundle and the pid to
// wait for, falling back to this app and this process. It then derives the final name, the hidden
// incoming copy beside the bundle, a lock file per installed path, and whether the staging folder
// may be deleted.
QMUpdate::SwapPlan QMUpdate::swapPlan(const std::string& staged, bool relaunch, bool foreground) {
    SwapPlan plan;
    plan.installed = targetBundlePath().value_or(platform::Bundle::bundlePath());
    plan.pid = targetPID().value_or(static_cast<int32_t>(::getpid()));
    const std::string folder = platform::Paths::parent(plan.installed);
    const std::string installedName = platform::Paths::lastComponent(plan.installed);
    const std::string stagedName = platform::Paths::lastComponent(staged);
    // The rename is decided from the file names alone.
    plan.finalPath = endsWith(stagedName, ".app") && stagedName != installedName
                         ? platform::Paths::join(folder, stagedName)
                         : plan.installed;
    // The incoming copy sits in the installed bundle's own folder, so the script's two moves stay
    // inside one folder.
    const std::string incoming = platform::Paths::join(folder, "." + installedName + ".incoming");
    const std::string lockDir = platform::Paths::home() + "/Library/Caches/QMUpdate";
    std::string lockName = plan.installed;
    // The slashes become underscores, so "/Applications/Foo.app" locks on
    // "<cache>/QMUpdate/_Applications_Foo.app.swaplock".
    std::replace(lockName.begin(), lockName.end(), '/', '_');
    const std::string lockFile = lockDir + "/" + lockName + ".swaplock";
    const std::string stagingFolder = platform::Paths::parent(staged);
    // Only the updater's own staging folder is ever deleted: a staged bundle handed over from
    // anywhere else would otherwise take its whole parent folder (the temporary folder, Downloads)
    // with it.
    const bool ownStaging = platform::Paths::lastComponent(stagingFolder).rfind("QMUpdate-", 0) == 0;

    const std::string diskInstalled = platform::MacFiles::onDisk(plan.installed);
    const std::string lsregister = platform::Tools::mappedPath(platform::Tools::kLsregister);
    const bool rename = plan.finalPath != plan.installed;
    const auto label = headlessRestartLabel();
    // The headless restart applies only when no relaunch is asked and a non-empty label exists; a
    // relaunch opens the app instead.
    const bool restart = !relaunch && label && !label->empty();

    // Element 3 becomes the script's $0, and elements 4 to 19 become $1 to $16, matching the names
    // on the script's first lines. The on-disk forms are the paths the script acts on.
    plan.argv = {"/bin/sh",
                 "-c",
                 swapScript(relaunch, foreground, restart, rename),
                 "murmelo-swap",
                 logPath(),
                 diskInstalled,
                 platform::MacFiles::onDisk(plan.finalPath),
                 std::to_string(plan.pid),
                 lockDir,
                 lockFile,
                 platform::MacFiles::onDisk(incoming),
                 bundleIdentifier(diskInstalled),
                 staged,
                 ownStaging ? stagingFolder : "",
                 restart ? *label : "",
                 platform::Tools::mappedPath(platform::Tools::kPlistBuddy),
                 platform::Tools::mappedPath(platform::Tools::kDefaults),
                 relaunch ? platform::Launcher::openTool() : "",
                 rename && ::access(lsregister.c_str(), X_OK) == 0 ? lsregister : "",
                 platform::Tools::mappedPath(platform::Tools::kLaunchctl)};
    return plan;
}

// Refuses, by throwing, any bundle that is not an .app, a location outside the installable
// folders, or the preview placeholder. It then spawns the shim and records its pid. Only after a
// successful spawn does it mark the version and post the quit the shim waits for.
void QMUpdate::swapAndRelaunch(const std::string& staged, bool relaunch, bool foreground,
                               const std::optional<std::string>& markVersion) {
    const std::string installed = targetBundlePath().value_or(platform::Bundle::bundlePath());
    if (!endsWith(installed, ".app")) throw err("not running from an .app bundle");
    if (!installsInPlace(installed, platform::Paths::home())) {
        trace("refused to install: " + installed +
              " is not an installable location, so an update would swap over a copy that is not the installed app");
        throw err("this copy is not in /Applications or ~/Applications, so updates install only into a copy that is");
    }
    if (staged == kPreviewStaged) throw err("a preview update cannot be installed");
    // A second call for the same process starts no second shim. With a relaunch it re-posts the
    // quit, so a refused quit gets another try.
    if (!scheduleSwap()) {
        {
            trace("a swap is already staged for this process; re-asking to quit rather than spawning a second swapper");
            if (relaunch) postQuitForUpdate();
            return;
        }
    }
    const SwapPlan plan = swapPlan(staged, relaunch, foreground);
    trace("swap shell spawned: waits for pid " + std::to_string(plan.pid) + ", then " + plan.installed + " <- " +
          staged + (plan.finalPath != plan.installed ? " (rename to " + plan.finalPath + ")" : "") +
          (!relaunch ? ", no relaunch" : foreground ? ", relaunch in front" : ", relaunch in background"));
    // Elements 5 and 6 are $2 and $3, the on-disk installed and final paths; they are logged only
    // when they differ from the paths as this process names them.
    if (plan.argv[5] != plan.installed || plan.argv[6] != plan.finalPath)
        trace("swap paths on this disk: " + plan.argv[5] + " <- " + staged + ", final " + plan.argv[6]);
    int pid = 0;
    try {
        pid = spawnDetached(plan.argv);
    } catch (...) {
        unscheduleSwap();
        throw;
    }
    {
        std::lock_guard<std::mutex> held(swapLock());
        swapState().lastShim = pid;
    }
    if (markVersion) markJustUpdated(*markVersion);
    if (relaunch) postQuitForUpdate();
}

void QMUpdate::postQuitForUpdate() {
    // The epoch is captured at posting time, so a testing reset between the post and its run turns
    // this into a no-op.
    const uint64_t epoch = qmupdate_detail::quitEpoch();
    platform::RunLoop::main().post([epoch] {
        if (epoch == qmupdate_detail::quitEpoch()) terminateForUpdate();
    });
}

// Ends every sheet, then asks the application to terminate on a later pass of the main run loop.
// If the process is still alive after kQuitGrace, it logs, posts the will-terminate notification
// itself, flushes the log queue and exits with code 0. Every step first checks the quit epoch.
void QMUpdate::terminateForUpdate() {
    // A sheet would hold the quit up; end each before asking.
    for (platform::AppWindow* window : platform::AppWindows::all()) {
        // Each window is paired with every window whose sheet parent it is, so sheets on any
        // window are stopped.
        for (platform::AppWindow* sheet : platform::AppWindows::all())
            if (sheet->sheetParent() == window) window->endSheet(*sheet, kSheetStopped);
    }
    trace("quit requested so the staged update can install");
    const uint64_t epoch = qmupdate_detail::quitEpoch();
    platform::RunLoop::main().post([epoch] {
        if (epoch != qmupdate_detail::quitEpoch()) return;
        platform::Application::shared().terminate();
        // The grace timer is armed only after terminate returns, so it fires only when the
        // terminate has not ended the process.
        platform::RunLoop::main().postAfter(kQuitGrace, [epoch] {
            if (epoch != qmupdate_detail::quitEpoch()) return;
            trace("quit was refused (an unsaved document or a delegate said no); exiting so the staged update can install");
            // Observers of the will-terminate notification still hear it before the forced exit,
            // and the flush keeps queued log lines from being lost.
            platform::NotificationCenter::defaultCenter().post(platform::Application::willTerminateNotification,
                                                                &platform::Application::shared());
            logQ().flush();
            exitProcess(0);
        });
    });
}

}  // namespace murmelo
