/*
 * Decides, for a macOS app, whether this running copy may write its permission record, and which
 * permissions an earlier launch is taken to have held. writerKind sorts the bundle path and its
 * resolved path into a tool run, a build copy, an installed copy or other, and mayWriteRecord lets
 * only an installed copy write. prior turns the stored record text into a Prior, falling back on a
 * settings mirror or the launched-before flag, and mergeHeldOnce folds the current readings into
 * the held set. Other functions read the console login time, recognise this bundle's own extension
 * processes by path or by code hash, limit test-only forced readings and act hooks to virtual
 * machines, and trim a line log. selftest runs fixed cases through these functions and reports
 * failures by name.
 */
#include "permissions/QMSurvivalCore.h"

#include "platform/JsonText.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "platform/LoginRecords.h"
#include "platform/System.h"
#include "platform/UserAccount.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <cmath>
#include <cstring>

namespace murmelo::QMSurvivalCore {
namespace {

// Process-wide switch, off until Seams::ignoreResolvedPath turns it on; being atomic, it can be
// read and stored from any thread without a lock.
std::atomic<bool>& ignoreResolvedFlag() {
    static std::atomic<bool> on{false};
    return on;
}
bool ignoringResolvedPath() { return ignoreResolvedFlag().load(); }

// substr clamps to the string's length, so a prefix longer than s compares unequal instead of
// reading past the end.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

// Splits on '/' and drops empty pieces, so a leading, trailing or doubled slash adds nothing:
// "/a//b/" gives {"a","b"}, and both "" and "/" give no components.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

// True when the path has no components, or a folder above the bundle's own name is a build folder
// or another application bundle.
bool buildCopyPath(const std::string& path) {
    const auto parts = components(path);
    if (parts.empty()) return true;
    // The last component is the bundle itself and is skipped, so an app named "Builder.app" or
    // "build.app" is not taken for a build folder. Any earlier ".app" means the bundle sits inside
    // another bundle.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (isBuildCopyComponent(parts[i]) || endsWith(parts[i], ".app")) return true;
    return false;
}

// Joins the ids in set order with commas and no spaces, for reason texts; an empty set gives an
// empty string.
std::string joined(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

// Used when the record gives no usable held set. A settings mirror wins and becomes both decision
// and stored. Otherwise an app that launched before treats every declared id as held but stores
// nothing, so the guess is never written back as held. A first launch holds nothing.
Prior fallback(const std::string& base, bool launchedBefore, const std::vector<std::string>& declaredIDs,
               const std::optional<std::vector<std::string>>& mirror) {
    if (mirror) {
        const std::set<std::string> ids(mirror->begin(), mirror->end());
        return {ids, ids, base + ": held once from the settings copy, " + joined(ids)};
    }
    if (launchedBefore)
        return {std::set<std::string>(declaredIDs.begin(), declaredIDs.end()),
                {},
                base + " on an app that has launched before: unknown, treated as held"};
    return {{}, {}, base + " and no earlier launch: first run"};
}

// Returns the member only when it is present and a JSON string; a number, null or array reads as
// absent.
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Names match exactly and case-sensitively. The prefix "build" also catches "build_staging" and
// "build_mac_dist.noindex", and the suffixes catch folders such as "repo-wt" or an ".xcarchive".
bool isBuildCopyComponent(std::string_view name) {
    static const char* const names[] = {"dist", "DerivedData", ".build", "wt", "worktrees",
                                        "Developer", "tmp", "T", "rig-offload"};
    for (const char* n : names)
        if (name == n) return true;
    return startsWith(name, "build") || endsWith(name, ".noindex") || endsWith(name, "-wt") ||
           endsWith(name, ".xcarchive");
}

// An empty path or "/" counts as a build copy, since it has no components.
bool isBuildCopy(const std::string& path) { return buildCopyPath(path); }

WriterKind writerKind(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                      const std::vector<std::string>& arguments, const std::string& homeDir) {
    // arguments[0] is the executable, so only later arguments count. Any argument starting with
    // "--" makes a tool run before any path is checked; a "-psn_..." argument has one dash and
    // does not.
    for (size_t i = 1; i < arguments.size(); ++i)
        if (startsWith(arguments[i], "--")) return WriterKind::toolRun;
    std::vector<std::string> paths{bundlePath};
    // The resolved path is judged too unless the test seam turns it off, so an /Applications link
    // that resolves into a build folder still reads as a build copy.
    if (resolvedPath && !ignoringResolvedPath()) paths.push_back(*resolvedPath);
    for (const auto& p : paths)
        if (buildCopyPath(p)) return WriterKind::buildCopy;
    std::string home = homeDir;
    // A trailing slash is dropped so "/Users/tester/" still gives "/Users/tester/Applications/".
    // Each root ends in '/', so "/ApplicationsX/App.app" matches none.
    if (endsWith(home, "/")) home.pop_back();
    const std::string roots[] = {"/Applications/", home + "/Applications/", "/System/Volumes/Data/Applications/"};
    for (const auto& p : paths) {
        const bool underRoot =
            std::any_of(std::begin(roots), std::end(roots), [&](const std::string& r) { return startsWith(p, r); });
        // Every path must end in ".app" and start with a root; one path failing either test gives
        // other. Subfolders of a root pass, e.g. "/Applications/Utilities/App.app".
        if (!endsWith(p, ".app") || !underRoot) return WriterKind::other;
    }
    return WriterKind::installed;
}

bool mayWriteRecord(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                    const std::vector<std::string>& arguments, const std::string& homeDir) {
    // Only installed may write; build copies, tool runs and copies elsewhere, such as Downloads or
    // a mounted disk image, may not.
    return writerKind(bundlePath, resolvedPath, arguments, homeDir) == WriterKind::installed;
}

Prior prior(const std::optional<std::string>& recordData, const std::optional<std::string>& ownBundleID,
            const std::optional<std::string>& ownTeamID, bool launchedBefore, const std::vector<std::string>& declaredIDs,
            const std::optional<std::vector<std::string>>& mirror) {
    // Reading order: missing or unparseable text falls back; a record from another bundle id or
    // team is a first run; then held_once; then the older permissions rows; any other shape falls
    // back.
    if (!recordData) return fallback("record missing", launchedBefore, declaredIDs, mirror);
    const nlohmann::json record = platform::JsonText::parse(*recordData);
    // Unparseable text shows up as a discarded value, and a non-object such as an array or number
    // is treated the same.
    if (record.is_discarded() || !record.is_object())
        return fallback("record unreadable", launchedBefore, declaredIDs, mirror);

    const auto bundleID = text(record, "bundle_id");
    // A mismatch counts only when both ids are known: a record without bundle_id, or an unknown
    // own id, never decides another identity.
    if (bundleID && ownBundleID && *bundleID != *ownBundleID)
        return {{}, {}, "record written by " + *bundleID + ", another identity: first run for this one"};
    const auto teamID = text(record, "team_id");
    // An empty or absent team in the record never mismatches, so records from before team_id still
    // match. An unknown own team (nullopt) decides nothing either, but a known empty own team
    // against the record's team is another identity.
    if (teamID && !teamID->empty() && ownTeamID && *teamID != *ownTeamID)
        return {{}, {}, "record written under team " + *teamID + ", another identity: first run for this one"};

    // When held_once is present it decides alone: decision and stored both become its set, even an
    // empty one, and the rows are not read.
    if (auto held = record.find(heldOnceKey); held != record.end()) {
        std::set<std::string> ids;
        bool wellFormed = held->is_array();
        if (wellFormed)
            for (const auto& item : *held) {
                if (!item.is_string()) {
                    wellFormed = false;
                    break;
                }
                ids.insert(item.get<std::string>());
            }
        // A held_once that is not an array of strings counts as unknown, not empty, so it falls
        // back instead of reading as nothing held.
        if (!wellFormed) return fallback("held_once malformed", launchedBefore, declaredIDs, mirror);
        return {ids, ids, "held once: " + joined(ids)};
    }

    // Older format: every entry of permissions must be an object. Ids whose capability_probe is
    // exactly true are taken as held; a row with no string id or a non-boolean probe is skipped,
    // and an empty array reads as nothing held.
    if (auto rows = record.find("permissions");
        rows != record.end() && rows->is_array() &&
        std::all_of(rows->begin(), rows->end(), [](const nlohmann::json& r) { return r.is_object(); })) {
        std::set<std::string> ids;
        for (const auto& row : *rows) {
            const auto id = text(row, "id");
            const auto probe = row.find("capability_probe");
            if (id && probe != row.end() && probe->is_boolean() && probe->get<bool>()) ids.insert(*id);
        }
        return {ids, ids, "record from before held_once: last readings " + joined(ids)};
    }
    // Also reached for an object with neither key, or with a permissions value that is not an
    // array of objects.
    return fallback("record in another writer's format", launchedBefore, declaredIDs, mirror);
}

// Held once grows only from live readings: ids that read on now are added, and only ids confirmed
// lost are removed, so a reading that is merely off keeps its id. Removal runs last, so an id that
// is both on now and confirmed lost is removed.
std::set<std::string> mergeHeldOnce(const std::set<std::string>& stored, const std::set<std::string>& readsOnNow,
                                    const std::set<std::string>& confirmedLost) {
    std::set<std::string> out = stored;
    out.insert(readsOnNow.begin(), readsOnNow.end());
    for (const auto& id : confirmedLost) out.erase(id);
    return out;
}

double settleWindow(std::optional<double> sinceLogin, double uptime, double update, double login, double loginWindow) {
    // age is the smaller of time since login and uptime, with an unreadable login taken as 0, so a
    // fresh login and a fresh boot both count as recent. E.g. with update 60, login 180 and
    // loginWindow 600 passed in, a login 120 ago with uptime 36000 gives age 120 and waits 180;
    // both at 3600 give 60. std::max keeps update whenever it is the larger.
    const double age = std::min(sinceLogin.value_or(0), uptime);
    return age < loginWindow ? std::max(update, login) : update;
}

// The records are read through rewind, next and close, which take no handle, so one process-wide
// lock keeps two scans from interleaving.
std::mutex& utmpxLock() {
    static std::mutex m;
    return m;
}

std::optional<double> utmpxConsoleLogin(const std::string& user) {
    namespace Records = platform::LoginRecords;
    std::lock_guard<std::mutex> g(utmpxLock());
    // Rewinds first so each scan starts from the first record.
    Records::rewind();
    std::optional<int64_t> latest;
    while (const Records::Record* r = Records::next()) {
        // Only user-process entries on the "console" line for this user count, and the latest time
        // among them is kept, so an earlier console session does not hide a later login.
        if (r->type != Records::userProcess) continue;
        // The fields are fixed-width and may lack a terminator, so they go through fixedString
        // with their full size.
        if (fixedString(r->line, sizeof r->line) != "console") continue;
        if (fixedString(r->user, sizeof r->user) != user) continue;
        if (!latest || r->seconds > *latest) latest = r->seconds;
    }
    Records::close();
    if (!latest) return std::nullopt;
    return double(*latest);
}

std::optional<double> consoleLoginDate(const std::string& user) {
    // Login records win. Otherwise the console device's change time is used, but only when this
    // user owns the device, so another user's console session gives no date.
    if (auto fromRecords = utmpxConsoleLogin(user)) return fromRecords;
    const auto device = platform::LoginRecords::consoleDevice();
    if (device && device->owner == static_cast<uid_t>(platform::UserAccount::userID()))
        return double(device->changeSeconds);
    return std::nullopt;
}

std::optional<double> consoleLoginDate() { return consoleLoginDate(platform::UserAccount::loginName()); }

std::optional<double> secondsSinceLogin(double now) {
    const auto login = consoleLoginDate();
    if (!login) return std::nullopt;
    const double age = now - *login;
    // A login time after now, or a NaN difference, becomes 0, which settleWindow treats as a fresh
    // login; no login date at all gives nullopt.
    if (std::isnan(age) || age < 0) return 0.0;
    return age;
}

std::string hardwareModel() { return platform::System::hardwareModel(); }

// Only a model string beginning "VirtualMac", such as "VirtualMac2,1", counts; a physical model
// like "Mac17,10" does not.
bool isVirtualMachine(const std::string& hwModel) { return startsWith(hwModel, "VirtualMac"); }

std::string fixedString(const char* field, size_t width) {
    // Reads up to width bytes and stops at the first zero, so a field filled to its width without
    // a terminator stays bounded: width 8 over "console" and a zero gives 7 bytes.
    const void* zero = std::memchr(field, 0, width);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
    // Decoding and encoding again replaces every invalid sequence by U+FFFD.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(field, int32_t(length)));
    std::string out;
    u.toUTF8String(out);
    return out;
}

namespace Seams {
// While on, writerKind ignores the resolved path and judges the bundle path alone.
void ignoreResolvedPath(bool on) { ignoreResolvedFlag().store(on); }
}  // namespace Seams

// Expands '~', drops "." and cancels ".." against the previous piece as text, without asking the
// file system, so symlinks are not followed. On an absolute path a ".." at the root is dropped
// ("/../a" gives "/a"); on a relative path leading ".." pieces stay. If nothing is left, as for
// "a/..", the original text is returned rather than an empty string.
std::string standardizedPath(const std::string& path) {
    const std::string expanded = platform::Paths::expandTilde(path);
    const bool absolute = !expanded.empty() && expanded.front() == '/';
    std::vector<std::string> out;
    for (const auto& piece : components(expanded)) {
        if (piece == ".") continue;
        if (piece == "..") {
            // On a relative path a ".." after another ".." stacks instead of cancelling it.
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
                continue;
            }
            if (absolute) continue;  // nothing above the root
        }
        out.push_back(piece);
    }
    std::string joinedPath = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) joinedPath += (i ? "/" : "") + out[i];
    return joinedPath.empty() ? path : joinedPath;
}

bool isOwnExtensionPath(const std::string& path, const std::string& bundlePath) {
    // Both paths are standardized, and the prefix ends in "/Contents/PlugIns/", so
    // "/Applications/App.app2/..." cannot match "/Applications/App.app".
    const std::string p = standardizedPath(path);
    const std::string prefix = standardizedPath(bundlePath) + "/Contents/PlugIns/";
    if (!startsWith(p, prefix)) return false;
    const std::string rest = p.substr(prefix.size());
    const auto pieces = components(rest);
    // The first piece below PlugIns must be an ".appex" folder, so the app's own executable or a
    // loose "Helper.dylib" in PlugIns does not count.
    if (pieces.empty() || !endsWith(pieces[0], ".appex")) return false;
    // Requires at least one character after "Name.appex/", so the extension folder alone is not
    // taken for an executable inside it.
    return rest.size() > pieces[0].size() + 1;
}

namespace {
// The ".appex" folder an executable path runs from, when it lies inside some bundle's
// Contents/PlugIns; only such a process (or one whose path cannot be read) can serve by code.
std::optional<std::string> appexOf(const std::string& path) {
    // The last "PlugIns" piece is used. It must follow "Contents" with at least one piece before
    // that, so a "/Contents/PlugIns/..." path at the root does not count.
    const auto pieces = components(standardizedPath(path));
    std::optional<size_t> plugIns;
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i] == "PlugIns") plugIns = i;
    if (!plugIns || *plugIns < 2 || pieces[*plugIns - 1] != "Contents") return std::nullopt;
    // Needs the ".appex" name plus at least one more piece, e.g.
    // ".../PlugIns/F.appex/Contents/MacOS/F" gives "F.appex".
    if (*plugIns + 2 >= pieces.size() || !endsWith(pieces[*plugIns + 1], ".appex")) return std::nullopt;
    return pieces[*plugIns + 1];
}
}  // namespace

std::optional<std::string> extensionServes(const std::optional<std::string>& path, const std::string& bundlePath,
                                           const std::optional<CodeHash>& runningHash,
                                           const std::map<std::string, CodeHash>& ownHashes) {
    // "path" when the executable lies in this bundle's own PlugIns, with no hash needed; otherwise
    // "code" when the running hash equals a hash recorded for this build's extension; else
    // nullopt. A missing or empty hash never matches.
    if (path && isOwnExtensionPath(*path, bundlePath)) return "path";
    if (!runningHash || runningHash->empty()) return std::nullopt;
    // With no readable path the extension's name is unknown, so a match against any of this
    // build's extension hashes counts.
    if (!path) {
        for (const auto& [name, hash] : ownHashes)
            if (hash == *runningHash) return "code";
        return std::nullopt;
    }
    const auto appex = appexOf(*path);
    // When the path is known a hash match is not enough: the process must run from an .appex under
    // some Contents/PlugIns, and its hash must be the one stored for that same folder name. A copy
    // moved aside, such as "App.app.usc-old", thus counts only when its code is this build's.
    if (!appex) return std::nullopt;
    auto own = ownHashes.find(*appex);
    if (own == ownHashes.end() || own->second != *runningHash) return std::nullopt;
    return "code";
}

std::optional<std::vector<pid_t>> livePIDs() { return platform::ProcessTable::allPIDs(); }

std::optional<std::string> livePath(pid_t pid) { return platform::ProcessTable::executablePath(pid); }

// An unreadable hash stays nullopt, which extensionServes refuses.
std::optional<CodeHash> kernelCodeHash(pid_t pid) {
    const auto h = platform::ProcessTable::codeHash(pid);
    if (!h) return std::nullopt;
    return CodeHash(h->begin(), h->end());
}

std::optional<std::pair<pid_t, std::string>> findServingExtension(
    const std::string& bundlePath, const std::map<std::string, CodeHash>& ownHashes, const std::vector<pid_t>& pids,
    const std::function<std::optional<std::string>(pid_t)>& pathOf,
    const std::function<std::optional<CodeHash>(pid_t)>& hashOf) {
    // Scans the pids in order: a path match returns at once, while a code match is remembered, and
    // the last such pid is returned only when no path match turns up.
    std::optional<std::pair<pid_t, std::string>> byCode;
    for (const pid_t pid : pids) {
        const auto path = pathOf(pid);
        std::optional<CodeHash> hash;
        // Hashing reads the process's whole executable: only for a process that could serve by code.
        if (!path || (!isOwnExtensionPath(*path, bundlePath) && appexOf(*path))) hash = hashOf(pid);
        const auto how = extensionServes(path, bundlePath, hash, ownHashes);
        // how is compared with string literals; nullopt equals neither, so unrelated or unreadable
        // processes are passed over.
        if (how == "path") return std::make_pair(pid, std::string("path"));
        if (how == "code") byCode = std::make_pair(pid, std::string("code"));
    }
    return byCode;
}

// The only bundle ids an act hook may target.
const std::set<std::string>& actFixtureBundleIDs() {
    static const std::set<std::string> ids = {"com.norvane.upgrade-state-fixture", "com.norvane.permission-fixture"};
    return ids;
}

namespace {
bool insideBundle(const std::string& path, const std::string& bundlePath) {
    // A trailing slash is added first, so "/Applications/App.app2/x" is not inside
    // "/Applications/App.app"; the test is purely textual, with no standardizing.
    const std::string prefix = endsWith(bundlePath, "/") ? bundlePath : bundlePath + "/";
    return startsWith(path, prefix);
}
}  // namespace

bool actHookAllowed(const std::string& hwModel, const std::string& targetBundleID, const std::optional<std::string>& nonce,
                    const std::string& markerPath, const std::string& bundlePath, std::optional<double> expires,
                    double now) {
    // The expiry must exist, lie strictly after now and be no more than 600 ahead of it, so a
    // request with no expiry, an expired one or one dated far ahead is refused; !(now < expires)
    // also refuses a NaN expiry.
    if (!expires || !(now < *expires) || *expires - now > 600) return false;
    if (!isVirtualMachine(hwModel)) return false;
    if (!actFixtureBundleIDs().count(targetBundleID)) return false;
    if (!nonce || nonce->empty()) return false;
    // A marker that lies inside this bundle's own folder never enables the hook.
    return !insideBundle(markerPath, bundlePath);
}

// Splits existing into lines, dropping blank ones, appends the new line, and keeps the last keep
// lines, each ending with a newline. E.g. keep 3 over five appends of n=0..4 leaves the lines for
// 2, 3 and 4.
std::string trimmed(const std::string& existing, const std::string& appending, int keep) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= existing.size()) {
        const size_t nl = existing.find('\n', start);
        const size_t end = nl == std::string::npos ? existing.size() : nl;
        if (end > start) lines.push_back(existing.substr(start, end - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    lines.push_back(appending);
    // keep below 1 is treated as 1, so the newest line always survives.
    const size_t limit = static_cast<size_t>(std::max(1, keep));
    const size_t drop = lines.size() > limit ? lines.size() - limit : 0;
    std::string out;
    for (size_t i = drop; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// Accepts only an object whose window is one of "a" to "d" and whose ids is a non-empty array of
// strings; any other shape, or one non-string id, refuses the whole marker. until is optional and
// read only when numeric, so a string until leaves the window open-ended.
std::optional<ForcedWindow> parseForcedWindow(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    const nlohmann::json j = platform::JsonText::parse(*bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto window = text(j, "window");
    if (!window || (*window != "a" && *window != "b" && *window != "c" && *window != "d")) return std::nullopt;
    auto ids = j.find("ids");
    if (ids == j.end() || !ids->is_array() || ids->empty()) return std::nullopt;
    ForcedWindow w{*window, {}, std::nullopt};
    for (const auto& id : *ids) {
        if (!id.is_string()) return std::nullopt;
        w.ids.insert(id.get<std::string>());
    }
    if (auto until = j.find("until"); until != j.end() && until->is_number()) w.until = until->get<double>();
    return w;
}

bool forcedReading(bool real, const std::string& id, bool isFreshCopy, pid_t pid, std::optional<pid_t> claimedPID,
                   double now, const std::optional<ForcedWindow>& marker, const std::string& hwModel,
                   const std::string& markerPath, const std::string& bundlePath) {
    // Each guard returns the real reading unchanged: no marker, not a virtual machine, an id not
    // listed, a marker inside the bundle, or a time at or past until. Only after all of them can a
    // reading be forced off; nothing here forces a reading on.
    if (!marker) return real;
    if (!isVirtualMachine(hwModel)) return real;
    if (!marker->ids.count(id)) return real;
    if (insideBundle(markerPath, bundlePath)) return real;
    if (marker->until && now >= *marker->until) return real;
    // The code treats a and b alike; only their until values make them differ.
    if (marker->window == "a" || marker->window == "b") {
        if (isFreshCopy) return real;
        // A fresh copy, or a process other than the claimed pid, keeps the real reading. E.g. with
        // claim 10, pid 10 reads off and pid 11 reads real; with no claim, this process reads off.
        return claimedPID && *claimedPID != pid ? real : false;
    }
    // c and d force off in every process, fresh copies included, until until passes, or for good
    // when until is absent.
    if (marker->window == "c" || marker->window == "d") return false;
    // Reached only for a window name outside a to d, which parseForcedWindow never yields but a
    // directly built ForcedWindow can.
    return real;
}

}  // namespace murmelo::QMSurvivalCore

namespace murmelo::QMSurvivalCore {

// Runs the selftest against the standard output and error streams.
bool selftest() { return selftest(std::cout, std::cerr); }

bool selftest(std::ostream& out, std::ostream& err) {
    // Collects the names of failing checks, so every check runs and the report lists each failure
    // instead of stopping at the first.
    std::vector<std::string> failed;
    auto check = [&](const std::string& name, bool passed) {
        if (!passed) failed.push_back(name);
    };

    // Writer kinds: home "/Users/tester", the executable as the only argument unless named.
    const std::string home = "/Users/tester";
    // A lone executable argument carries no "--" flag, so the paths alone decide.
    const std::vector<std::string> bare = {"/x/App"};
    // An empty args list means the bare argument list, and resolved defaults to none.
    auto kind = [&](const std::string& path, std::vector<std::string> args = {}, std::optional<std::string> resolved = {}) {
        return writerKind(path, resolved, args.empty() ? bare : args, home);
    };
    const char* const buildCopies[] = {
        "/Users/tester/Developer/wt/repo/app/build.noindex/App.app",
        "/Users/tester/Developer/wt/apple/build_mac_dist.noindex/Release/App.app",
        "/Users/tester/Developer/.feature-wt/app/app/dist/App.app",
        "/Users/tester/Developer/.feature-wt/app/build/stage/App.app",
        "/Users/tester/Developer/wt/App/build/App.app",
        "/Users/tester/.feature-wt/_own/x/build/App.app",
        "/Users/tester/Library/Developer/Xcode/DerivedData/X/Build/Products/Release/App.app",
        "/Applications/build/App.app",
    };
    // Each path has a build-copy folder above the bundle, /Applications/build included, so none
    // may be installed.
    for (const char* path : buildCopies)
        check(std::string("G1 decoy: a build copy may not write (") + path + ")", kind(path) != WriterKind::installed);
    check("G1 decoy: a Downloads copy may not write", kind("/Users/tester/Downloads/App.app") != WriterKind::installed);
    check("G1 decoy: a disk image copy may not write", kind("/Volumes/App/App.app") != WriterKind::installed);
    check("G1 decoy: an installed copy run with a -- flag may not write",
          kind("/Applications/App.app", {"/x/App", "--permission-check"}) != WriterKind::installed);
    check("G1 control: /Applications installed copy writes", kind("/Applications/App.app") == WriterKind::installed);
    {
        const auto k = kind("/Users/tester/Developer/app/build.noindex/stage/App.app");
        // The staged copy must be classed as a build copy or tool run, not merely as other.
        check("G1 decoy: a build gate's staged copy logs no decision", k == WriterKind::buildCopy || k == WriterKind::toolRun);
    }
    {
        const auto k = kind("/Applications/App.app", {"/x/App", "--wizard-render"});
        check("G1 decoy: a gate step run with a flag logs no decision", k == WriterKind::buildCopy || k == WriterKind::toolRun);
    }
    {
        const auto k = kind("/Applications/App.app");
        check("G1 control: the installed copy logs its decisions", k != WriterKind::buildCopy && k != WriterKind::toolRun);
    }
    // "-psn_0_1234" begins with one dash, so it is not a tool-run flag.
    check("G1 control: ~/Applications installed copy writes (Tavelin, Quarrow)",
          kind("/Users/tester/Applications/Quarrow.app", {"/x/App", "-psn_0_1234"}) == WriterKind::installed);
    check("G1 control: a subfolder of /Applications writes", kind("/Applications/Utilities/App.app") == WriterKind::installed);
    check("G1 decoy: a build_staging folder under ~/Applications may not write",
          kind("/Users/tester/Applications/build_staging/App.app") != WriterKind::installed);
    // Helper.app has App.app among its parent folders, which buildCopyPath treats as a build copy.
    check("G1 decoy: a helper nested inside an installed app may not write",
          kind("/Applications/App.app/Contents/Library/LoginItems/Helper.app") != WriterKind::installed);
    check("G1 decoy: a symlink in /Applications pointing into a build folder may not write",
          kind("/Applications/App.app", {}, std::string("/Users/tester/Developer/app/build/App.app")) !=
              WriterKind::installed);
    check("G1 control: an app named Builder in /Applications writes (the bundle name itself is not a folder)",
          kind("/Applications/Builder.app") == WriterKind::installed);

    // Prior-record reading.
    const std::string team = "ABCDE12345";
    const std::vector<std::string> declared = {"accessibility", "screen"};
    const std::set<std::string> both(declared.begin(), declared.end());
    // Builds record text with bundle id "a.b", this team, the given held_once value, and both
    // permission rows carrying the same probe flag.
    auto record = [&](const nlohmann::json& heldOnce, bool rows) {
        return nlohmann::json{{"bundle_id", "a.b"},
                              {"team_id", team},
                              {"held_once", heldOnce},
                              {"permissions",
                               {{{"id", "accessibility"}, {"capability_probe", rows}},
                                {{"id", "screen"}, {"capability_probe", rows}}}}}
            .dump();
    };
    const std::string r1 = record({"accessibility", "screen"}, true);
    // Defaults: own team an empty string, launched before, no mirror, own bundle "a.b"; checks
    // pass the team where the identity should match.
    auto read = [&](std::optional<std::string> bytes, std::optional<std::string> ownTeam = std::string(),
                    bool launchedBefore = true, std::optional<std::vector<std::string>> mirror = {},
                    std::string ownBundle = "a.b") {
        return prior(bytes, ownBundle, ownTeam, launchedBefore, declared, mirror);
    };
    const Prior good = read(r1, team);
    check("P3 control: a good record reads both held", good.decision == both);
    const auto merged = mergeHeldOnce(good.stored, {}, {});
    check("P3 decoy: a launch inside a window keeps held once", merged == both);
    // The rows now read off, but held_once still lists both, and held_once is read before the
    // rows.
    check("P3 decoy: the restart after it still waits",
          read(record(nlohmann::json(std::vector<std::string>(merged.begin(), merged.end())), false), team).decision == both);
    check("P3 decoy: deleted record on an app that launched before reads held", read(std::nullopt, team).decision == both);
    check("P3 decoy: corrupt record on an app that launched before reads held",
          read(std::string("{not json"), std::nullopt).decision == both);
    check("P3: a deleted record with a settings copy reads exactly that copy",
          read(std::nullopt, team, true, std::vector<std::string>{"screen"}).decision == std::set<std::string>{"screen"});
    check("P3: a malformed held_once is unknown, not empty",
          read(std::string(R"({"bundle_id":"a.b","held_once":"screen"})"), std::nullopt).decision == both);
    check("P3 control: a record from before team_id existed is still this identity",
          read(std::string(R"({"bundle_id":"a.b","held_once":["screen"]})"), team).decision ==
              std::set<std::string>{"screen"});
    check("P3 decoy: a missing record is never written back as held", read(std::nullopt, std::nullopt).stored.empty());
    check("P3 control: no record and never launched is a first run",
          read(std::nullopt, std::nullopt, false).decision.empty());
    check("P3 control: another bundle id's record is a first run", read(r1, team, true, {}, "c.d").decision.empty());
    check("P3 control: another team's record is a first run", read(r1, std::string("ZYXWV98765")).decision.empty());
    // A known but empty own team against the record's team mismatches.
    check("an ad hoc copy (no team) under a record its team wrote is another identity (Hollomir 222 arm 6, Nov 23)",
          read(r1, std::string()).reason.find("another identity") != std::string::npos);
    // A nullopt own team skips the team comparison, so held_once decides.
    check("an unreadable signature (nil team) decides nothing: the record's held set stands (decoy)",
          read(r1, std::nullopt).decision == good.decision);
    check("P3 control: a confirmed loss removes only that id",
          mergeHeldOnce(both, {}, {"screen"}) == std::set<std::string>{"accessibility"});
    check("P3 control: a record from before held_once keeps its old reading",
          read(std::string(R"({"bundle_id":"a.b","permissions":[{"id":"accessibility","capability_probe":true},)"
                           R"({"id":"screen","capability_probe":false}]})"),
               team)
                  .decision == std::set<std::string>{"accessibility"});

    // The login settle rule, which the OK line names.
    check("login clock: a login 120 s ago on a Mac up for hours waits 180", settleWindow(120, 36000) == 180);
    // These rely on the default arguments for update, login and the window; age is min(sinceLogin,
    // uptime), so an uptime of 300 counts as recent despite a login an hour old.
    check("login clock: a recent boot waits 180", settleWindow(3600, 300) == 180);
    check("login clock: a login and a boot an hour old wait 60", settleWindow(3600, 3600) == 60);
    check("login clock: an unreadable login waits 180", settleWindow(std::nullopt, 3600) == 180);

    // Forced test windows.
    const double T = 1'000'000;
    const std::string vm = "VirtualMac2,1", marker = "/Users/tester/.app/permission-test-window.json",
                      bundle = "/Applications/App.app";
    auto window = [](std::string w, std::optional<double> until) {
        // Each test window lists only "screen", so any other id keeps its real reading.
        return std::optional<ForcedWindow>(ForcedWindow{std::move(w), {"screen"}, until});
    };
    auto forced = [&](const std::optional<ForcedWindow>& w, bool fresh, pid_t pid, double now,
                      std::optional<pid_t> claim = 10, const std::string& hw = "VirtualMac2,1",
                      const std::string& markerPath = "", const std::string& id = "screen") {
        // The real reading is true, with claim 10, a virtual model and a marker outside the bundle
        // by default, so each check changes one input.
        return forcedReading(true, id, fresh, pid, claim, now, w, hw, markerPath.empty() ? marker : markerPath, bundle);
    };
    // Window a until T+20: at T+5 the claiming pid 10 reads off; at T+21 until has passed.
    check("4a: off in this process inside 20 s", !forced(window("a", T + 20), false, 10, T + 5));
    check("4a: on after 20 s", forced(window("a", T + 20), false, 10, T + 21));
    check("4a: a fresh copy reads on", forced(window("a", T + 20), true, 10, T + 5));
    check("4b: off in this process for good", !forced(window("b", {}), false, 10, T + 9999));
    check("4b: a fresh copy reads on", forced(window("b", {}), true, 10, T));
    // A pid other than the claim (11 against 10) keeps the real reading.
    check("4b: the quiet restart (new pid) reads on", forced(window("b", {}), false, 11, T));
    check("4c: off in a fresh copy too inside the window", !forced(window("c", T + 45), true, 10, T + 30));
    check("4c: on after the window", forced(window("c", T + 45), false, 10, T + 46));
    check("4d: off everywhere for good", !forced(window("d", {}), true, 99, T + 9999));
    check("G5 decoy: the marker does nothing on a physical Mac", forced(window("d", {}), false, 10, T, 10, "Mac17,10"));
    check("G5 decoy: a marker inside the bundle does nothing",
          forced(window("d", {}), false, 10, T, 10, vm, "/Applications/App.app/Contents/Resources/permission-test-window.json"));
    // No claim and an unlisted id: the id guard returns real before the claim is looked at.
    check("G5 control: an unknown id is not forced",
          forced(window("d", {}), false, 1, T, std::nullopt, vm, "", "accessibility"));
    check("G5 parse: a marker with no ids is refused", !parseForcedWindow(std::string(R"({"window":"d","ids":[]})")));
    // until 1000045 equals T + 45, so the parsed marker equals the one window builds.
    check("G5 parse: a good marker parses",
          parseForcedWindow(std::string(R"({"window":"c","ids":["screen"],"until":1000045})")) == window("c", T + 45));

    // The act-request gate.
    const std::string fixture = "com.norvane.upgrade-state-fixture";
    auto act = [&](std::optional<double> expires, double now, const std::string& hw = "VirtualMac2,1",
                   const std::string& target = "com.norvane.upgrade-state-fixture",
                   std::optional<std::string> nonce = std::string("n-1")) {
        return actHookAllowed(hw, target, nonce, marker, bundle, expires, now);
    };
    check("G5 act: allowed in a VM for the fixture with a nonce", act(T + 60, T));
    // An expiry of T with now at T+60 has already passed.
    check("G5 act decoy: an expired request is refused", !act(T, T + 60));
    check("G5 act decoy: a request with no expiry is refused", !act(std::nullopt, T));
    check("G5 act decoy: never on a physical Mac", !act(T + 60, T, "Mac17,10"));
    check("G5 act decoy: never for another app", !act(T + 60, T, vm, "com.apple.finder"));
    check("G5 act decoy: never without a nonce", !act(T + 60, T, vm, fixture, std::nullopt));

    // Live extension checks.
    const std::string quarrow = "/Applications/Quarrow.app";
    const std::string tail = "/Contents/PlugIns/QuarrowFinder.appex/Contents/MacOS/QuarrowFinder";
    // mine is recorded for the extension's folder name; theirs matches nothing.
    const CodeHash mine = {1, 2, 3}, theirs = {9, 9, 9};
    const std::map<std::string, CodeHash> own = {{"QuarrowFinder.appex", mine}};
    check("G5 finder act: this build's own extension counts", isOwnExtensionPath(quarrow + tail, quarrow));
    check("G5 finder act decoy: another copy's extension does not count", !isOwnExtensionPath("/tmp/b/Quarrow.app" + tail, quarrow));
    check("G5 finder act decoy: a sibling folder sharing the name's start does not count",
          !isOwnExtensionPath("/Applications/Quarrow.app2" + tail, quarrow));
    check("G5 finder act decoy: the app's own executable is not an extension",
          !isOwnExtensionPath("/Applications/Quarrow.app/Contents/MacOS/Quarrow", quarrow));
    check("G5 finder act decoy: a loose file in PlugIns that is not an extension does not count",
          !isOwnExtensionPath("/Applications/Quarrow.app/Contents/PlugIns/Helper.dylib", quarrow));
    // A renamed copy beside the installed one: it is not under its PlugIns prefix, so only the
    // code hash can make it count.
    const std::string movedAside = "/Applications/Quarrow.app.usc-old" + tail;
    check("G5 finder act: Finder's process from the moved-aside copy counts when its code is this build's",
          extensionServes(movedAside, quarrow, mine, own) == std::optional<std::string>("code"));
    check("G5 finder act decoy: the moved-aside copy's process with another build's code does not count",
          !extensionServes(movedAside, quarrow, theirs, own));
    check("G5 finder act decoy: no code hash read means it does not count", !isOwnExtensionPath(movedAside, quarrow));
    check("G5 finder act decoy: a differently named extension with a matching hash does not count",
          !extensionServes(std::string("/tmp/x.app/Contents/PlugIns/Other.appex/Contents/MacOS/Other"), quarrow, mine, own));
    // No Contents/PlugIns above the .appex, so appexOf refuses the path before any hash is
    // compared.
    check("G5 finder act decoy: a matching hash outside a PlugIns extension does not count",
          !extensionServes(std::string("/tmp/QuarrowFinder.appex/Contents/MacOS/QuarrowFinder"), quarrow, mine, own));
    check("G5 finder act: a process whose file is gone counts when its code is this build's",
          extensionServes(std::nullopt, quarrow, mine, own) == std::optional<std::string>("code"));
    check("G5 finder act decoy: a process whose file is gone with another build's code does not count",
          !extensionServes(std::nullopt, quarrow, theirs, own));
    {
        // pid 10 has a readable path outside any extension and is not hashed; pid 11's path is
        // unreadable, so it is hashed and matches by code.
        const auto found = findServingExtension(
            quarrow, own, {10, 11},
            [](pid_t pid) { return pid == 10 ? std::optional<std::string>("/usr/bin/true") : std::nullopt; },
            [&](pid_t pid) { return pid == 11 ? std::optional<CodeHash>(mine) : std::nullopt; });
        check("G5 finder act, through the scan: an unreadable path is read by its code, never skipped",
              found == std::make_optional(std::make_pair(pid_t(11), std::string("code"))));
    }
    // A path match needs neither a running hash nor recorded hashes.
    check("G5 finder act: this build's own folder still counts by path",
          extensionServes(quarrow + tail, quarrow, std::nullopt, {}) == std::optional<std::string>("path"));

    // The decision log's line window.
    {
        std::string text;
        // Five appends with keep 3 leave only the three newest lines.
        for (int n = 0; n < 5; ++n) text = trimmed(text, "{\"n\":" + std::to_string(n) + "}", 3);
        check("G4: the decision file keeps the newest lines by count", text == "{\"n\":2}\n{\"n\":3}\n{\"n\":4}\n");
    }

    // The OK line is printed only when every check passed; its counts are fixed text, not tallied.
    if (failed.empty()) {
        out << "permission survival selftest: OK (8 build-copy decoys refused, held once kept across 4 decoys, login "
               "clock, forced windows a to d, act hook gated)\n";
        out.flush();
        return true;
    }
    // Lists each failing check by name on err and returns false.
    err << "permission survival selftest FAILED:\n";
    for (const auto& name : failed) err << "  " << name << "\n";
    err.flush();
    return false;
}

}  // namespace murmelo::QMSurvivalCore
