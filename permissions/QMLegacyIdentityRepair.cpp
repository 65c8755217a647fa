/*
 * Clears privacy grants left under earlier bundle identifiers and drops stale copies from
 * LaunchServices, from the command line or once per launch. Discovery joins LaunchServices lookups
 * by legacy id, a parsed lsregister dump matched by id or name, and scans of owned folders. plan()
 * turns the findings into legacy resets (in place, or through a signed stub when no copy is
 * registered), unregistrations, owned renames or removals, and an own Screen Recording reset.
 * apply() carries a plan out in that order and returns the services it cleared. runIfNeeded runs
 * all this on a detached task, reads probes on the main loop, and posts the result into the shared
 * Status there.
 */
#include "permissions/QMLegacyIdentityRepair.h"
#include "permissions/QMStoredStringSet.h"
#include "permissions/QMSystemSettingsRefresh.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <iostream>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>

#include "core/RawText.h"
#include "permissions/QMPermission.h"
#include "permissions/QMPermissionProbes.h"
#include "permissions/QMPermissionState.h"
#include "permissions/QMWizardConfiguration.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Workspace.h"
#include "platform/Task.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/PropertyList.h"
#include "platform/Tools.h"

namespace murmelo {

namespace {

// Guards the lsregister cache. lsregisterPath is reached both from the main thread and from the
// detached task that runIfNeeded starts.
std::mutex& lsregisterMutex() {
    static std::mutex m;
    return m;
}
// The outer optional empty means not looked up yet. An outer value holding an empty inner one
// means the lookup ran and found no executable tool.
std::optional<std::optional<std::string>>& lsregisterCache() {
    static std::optional<std::optional<std::string>> cache;
    return cache;
}

// Measures the conversion into a null buffer of size zero. Valid input then ends in
// U_BUFFER_OVERFLOW_ERROR or a not-terminated warning, and a malformed sequence yields a failure
// code, which gives false.
bool validUTF8(const std::string& bytes) {
    if (bytes.empty()) return true;
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = 0;
    // ICU takes the source length as int32_t, so anything longer is refused rather than truncated.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    return err == U_BUFFER_OVERFLOW_ERROR || err == U_STRING_NOT_TERMINATED_WARNING || U_SUCCESS(err);
}

// What the system says when a command cannot be started, naming the tool as a person knows it.
std::string startError(const std::string& path, const std::string& why, int err) {
    // Example: "/usr/bin/tccutil" with ENOENT gives "The file “tccutil” doesn’t exist."; an
    // unlisted errno falls through to the generic line carrying `why`.
    const std::string name = platform::Paths::lastComponent(path);
    if (err == ENOENT) return "The file “" + name + "” doesn’t exist.";
    if (err == EACCES) return "You don’t have permission to run “" + name + "”.";
    return "“" + name + "” could not be started: " + why + ".";
}

// The identifier a bundle's own Info.plist names, when it is text.
std::optional<std::string> identifierAt(const std::string& bundle) {
    // readContents answers with a variant. Any alternative other than the file's text (a read
    // failure) yields nothing, as does a plist without a string identifier.
    const auto bytes = platform::MacFiles::readContents(bundle + "/Contents/Info.plist");
    if (!std::holds_alternative<std::string>(bytes)) return std::nullopt;
    const auto info = platform::PropertyList::parse(std::get<std::string>(bytes));
    if (!info || !info->is_object()) return std::nullopt;
    const auto id = info->find("CFBundleIdentifier");
    if (id == info->end() || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// A name that cannot reach outside the folder it is appended in.
bool plainName(const std::string& id) { return id.find('/') == std::string::npos && id.find('\0') == std::string::npos; }

// lstat does not follow links, so a dangling link still counts as present. A leftover rename
// target is therefore removed even when it is only a link.
bool exists(const std::string& disk) {
    struct stat st {};
    return ::lstat(disk.c_str(), &st) == 0;
}

// The whole item at `disk` (a bundle folder, a file or a link) taken away; the errno when it failed.
int removeItem(const std::string& disk) {
    // A test hook can make the removal fail. The errno it leaves is returned, or EIO when errno is
    // 0, so a failure never reads as success.
    if (platform::Files::shouldFail(disk, platform::Files::Op::remove)) return errno ? errno : EIO;
    std::error_code ec;
    // remove_all on a path that does not exist succeeds with no error, so removing something
    // already gone returns 0.
    std::filesystem::remove_all(disk, ec);
    return ec ? ec.value() : 0;
}

int moveItem(const std::string& from, const std::string& to) {
    // errno is cleared first, so a value left by an earlier call is never reported for this
    // rename.
    errno = 0;
    if (platform::Files::rename(from, to)) return 0;
    return errno ? errno : EIO;
}

}  // namespace

// Example: path "/A/Old.app", id "com.x.old", declared gives "/A/Old.app  [com.x.old, legacy id]";
// undeclared copies (found by name) read "same name, other id".
std::string QMLegacyIdentityRepair::Copy::description() const {
    return path + "  [" + bundleID + (declared ? ", legacy id" : ", same name, other id") + "]";
}

// Example: "/Owned/Old.app" with id "com.x.old" becomes "/Owned/Old.app.com.x.old.disabled". It no
// longer ends in ".app", so discoverOwned skips it on later launches.
std::string QMLegacyIdentityRepair::OwnedAction::renamedPath() const { return path + "." + bundleID + ".disabled"; }

std::string QMLegacyIdentityRepair::OwnedAction::description() const {
    return rawValue(disposition) + " " + path + "  [" + bundleID + ", in a folder this app owns]";
}

// The first call tries the two known tool locations in order and keeps the first that is
// executable at its mapped path. The unmapped name is stored, because run() maps it again through
// Tools::command.
const std::optional<std::string>& QMLegacyIdentityRepair::lsregisterPath() {
    std::lock_guard<std::mutex> held(lsregisterMutex());
    auto& cache = lsregisterCache();
    if (!cache) {
        // The outer value is set before the search, so a Mac without the tool is remembered as
        // such. Only resetLsregisterPathForTesting makes the search run again.
        cache.emplace();
        for (const char* mac : {platform::Tools::kLsregister, platform::Tools::kLsregisterVersioned})
            if (platform::Process::isExecutable(platform::Tools::mappedPath(mac))) {
                *cache = std::string(mac);
                break;
            }
    }
    return *cache;
}

void QMLegacyIdentityRepair::resetLsregisterPathForTesting() {
    std::lock_guard<std::mutex> held(lsregisterMutex());
    lsregisterCache().reset();
}

const std::string& QMLegacyIdentityRepair::tccutilPath() {
    static const std::string path = platform::Tools::kTccutil;
    return path;
}

// The result carries status -1 and a readable message when the process could not start. Output
// that is not valid UTF-8 is replaced by an empty string, so callers that test for empty output
// treat it as unread.
QMLegacyIdentityRepair::RunResult QMLegacyIdentityRepair::run(const std::string& path, const std::vector<std::string>& args,
                                                              double timeout) {
    // The Mac's tools are reached where this system keeps them; any other path runs as it stands.
    std::string executable = path;
    std::vector<std::string> arguments = args;
    // When Tools::command knows this path, both the executable and the arguments are replaced by
    // its answer. The original path still names the tool in any start error.
    if (auto command = platform::Tools::command(path, args)) {
        executable = command->path;
        arguments = command->args;
    }
    const auto r = platform::Process::runMerged(executable, arguments, timeout);
    if (!r.started) return {-1, startError(path, r.error, r.errorCode)};
    return {static_cast<std::int32_t>(r.status), validUTF8(r.output) ? r.output : std::string()};
}

// This is false both when no lsregister exists and when it exits non-zero. Callers cannot tell the
// two apart from this value.
bool QMLegacyIdentityRepair::registerBundle(const std::string& path) {
    const auto tool = lsregisterPath();
    if (!tool) return false;
    return run(*tool, {"-f", "-R", path}, commandTimeout).status == 0;
}

bool QMLegacyIdentityRepair::unregister(const std::string& path) {
    const auto tool = lsregisterPath();
    if (!tool) return false;
    return run(*tool, {"-u", path}, commandTimeout).status == 0;
}

// Success means only that tccutil exited with status 0 for this one service and identifier.
bool QMLegacyIdentityRepair::tccReset(const std::string& service, const std::string& bundleID) {
    return run(tccutilPath(), {"reset", service, bundleID}, commandTimeout).status == 0;
}

// Returns how many actions were carried out. Each action is checked again at run time, so a copy
// replaced or changed since discovery is skipped with a log line instead of being touched.
int QMLegacyIdentityRepair::applyOwned(const std::vector<OwnedAction>& actions,
                                       const std::function<void(const std::string&)>& log) {
    const auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    int count = 0;
    for (const OwnedAction& action : actions) {
        // Only a copy that still carries the identifier found at discovery is ever touched.
        const auto carried = identifierAt(action.path);
        if (!carried || *carried != action.bundleID) {
            say("legacy repair: " + action.path + " no longer carries " + action.bundleID + "; left alone");
            continue;
        }
        // The new name is built from the copy's own identifier: one that is not a plain name could
        // point the removal of an earlier rename outside the owned folder.
        if (!plainName(action.bundleID)) {
            say("legacy repair: " + action.path + " carries an identifier that is not a plain name; left alone");
            continue;
        }
        // The unregister result is not checked; the rename or removal goes ahead either way.
        if (lsregisterPath()) unregister(action.path);
        // File operations use MacFiles::onDisk's form of the path, while log lines keep
        // action.path.
        const std::string disk = platform::MacFiles::onDisk(action.path);
        int err = 0;
        if (action.disposition == QMOwnedBundleFolder::Disposition::rename) {
            const std::string target = platform::MacFiles::onDisk(action.renamedPath());
            // A target left by an earlier rename is cleared first. When that removal fails, the
            // move is not tried, and the error is reported below.
            if (exists(target)) err = removeItem(target);
            if (err == 0) err = moveItem(disk, target);
        } else {
            err = removeItem(disk);
        }
        // A failed action is logged with strerror's text and not counted; the loop continues with
        // the next action.
        if (err != 0) {
            say("legacy repair: could not " + rawValue(action.disposition) + " " + action.path + ": " +
                std::strerror(err));
            continue;
        }
        ++count;
        say("legacy repair: " +
            (action.disposition == QMOwnedBundleFolder::Disposition::rename ? "renamed to " + action.renamedPath()
                                                                             : std::string("removed")) +
            " " + action.path + " [" + action.bundleID +
            "], a copy in a folder this app owns, so Spotlight cannot register it again");
    }
    return count;
}

bool QMLegacyIdentityRepair::isInside(const std::string& path, const std::string& folder) {
    // Example: folder "/Owned" gives prefix "/Owned/". Then "/Owned/A.app" is inside, "/Owned"
    // itself is not (it must be longer than the prefix), and "/OwnedX/A.app" is not either.
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    // Compared in characters, as text; for a path that begins with the prefix, more bytes means more characters.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// Builds a minimal application bundle carrying `bundleID`, so tools that act on an identifier have
// a registered app to find. Any earlier bundle at the same place is deleted first. The bundle is
// signed ad hoc, and the logical path is returned. Nothing is returned when the caches folder is
// unknown, a write fails, or codesign fails.
std::optional<std::string> QMLegacyIdentityRepair::makeStub(const std::string& bundleID, const std::string& slug,
                                                            const std::string& name,
                                                            const std::optional<std::string>& folder,
                                                            const nlohmann::json& extraInfo, const std::string& script) {
    const std::string caches = platform::Paths::caches();
    if (caches.empty()) return std::nullopt;
    // With no folder given, the stub goes to caches/<slug>/tcc-stub and is named after the
    // identifier, with each "/" turned to "-". With a folder, `name` is the file name.
    const std::string stubFolder = folder ? *folder : caches + "/" + slug + "/tcc-stub";
    std::string fileName = name;
    if (!folder) {
        fileName = bundleID;
        for (char& c : fileName)
            if (c == '/') c = '-';
    }
    // A folder already ending in "/" is used as is. Example: "/x/" and "A" give "/x/A.app", and
    // "/x" gives the same.
    const std::string bundle = (stubFolder.size() > 1 && stubFolder.back() == '/' ? stubFolder : stubFolder + "/") +
                               fileName + ".app";
    const std::string disk = platform::MacFiles::onDisk(bundle);
    // The result is ignored, because there is usually nothing there to remove.
    removeItem(disk);  // a stub left by an earlier run
    if (!platform::Files::makeDirs(disk + "/Contents/MacOS", 0755)) return std::nullopt;

    nlohmann::json info = {{"CFBundleIdentifier", bundleID},
                           {"CFBundleExecutable", "stub"},
                           {"CFBundlePackageType", "APPL"},
                           {"CFBundleVersion", "1"},
                           {"CFBundleName", name}};
    // Extra keys are written over the defaults. The self-test uses this to give a stub another
    // CFBundleName, and to mark the quit decoy LSBackgroundOnly.
    if (extraInfo.is_object())
        for (auto it = extraInfo.begin(); it != extraInfo.end(); ++it) info[it.key()] = *it;
    // An empty serialization is treated as a failure before anything is written.
    const std::string xml = platform::PropertyList::serialize(info, false);
    if (xml.empty() || !platform::Files::atomicWrite(disk + "/Contents/Info.plist", xml, 0644)) return std::nullopt;
    const std::string executable = disk + "/Contents/MacOS/stub";
    // The mode is set again after the atomic write, so the script is executable whatever mode the
    // write left.
    if (!platform::Files::atomicWrite(executable, script, 0755) || !platform::Files::setMode(executable, 0755))
        return std::nullopt;

    // "-s -" asks codesign for an ad hoc signature. An unsigned bundle is not kept: it is deleted
    // and nothing is returned.
    if (run(platform::Tools::kCodesign, {"--force", "-s", "-", bundle}, commandTimeout).status != 0) {
        removeItem(disk);
        return std::nullopt;
    }
    return bundle;
}

// Unregisters first (when lsregister exists), then deletes; neither result is checked.
void QMLegacyIdentityRepair::removeStub(const std::string& path) {
    if (const auto tool = lsregisterPath()) run(*tool, {"-u", path}, commandTimeout);
    removeItem(platform::MacFiles::onDisk(path));
}

// Example: slug "x" gives "QMLegacyIdentityRepair.stubReset.x", so each product keeps its own list
// of identifiers already reset through a stub.
std::string QMLegacyIdentityRepair::stubDoneKey(const std::string& slug) {
    return "QMLegacyIdentityRepair.stubReset." + slug;
}

std::set<std::string> QMLegacyIdentityRepair::stubDone(const std::string& slug) {
    return QMStoredStringSet::read(stubDoneKey(slug));
}

// Read, insert, write back. Marking the same identifier twice leaves one entry, because the stored
// value is a set.
void QMLegacyIdentityRepair::markStubDone(const std::string& bundleID, const std::string& slug) {
    auto done = stubDone(slug);
    done.insert(bundleID);
    QMStoredStringSet::write(stubDoneKey(slug), done);
}

// ---- discovery and planning ----

namespace {

// "." and ".." removed, links left as they are.
std::string standardizedPath(const std::string& path) {
    // Example: "/A/./B/../C.app/" normalizes to "/A/C.app/", and the loop drops the trailing
    // slash; "/" stays "/". Links are not resolved, so two links to one bundle stay distinct.
    if (path.empty()) return path;
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string lowered(const std::string& s) {
    std::string out;
    // Lowercasing uses the root locale, so name matching does not change with the user's language
    // settings.
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::set<std::string> nameSet(const std::vector<std::string>& displayNames) {
    std::set<std::string> out;
    // Empty names are left out, so an empty display name can never match a record.
    for (const auto& n : displayNames)
        if (!n.empty()) out.insert(lowered(n));
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// White space other than line ends, at both ends.
std::string trimmedBlanks(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Only spaces and tabs count as blanks here; line ends were split off by the caller.
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The handle the dump prints after a path: " (0x<hex>)" at the very end.
std::string withoutHandle(const std::string& value) {
    // Example: "/tmp/x/Old App.app (0x1a2b)" gives "/tmp/x/Old App.app". A value ending in "(0x)"
    // or "(0xZZ)", or not ending in ")", is returned unchanged.
    const auto at = value.rfind(" (0x");
    if (at == std::string::npos || value.back() != ')') return value;
    // The hex digits lie between the four characters " (0x" and the closing ")". For "a (0x1f)",
    // at is 1 and the size is 8, so the substring starts at 5 with length 2 and gives "1f".
    const std::string hex = value.substr(at + 4, value.size() - at - 5);
    if (hex.empty() || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return value;
    return value.substr(0, at);
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Notes do not count, so a plan holding only notes still reads as empty, and callers skip apply().
bool QMLegacyIdentityRepair::Plan::isEmpty() const {
    return copies.empty() && legacyResets.empty() && ownedActions.empty() && ownResets.empty();
}

// Lines come in a fixed order: legacy resets, unregistrations, owned actions, own resets, then
// notes. Example: services {"ScreenCapture","Accessibility"} for id X give "reset
// ScreenCapture,Accessibility for legacy id X".
std::vector<std::string> QMLegacyIdentityRepair::Plan::lines(const std::string& ownID) const {
    std::vector<std::string> out;
    for (const auto& r : legacyResets) {
        std::string joined;
        for (const auto& s : r.services) joined += (joined.empty() ? "" : ",") + s;
        out.push_back("reset " + joined + " for legacy id " + r.bundleID +
                      (r.viaStub ? " (no copy registered: via a stub bundle)" : ""));
    }
    for (const auto& c : copies) out.push_back("unregister " + c.description());
    for (const auto& a : ownedActions) out.push_back(a.description());
    for (const auto& s : ownResets) out.push_back("reset " + s + " for this app (" + ownID + ") so its prompt re-arms");
    for (const auto& n : notes) out.push_back("note: " + n);
    return out;
}

// Maps a pane link to the TCC service name that tccutil takes. The match is exact text; a link not
// in the table, or a near miss, gives nothing.
std::optional<std::string> QMLegacyIdentityRepair::tccService(const std::string& url) {
    namespace Pane = QMPermissionProbes::Pane;
    const std::pair<const std::string&, const char*> table[] = {
        {Pane::screenRecording(), "ScreenCapture"}, {Pane::accessibility(), "Accessibility"},
        {Pane::inputMonitoring(), "ListenEvent"},   {Pane::fullDisk(), "SystemPolicyAllFiles"},
        {Pane::microphone(), "Microphone"},         {Pane::camera(), "Camera"},
        {Pane::automation(), "AppleEvents"},
    };
    for (const auto& [link, service] : table)
        if (url == link) return std::string(service);
    return std::nullopt;
}

std::vector<std::string> QMLegacyIdentityRepair::services(const std::vector<QMPermission>& permissions) {
    std::vector<std::string> out;
    for (const auto& p : permissions)
        if (const auto s = tccService(p.settingsURL); s && !contains(out, *s)) out.push_back(*s);
    return out;
}

// Splits the dump into records at lines that begin with five dashes. A record is kept only when it
// has both a path and an identifier and the path ends in ".app", unless the Seams flag keeps every
// path. In the self-test fixture, the second record's ".appex" path is dropped.
std::vector<QMLegacyIdentityRepair::DumpRecord> QMLegacyIdentityRepair::parseDump(const std::string& text) {
    std::vector<DumpRecord> out;
    std::optional<std::string> path, id;
    std::vector<std::string> names;
    const auto close = [&] {
        // The names list is cleared along with path and id, so names never carry over into the
        // next record.
        if (path && id && (endsWith(*path, ".app") || Seams::dumpKeepsEveryPath)) out.push_back({*path, *id, names});
        path.reset();
        id.reset();
        names.clear();
    };
    size_t at = 0;
    // "<=" lets a final line without a newline be read. The break below ends the loop once the
    // line that reaches the end of the text is done.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // A dump saved with CRLF line ends reads like one with plain line feeds.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // rfind at position 0 is a starts-with test for the separator line.
        if (line.rfind("-----", 0) == 0) {
            close();
            continue;
        }
        // Indented lines belong to nested entries of the record and are skipped, as are blank
        // lines.
        if (line.empty() || line[0] == ' ') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        // The key is everything before the first colon, untrimmed. So "bundle id" never matches,
        // and "path" matches only when the line starts with it.
        const std::string value = trimmedBlanks(line.substr(colon + 1));
        if (key == "path") {
            // Only the first path and first identifier of a record count; later ones inside the
            // same record are ignored.
            if (!path) path = withoutHandle(value);
        } else if (key == "identifier") {
            if (!id) id = value;
        } else if (key == "name" || key == "displayName") {
            if (!value.empty()) names.push_back(value);
        }
        if (end == text.size()) break;
    }
    // Closes the last record, which has no separator after it.
    close();
    return out;
}

std::optional<std::string> QMLegacyIdentityRepair::dumpText() {
    const auto tool = lsregisterPath();
    if (!tool) return std::nullopt;
    auto r = run(*tool, {"-dump"}, dumpTimeout);
    // Nothing is returned on a non-zero exit or empty output. Output that was not UTF-8 also
    // arrives here empty, because run() blanks it.
    if (r.status != 0 || r.output.empty()) return std::nullopt;
    return std::move(r.output);
}

// Runs two passes into one list. First, each legacy id is looked up through LaunchServices, and
// its copies are marked declared. Then dump records are kept when their id is a legacy id or any
// of their names matches a display name case-insensitively. This app's own path is excluded in
// both passes, and a path found in the first pass is not added again from the dump.
std::vector<QMLegacyIdentityRepair::Copy> QMLegacyIdentityRepair::discover(const std::vector<std::string>& legacyIDs,
                                                                          const std::vector<std::string>& displayNames,
                                                                          const std::string& ownID, const std::string& ownPath,
                                                                          const std::optional<std::string>& dump) {
    const auto names = nameSet(displayNames);
    const std::string own = standardizedPath(ownPath);
    std::set<std::string> seen;
    std::vector<Copy> out;
    for (const auto& legacy : legacyIDs) {
        // A legacy list that names this app's own id does not make the app find itself.
        if (legacy == ownID) continue;
        for (const auto& url : platform::LaunchServices::urlsForApplications(legacy)) {
            const std::string path = standardizedPath(url);
            // seen.insert fails for a path already listed, which removes duplicates within this
            // pass and across both passes.
            if (path == own || !seen.insert(path).second) continue;
            out.push_back({path, legacy, true});
        }
    }
    if (dump) {
        for (const auto& record : parseDump(*dump)) {
            // `declared` is true only for a legacy id. A copy found by name alone under another id
            // is reported as "same name, other id".
            const bool declared = contains(legacyIDs, record.id);
            const bool named = std::any_of(record.names.begin(), record.names.end(),
                                           [&](const std::string& n) { return names.count(lowered(n)) > 0; });
            if (!declared && !named) continue;
            const std::string path = standardizedPath(record.path);
            // A record under this app's own identifier is skipped even at another path, so a
            // second copy of the app itself is never unregistered.
            if (record.id == ownID || path == own || seen.count(path)) continue;
            seen.insert(path);
            out.push_back({path, record.id, declared});
        }
    }
    // The stable sort by path gives the same order on each run, whatever order LaunchServices and
    // the dump used.
    std::stable_sort(out.begin(), out.end(), [](const Copy& a, const Copy& b) { return a.path < b.path; });
    return out;
}

// Looks through each declared owned folder for .app entries carrying a legacy id, or carrying a
// display name or name that matches. Each entry is resolved through links and kept only when it
// still lies inside the folder. So a link pointing elsewhere, like the self-test's Escape.app,
// yields nothing.
std::vector<QMLegacyIdentityRepair::OwnedAction> QMLegacyIdentityRepair::discoverOwned(
    const std::vector<QMOwnedBundleFolder>& folders, const std::vector<std::string>& legacyIDs,
    const std::vector<std::string>& displayNames, const std::string& ownID, const std::string& ownPath) {
    const auto names = nameSet(displayNames);
    const std::string own = QMOwnedBundleFolder::resolvingLinksStandardized(ownPath);
    std::vector<OwnedAction> out;
    for (const auto& folder : folders) {
        const std::string dir = folder.resolvedPath();
        // A folder that resolves to the root is never scanned.
        if (dir == "/") continue;
        // A folder that cannot be listed, or does not exist, is skipped quietly.
        const auto listed = platform::MacFiles::listFolder(dir);
        if (!std::holds_alternative<std::vector<std::string>>(listed)) continue;
        auto entries = std::get<std::vector<std::string>>(listed);
        // Sorting the entries gives planned actions a stable order.
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            if (!endsWith(entry, ".app")) continue;
            const std::string candidate = QMOwnedBundleFolder::resolvingLinksStandardized(dir + "/" + entry);
            // Entries are compared after link resolution, so the app's own copy reached through a
            // link is also left out.
            if (!isInside(candidate, dir) || candidate == own) continue;
            const auto bytes = platform::MacFiles::readContents(candidate + "/Contents/Info.plist");
            if (!std::holds_alternative<std::string>(bytes)) continue;
            const auto info = platform::PropertyList::parse(std::get<std::string>(bytes));
            if (!info || !info->is_object()) continue;
            const auto idIt = info->find("CFBundleIdentifier");
            if (idIt == info->end() || !idIt->is_string()) continue;
            const std::string id = idIt->get<std::string>();
            // A name that is not plain could steer the rename outside the folder: never planned.
            if (id == ownID || !plainName(id)) continue;
            bool named = false;
            // Either CFBundleDisplayName or CFBundleName can match; each is lowercased like the
            // display names were.
            for (const char* key : {"CFBundleDisplayName", "CFBundleName"})
                if (const auto n = info->find(key); n != info->end() && n->is_string() && names.count(lowered(n->get<std::string>())))
                    named = true;
            // Each action takes its disposition from the folder it was found in.
            if (contains(legacyIDs, id) || named) out.push_back({candidate, id, folder.disposition});
        }
    }
    return out;
}

// Builds the work list, without touching anything. Copies and owned actions pass through
// unchanged. Each legacy id gets one reset: in place when a discovered copy carries it; through a
// stub when none does and no earlier stub reset succeeded; otherwise a note. The own Screen
// Recording reset depends on ownScreenOff, which can be unknown, off or on.
QMLegacyIdentityRepair::Plan QMLegacyIdentityRepair::plan(const std::vector<std::string>& legacyIDs,
                                                          const std::vector<Copy>& copies,
                                                          const std::vector<std::string>& services,
                                                          std::optional<bool> ownScreenOff,
                                                          const std::set<std::string>& stubDone,
                                                          const std::vector<OwnedAction>& ownedActions) {
    Plan p;
    p.copies = copies;
    p.ownedActions = ownedActions;
    // With no legacy ids there are no resets and no notes at all, not even the Screen Recording
    // one.
    if (legacyIDs.empty()) return p;
    // When no configured permission maps to a service, three services are reset by default.
    const std::vector<std::string> resetServices =
        services.empty() ? std::vector<std::string>{"ScreenCapture", "Accessibility", "AppleEvents"} : services;
    for (const auto& legacy : legacyIDs) {
        const bool hasCopy = std::any_of(copies.begin(), copies.end(), [&](const Copy& c) { return c.bundleID == legacy; });
        // Example from the self-test: legacy {"com.example.old"} with a copy carrying it gives one
        // in-place reset; with no copy and the id already in stubDone, it gives a note and no
        // reset.
        if (hasCopy) p.legacyResets.push_back({legacy, resetServices, false});
        else if (stubDone.count(legacy))
            p.notes.push_back(legacy + ": no copy registered and its grants were already reset on an earlier launch");
        else p.legacyResets.push_back({legacy, resetServices, true});
    }
    // The own reset is considered only when the configured services name ScreenCapture. The
    // default list used for legacy resets does not trigger it.
    if (contains(services, "ScreenCapture")) {
        // An unknown reading (the dry run passes none) records a note instead of a decision.
        // apply() still checks again before any own reset it does run.
        if (!ownScreenOff)
            p.notes.push_back("own Screen Recording reset decided at run time: only when it reads off here and in a fresh process");
        else if (*ownScreenOff || Seams::ownResetEvenWhenOn) p.ownResets.push_back("ScreenCapture");
        else p.notes.push_back("own Screen Recording reads on (here or in a fresh process): not reset");
    }
    return p;
}

// Carries a plan out in a fixed order: legacy resets, unregistration of copies, owned folder
// actions, the identity-change record, then own resets. Returns the services cleared by successful
// in-place and own resets. Resets done through a stub are remembered with markStubDone but not
// added to the returned set.
std::set<std::string> QMLegacyIdentityRepair::apply(const Plan& plan, const std::string& ownID, const std::string& slug,
                                                   const std::function<bool()>& recheckOwnScreenOff,
                                                   const std::function<void(const std::string&)>& log) {
    const auto say = [&](const std::string& line) {
        if (log) log(line);
    };
    std::set<std::string> cleared;
    const auto resetAll = [](const LegacyReset& r) {
        // Starting at true makes an empty service list count as a success.
        bool all = true;
        for (const auto& service : r.services)  // every service is tried, even after one failed
            all = tccReset(service, r.bundleID) && all;
        return all;
    };
    const auto joined = [](const std::vector<std::string>& services) {
        std::string out;
        for (const auto& s : services) out += (out.empty() ? "" : ",") + s;
        return out;
    };
    for (const auto& r : plan.legacyResets) {
        if (!r.viaStub) {
            const bool ok = resetAll(r);
            if (ok) cleared.insert(r.services.begin(), r.services.end());
            say("legacy repair: reset " + joined(r.services) + " for " + r.bundleID + ": " + (ok ? "ok" : "FAILED"));
            continue;
        }
        // Each stub gets a fresh bundle built with makeStub's defaults for name, folder, extra
        // keys and script.
        const auto stub = makeStub(r.bundleID, slug);
        if (!stub) {
            say("legacy repair: could not build a stub for " + r.bundleID + "; its grants were not reset");
            continue;
        }
        // A stub that cannot be registered is deleted at once. The id is not marked done, so the
        // next launch plans it again.
        if (!lsregisterPath() || !registerBundle(*stub)) {
            say("legacy repair: stub for " + r.bundleID + " did not register; its grants were not reset");
            removeStub(*stub);
            continue;
        }
        // The pause gives LaunchServices time to see the new registration before tccutil looks the
        // identifier up.
        platform::Clock::sleep(stubSettleSeconds);
        const bool ok = resetAll(r);
        removeStub(*stub);
        // Only a stub reset that went through is remembered; a failed one is planned again next launch.
        if (ok) markStubDone(r.bundleID, slug);
        say("legacy repair: reset " + joined(r.services) + " for " + r.bundleID + " via a stub: " + (ok ? "ok" : "FAILED"));
    }
    // Copies that are also owned actions are dealt with on disk below, so their log line leaves
    // out the advice to remove the file.
    std::set<std::string> ownedPaths;
    for (const auto& a : plan.ownedActions) ownedPaths.insert(a.path);
    for (const auto& copy : plan.copies) {
        // Without lsregister, each copy is logged as FAILED and nothing is run.
        const bool ok = lsregisterPath() && unregister(copy.path);
        say("legacy repair: unregistered " + copy.description() + " " + (ok ? "ok" : "FAILED") +
            (ownedPaths.count(copy.path) ? "" : "; the file is still there, remove it so Spotlight cannot register it again"));
    }
    // The count is not used; applyOwned logs each action itself.
    applyOwned(plan.ownedActions, log);
    // The change is recorded whenever any such step was planned, whether or not it succeeded.
    if (!plan.legacyResets.empty() || !plan.ownedActions.empty() || !plan.copies.empty())
        // A System Settings started before now shows the earlier identity's grants.
        QMSystemSettingsRefresh::recordIdentityChange(slug, platform::Clock::now());
    for (const auto& service : plan.ownResets) {
        // A missing callback counts as "not off", so no own grant is reset unless a fresh check
        // says it is off right now.
        if (!(recheckOwnScreenOff && recheckOwnScreenOff())) {
            say("legacy repair: own " + service + " now reads on; not reset");
            continue;
        }
        const bool ok = tccReset(service, ownID);
        if (ok) cleared.insert(service);
        say("legacy repair: reset own " + service + " (" + ownID + ") so its prompt re-arms: " + (ok ? "ok" : "FAILED"));
    }
    return cleared;
}

namespace {

// "1 copy", "0 copies", "2 copies" (with `old`: "1 old copy"...).
std::string copiesCount(size_t n, bool old) {
    // Examples: (1, true) gives "1 old copy"; (0, false) gives "0 copies"; (2, true) gives "2 old
    // copies".
    return std::to_string(n) + (old ? " old cop" : " cop") + (n == 1 ? "y" : "ies");
}

// The names the app is listed under: its display name and its name, each once.
std::vector<std::string> displayNamesOf(const QMWizardProduct& product) {
    std::vector<std::string> out{product.bundleDisplayName()};
    // The name is compared exactly, so a name differing only in case is still listed. nameSet
    // folds such pairs together later.
    if (product.name != out.front()) out.push_back(product.name);
    return out;
}

}  // namespace

// The command line entry. It returns 0 or 1 for --selftest. It returns 2 when there is no bundle
// id, when configure() has not run, or when both or neither of --dry-run and --apply are given.
// Otherwise it returns 0, even when some steps in apply() failed.
std::int32_t QMLegacyIdentityRepair::runCLI(const std::vector<std::string>& arguments) {
    const auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
    if (has("--selftest")) return selftest() ? 0 : 1;
    const QMWizardProduct& product = QMWizardConfiguration::product();
    const auto& permissions = QMWizardConfiguration::configuredPermissions();
    const std::string ownID = platform::Bundle::bundleIdentifier();
    if (ownID.empty()) {
        std::cout << "legacy repair: NOT MEASURED (this executable has no bundle id)" << std::endl;
        return 2;
    }
    if (permissions.empty()) {
        std::cout << "legacy repair: NOT MEASURED (configure() has not run)" << std::endl;
        return 2;
    }
    const bool dryRun = has("--dry-run");
    // Equal flags mean both were given or neither was; in either case the usage line is printed.
    if (dryRun == has("--apply")) {
        std::cout << "usage: --permission-repair-legacy --dry-run | --apply | --selftest" << std::endl;
        return 2;
    }
    std::vector<const QMPermission*> screen;
    for (const auto& p : permissions)
        if (tccService(p.settingsURL) == std::optional<std::string>("ScreenCapture")) screen.push_back(&p);
    // Off here exactly when there is a Screen Recording permission and none of its probes reads on.
    const auto screenOffHere = [&] {
        // A permission with no probe counts as not on. With no Screen Recording permission
        // configured, the answer is false, never off.
        return !screen.empty() && std::none_of(screen.begin(), screen.end(), [](const QMPermission* p) { return p->probe && p->probe(); });
    };
    const auto names = displayNamesOf(product);
    const std::string ownPath = platform::Bundle::bundlePath();
    const auto dump = dumpText();
    const auto copies = discover(product.legacyBundleIdentifiers, names, ownID, ownPath, dump);
    const auto owned = discoverOwned(product.ownedBundleFolders, product.legacyBundleIdentifiers, names, ownID, ownPath);
    // A dry run leaves the Screen Recording reading unknown, so the plan shows a note instead of
    // reading probes. With --apply, the current probes decide.
    const std::optional<bool> ownScreenOff = dryRun ? std::nullopt : std::optional<bool>(screenOffHere());
    // The same screenOffHere lambda later serves as apply()'s recheck, so a grant that turned on
    // in the meantime is not reset.
    const Plan p = plan(product.legacyBundleIdentifiers, copies, services(permissions), ownScreenOff, stubDone(product.slug), owned);

    std::string legacy, folders;
    for (const auto& id : product.legacyBundleIdentifiers) legacy += (legacy.empty() ? "" : ", ") + id;
    for (const auto& f : product.ownedBundleFolders)
        folders += (folders.empty() ? "" : ", ") + f.resolvedPath() + " (" + rawValue(f.disposition) + ")";
    std::cout << "legacy repair (" << (dryRun ? "dry run, nothing changed" : "apply") << "): own id " << ownID
              << "; legacy ids: " << (legacy.empty() ? "none declared" : legacy)
              << "; LaunchServices dump: " << (dump ? "read" : "NOT READ")
              << "; owned folders: " << (folders.empty() ? "none declared" : folders) << "\n";
    const auto lines = p.lines(ownID);
    for (const auto& line : lines) std::cout << "  " << line << "\n";
    if (lines.empty()) std::cout << "  nothing to do\n";
    std::cout << "  " << copiesCount(copies.size(), false) << " found" << std::endl;
    // The cleared services are not stored in Status on this path.
    if (!dryRun)
        apply(p, ownID, product.slug, screenOffHere, [](const std::string& line) { std::cout << "  " << line << std::endl; });
    return 0;
}

namespace {

// A permission record as the wizard writes it: "screen" held, "accessibility" not, and the writer's
// identifier when there is one.
std::string selftestRecord(const std::optional<std::string>& writer) {
    // "screen" is marked held and "accessibility" not. With a writer, the record also carries
    // bundle_id, which the checks below compare with the id reading it.
    nlohmann::json j = {{"permissions",
                         {{{"id", "screen"}, {"capability_probe", true}}, {{"id", "accessibility"}, {"capability_probe", false}}}}};
    if (writer) j["bundle_id"] = *writer;
    return j.dump();
}

// Example: {"screen","mic"} minus {"screen"} gives {"mic"}; a set minus itself is empty.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

}  // namespace

// Runs the identity, settle, presentation, System Settings quit, owned folder and plus-line checks
// through `check`. Failures land wherever the caller collects them. The return value is the notes
// joined by "; ", saying which live arms were measured.
std::string QMLegacyIdentityRepair::identitySelftest(const std::function<void(bool, const std::string&)>& check) {
    using W = QMWizardConfiguration;
    namespace P = QMPermissionProbes;
    std::vector<std::string> notes;
    // Eight lowercased characters of a fresh UUID make the scratch ids and folders unique, so they
    // do not clash with those of another run.
    std::string tag = platform::Crypto::uuidString().substr(0, 8);
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const auto oldRecord = selftestRecord(std::string("com.example.old"));
    const auto newRecord = selftestRecord(std::string("com.example.new"));
    const auto noWriter = selftestRecord(std::nullopt);
    const std::string ownRecordID = "com.example.new";
    // Read as the new identifier, a record written by the old one must grant nothing; the decoy
    // checks below build on that empty set.
    const auto heldFromOld = QMPermissionState::grantedIDs(oldRecord, ownRecordID);
    const std::set<std::string> screen{"screen"};
    check(heldFromOld.empty(), "record decoy: a record written by the old id holds nothing for the new one");
    check(QMPermissionState::grantedIDs(newRecord, ownRecordID) == screen,
          "record control: this id's own record still reads its held grants");
    check(QMPermissionState::grantedIDs(noWriter, ownRecordID) == screen,
          "record control: a record with no writer field is trusted as before");
    check(!W::shouldSettleBeforePresenting({"screen"}, heldFromOld),
          "launch decoy: the first launch under a new id asks now, no settle");
    check(W::shouldSettleBeforePresenting({"screen"}, screen), "launch control: a grant this id held last run still settles");
    check(W::settleWindow(120) >= 180, "login control: two minutes after the Mac starts, a held grant gets the long wait");
    check(!P::screenCaptureSettled(3600, 46) && P::screenCaptureSettleRemaining(3600, 145) > 0,
          "ScreenCaptureKit waits out the first minutes after a boot or a login (2026-10-26: refused 46 s after login)");
    check(P::screenCaptureSettled(600, 600) && P::screenCaptureSettled(3600, 3600) &&
              P::screenCaptureSettleRemaining(100, std::nullopt) == 80,
          "a settled Mac captures at once, and an unreadable login record falls back to uptime");
    const auto sinceLogin = P::secondsSinceLogin(platform::Clock::now());
    check(!sinceLogin || *sinceLogin >= 0, "the login record reads as a non-negative age");
    check(W::settleWindow(3600) == W::regrantSettleSeconds, "the login decoy of a Mac started an hour ago");
    check(W::settleRecheckDelay(0) == 0.5 && W::settleRecheckDelay(14.9) == 0.5 && W::settleRecheckDelay(15) == 5 &&
              W::settleRecheckDelay(60) == 5,
          "login backoff: re-read every half second for 15 seconds, then every 5");
    check(W::presentation(false) == W::Presentation::frontWithoutFocus,
          "present decoy: a background launch orders the window front without activating");
    check(W::presentation(true) == W::Presentation::activate, "present control: a click still activates");
    check(W::launchPresentation(false, false) == W::LaunchPresentation::whenBroughtForward,
          "login decoy: a background launch (login, open -g) puts up no wizard window until the app is brought forward");
    check(W::launchPresentation(true, false) == W::LaunchPresentation::now,
          "login control: a launch a person brought forward opens the wizard at once");
    check(W::launchPresentation(false, true) == W::LaunchPresentation::now,
          "mid-setup control: the wizard's own background restart still shows its window to the person in System Settings");
    check(minus(screen, screen).empty(),
          "skip decoy: a permission granted after it was skipped loses the skip, so a later loss asks again");
    check(minus({"screen", "mic"}, screen) == std::set<std::string>{"mic"},
          "skip control: a skip with no grant behind it is kept, so the wizard never nags");

    using SR = QMSystemSettingsRefresh;
    // A fixed reference time; the launches tested are placed 60 seconds before or after it.
    const double change = 2'000'000'000;
    check(SR::shouldQuit(true, change, true, change - 60), "settings decoy: a System Settings opened before the identity change is quit");
    check(SR::shouldQuit(true, change, true, std::nullopt), "settings decoy: an unknown launch date counts as before");
    check(!SR::shouldQuit(true, change, true, change + 60), "settings control: one opened after the change is left alone");
    check(!SR::shouldQuit(false, change, true, change - 60), "settings control: an app with no legacy id never quits it");
    check(!SR::shouldQuit(true, std::nullopt, true, change - 60), "settings control: no identity change recorded, nothing quit");
    check(!SR::shouldQuit(true, change, false, change - 60), "settings control: not running, nothing to quit");

    // Live quit arm: a decoy app that only sleeps, opened through the workspace and quit by identifier.
    {
        const std::string decoyID = "com.qmwizard.selftest.quit-" + tag;
        // The decoy's script only sleeps for 30 seconds, so it ends by itself if the quit arm
        // fails to stop it.
        const auto decoy = makeStub(decoyID, "qmwizard-selftest", "QMWizardSelftest quit " + tag, std::nullopt,
                                    {{"LSBackgroundOnly", true}}, "#!/bin/sh\nexec /bin/sleep 30\n");
        if (!decoy) {
            notes.push_back("settings quit live: NOT MEASURED (could not build the decoy)");
        } else {
            // Shared and atomic, because the open callback may run on another thread and after
            // this block's locals would otherwise be gone.
            auto opened = std::make_shared<std::atomic<bool>>(false);
            platform::RunningApps::openApplication(*decoy, {.activates = false, .addsToRecentItems = false},
                                                   [opened](std::optional<std::string>) { *opened = true; });
            // On the main thread the run loop must turn for the callback to arrive, for up to 10
            // seconds. Elsewhere the flag is polled 100 times at 0.1 s.
            if (platform::RunLoop::isMainThread()) {
                platform::RunLoop::main().runUntil([opened] { return opened->load(); }, 10);
            } else {
                for (int i = 0; i < 100 && !*opened; ++i) platform::Clock::sleep(0.1);
            }
            std::optional<platform::RunningApplication> found;
            // Up to 50 polls, 0.1 s apart, for the decoy to appear in the running-app list under
            // its id.
            for (int i = 0; i < 50 && !found; ++i) {
                for (const auto& app : platform::RunningApps::list())
                    if (app.bundleIdentifier == decoyID) found = app;
                if (!found) platform::Clock::sleep(0.1);
            }
            if (!found) {
                notes.push_back("settings quit live: NOT MEASURED (the decoy did not launch)");
            } else {
                const pid_t pid = found->pid;
                // A missing launch date falls back to now, which keeps the cutoffs below on the
                // right side of the launch.
                const double launched = found->launchDate.value_or(platform::Clock::now());
                // With the cutoff 60 seconds before the launch, the decoy counts as started after
                // it. The quitter must report notRunning and leave the process alive.
                const auto early = SR::quit(decoyID, launched - 60, 0.5);
                check(early == SR::QuitResult::notRunning && platform::Workspace::processExists(pid),
                      "live control: a decoy started after the cutoff is left running");
                // A cutoff one second in the future makes the decoy count as started before it, so
                // it must be quit or forced within 1.5 seconds.
                const auto result = SR::quit(decoyID, platform::Clock::now() + 1, 1.5);
                check((result == SR::QuitResult::quit || result == SR::QuitResult::forced) &&
                          !platform::Workspace::processExists(pid),
                      "live decoy: the quitter finds the running decoy by id and it exits (" + SR::rawText(result) + ")");
                // A decoy still alive after a failed check is killed here, so it does not outlive
                // the self-test.
                if (platform::Workspace::processExists(pid)) platform::RunningApps::forceTerminate(pid);
                notes.push_back("settings quit live: " + SR::rawText(result));
            }
            removeStub(*decoy);
        }
        check(SR::quit("com.qmwizard.selftest.never-running-" + tag, std::nullopt, 0.2) == SR::QuitResult::notRunning,
              "live control: an id that is not running is reported as such and nothing is touched");
    }

    // Live owned arm: scratch stubs in a scratch folder of the caches folder, never the person's files.
    const std::string caches = platform::Paths::caches();
    if (!caches.empty()) {
        namespace fs = std::filesystem;
        using D = QMOwnedBundleFolder::Disposition;
        // Everything lives under a per-run scratch folder in the caches folder and is deleted at
        // the end.
        const std::string scratch = caches + "/qmwizard-selftest/owned-" + tag;
        const std::string lastGood = scratch + "/last-good", elsewhere = scratch + "/elsewhere";
        std::error_code ec;
        fs::create_directories(platform::MacFiles::onDisk(lastGood), ec);
        fs::create_directories(platform::MacFiles::onDisk(elsewhere), ec);
        const std::string earlierID = "com.qmwizard.selftest.old-" + tag, ownID = "com.qmwizard.selftest.new-" + tag;
        const std::string script = "#!/bin/sh\nexit 0\n";
        // The remove pass deletes the legacy stub, so the rename pass calls this again to rebuild
        // it first.
        const auto buildEarlier = [&] { return makeStub(earlierID, "x", "Selftest App", lastGood, nlohmann::json::object(), script); };
        auto earlier = buildEarlier();
        // This stub has its own id, but its CFBundleName is set to "Selftest App". It matches by
        // name, and only the own-id exclusion keeps it out of the results.
        const auto own = makeStub(ownID, "x", "Selftest App Own", lastGood, {{"CFBundleName", "Selftest App"}}, script);
        // This stub carries the legacy id but lives outside the owned folder. The link created
        // next points to it from inside, and discoverOwned must drop it after resolving the link.
        const auto outside = makeStub(earlierID, "x", "Selftest App", elsewhere, nlohmann::json::object(), script);
        if (outside)
            fs::create_symlink(platform::MacFiles::onDisk(*outside), platform::MacFiles::onDisk(lastGood + "/Escape.app"), ec);
        if (!earlier || !own || !outside) {
            notes.push_back("owned folders live: NOT MEASURED (could not build the stubs)");
        } else {
            const std::string earlierPath = *earlier;
            for (const D disposition : {D::remove, D::rename}) {
                const std::string word = disposition == D::remove ? "remove" : "rename";
                if (disposition == D::rename && !platform::MacFiles::exists(earlierPath)) buildEarlier();
                // "/nonexistent" as the own path means only the own-id check protects the own
                // stub.
                const auto found = discoverOwned({{lastGood, disposition}}, {earlierID}, {"Selftest App"}, ownID, "/nonexistent");
                check(found.size() == 1 &&
                          found.front().path == QMOwnedBundleFolder::resolvingLinksStandardized(earlierPath),
                      "owned decoy (" + word + "): the legacy copy in the owned folder is found, and only it");
                // The log is discarded; the checks below inspect the disk directly.
                applyOwned(found, [](const std::string&) {});
                check(!platform::MacFiles::exists(earlierPath), "owned decoy (" + word + "): the legacy copy is gone from its .app path");
                if (disposition == D::rename)
                    check(!found.empty() && platform::MacFiles::exists(found.front().renamedPath()),
                          "owned decoy (rename): it is kept under a name LaunchServices does not read as a bundle");
                check(platform::MacFiles::exists(*own), "owned control: this app's own copy in the folder is untouched");
                check(platform::MacFiles::exists(*outside),
                      "owned control: a legacy copy outside the folder, linked from inside it, is untouched");
            }
            // A missing folder cannot be listed, so discovery must return nothing rather than
            // fail.
            check(discoverOwned({{scratch + "/missing", D::remove}}, {earlierID}, {}, ownID, "/nonexistent").empty(),
                  "owned control: a folder that does not exist yields nothing");
            notes.push_back("owned folders live: measured");
        }
        // The error code is ignored; a scratch folder that cannot be removed leaves the result
        // unchanged.
        fs::remove_all(platform::MacFiles::onDisk(scratch), ec);
    }

    // The "+" hint line of the lists the app is added to by hand.
    const auto minimal = [](const std::string& pane) {
        // A permission with placeholder text, only the given pane and a probe that always reads
        // off.
        return QMPermission("x", "x", "x", {"x", "x", "x"}, "x", pane, [] { return false; });
    };
    check(W::plusLine(minimal(P::Pane::screenRecording()), "/Applications/Ternwick Desktop.app") ==
              "Not in the list? Click + under it and choose Applications > Ternwick Desktop.",
          "plus decoy: Screen Recording names the + path and the folder up front");
    check(!W::plusLine(minimal(P::Pane::microphone()), "/Applications/Ternwick Desktop.app"),
          "plus control: Microphone, which has no +, gets no + line");
    check(W::pickerPath("/Users/x/Applications/A.app", "/Users/x") == "Applications in your home folder > A",
          "plus control: a home-folder install names that folder");

    std::string joined;
    for (const auto& n : notes) joined += (joined.empty() ? "" : "; ") + n;
    return joined;
}

bool QMLegacyIdentityRepair::selftest() {
    std::vector<std::string> failures;
    const auto check = [&](bool ok, const std::string& failure) {
        if (!ok) failures.push_back(failure);
    };
    // 80 dashes make a separator, because parseDump splits records at any line that begins with
    // five.
    const std::string rule(80, '-');
    const std::string fixture = rule + "\nbundle id:                  Old (0x41f4)\n"
                                       "path:                       /tmp/x/Old App.app (0x1a2b)\n"
                                       "name:                       Old App\n"
                                       "identifier:                 com.example.old\n" +
                                rule + "\npath:                       /tmp/x/Old App.app/Contents/PlugIns/E.appex (0x1a2c)\n"
                                       "identifier:                 com.example.old.ext\n";
    // The first record's "bundle id" line is ignored and its path loses its handle. The second
    // record's ".appex" path makes parseDump drop it, so exactly one record remains.
    check(parseDump(fixture) == std::vector<DumpRecord>{{"/tmp/x/Old App.app", "com.example.old", {"Old App"}}},
          "parser: one .app record, suffix stripped, appex ignored");
    const std::vector<std::string> legacy{"com.example.old"}, sc{"ScreenCapture"};
    const Copy oldCopy{"/tmp/x/Old App.app", "com.example.old", true};
    {
        // In-place case: a registered copy carries the legacy id, and Screen Recording reads off,
        // so both a legacy reset and an own reset are planned.
        const auto p = plan(legacy, {oldCopy}, sc, true, {}, {});
        check(p.legacyResets == std::vector<LegacyReset>{{"com.example.old", sc, false}} && p.ownResets == sc,
              "plan: registered legacy copy is reset in place, own reset when off");
    }
    {
        const auto p = plan(legacy, {}, sc, false, {}, {});
        check(!p.legacyResets.empty() && p.legacyResets.front().viaStub && p.ownResets.empty(),
              "plan: unregistered legacy id goes via a stub; a working own grant is never reset");
    }
    {
        // With the id already in stubDone, only a note remains. An unknown own reading gives
        // another note, so neither reset list gets an entry.
        const auto p = plan(legacy, {}, sc, std::nullopt, {"com.example.old"}, {});
        check(p.legacyResets.empty() && p.ownResets.empty(), "plan: stub already done and an unknown own read do nothing");
    }

    // Stays "NOT MEASURED" unless the dump-based arm below actually runs.
    std::string word = "NOT MEASURED";
    if (!lsregisterPath()) {
        std::cout << "legacy repair selftest: live arm NOT MEASURED (no lsregister on this Mac)" << std::endl;
    } else {
        std::string tag = platform::Crypto::uuidString().substr(0, 8);
        for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string id = "com.qmwizard.selftest.legacy-" + tag;
        const std::string name = "QMWizardSelftest " + tag;
        // The stub is registered under a fresh id nobody else uses, so finding it proves discover
        // reached LaunchServices.
        const auto stub = makeStub(id, "qmwizard-selftest", name);
        if (!stub) {
            check(false, "live decoy: could not build the stub");
        } else if (!registerBundle(*stub)) {
            check(false, "live decoy: the stub did not register");
            removeStub(*stub);
        } else {
            platform::Clock::sleep(stubSettleSeconds);
            const std::string path = standardizedPath(*stub);
            // Another own id and a path that does not exist keep discover from excluding the stub
            // as this app's own copy.
            const auto byID = discover({id}, {}, "com.qmwizard.selftest.own", "/nonexistent", std::nullopt);
            check(std::any_of(byID.begin(), byID.end(), [&](const Copy& c) { return c.path == path && c.declared; }),
                  "live decoy: a registered legacy id is found by id");
            // With no legacy ids, only the dump's name match can find the stub, and declared must
            // then be false.
            if (const auto dump = dumpText()) {
                const auto byName = discover({}, {name}, "com.qmwizard.selftest.own", "/nonexistent", dump);
                check(std::any_of(byName.begin(), byName.end(), [&](const Copy& c) { return c.path == path && !c.declared; }),
                      "live decoy: a copy wearing the app's name under another id is found through the dump");
                check(discover({}, {"QMWizardSelftest control " + tag}, "com.qmwizard.selftest.own", "/nonexistent", dump).empty(),
                      "live control: no legacy id and an unworn name find nothing");
                word = "measured";
            } else {
                std::cout << "legacy repair selftest: dump arm NOT MEASURED (lsregister -dump unreadable)" << std::endl;
            }
            removeStub(*stub);
        }
    }
    // The same `check` collects identity failures into `failures`, so a single OK or FAILED line
    // covers both groups.
    const std::string identityNotes = identitySelftest(check);
    if (failures.empty()) {
        std::cout << "legacy repair selftest OK (parser; plan: 3 branches + control; live decoy by id; by-name decoy + live control: "
                  << word << "; " << identityNotes << ")" << std::endl;
        return true;
    }
    std::string joined;
    for (const auto& f : failures) joined += (joined.empty() ? "" : "; ") + f;
    std::cout << "legacy repair selftest FAILED: " << joined << std::endl;
    return false;
}

namespace {

// Set once the launch-time run has begun; read and written only on the main thread.
bool& ranFlag() {
    static bool ran = false;  // main thread only
    return ran;
}

// One line of the launch-time run: to the console, then to the decision hook on the main loop.
void report(const std::string& line) {
    // The console line is written at once on the calling thread. The decision hook runs later on
    // the main loop, and only when it is both set and non-empty.
    platform::Log::line("QMPermissionWizard: " + line);
    platform::RunLoop::main().post([line] {
        if (QMWizardConfiguration::onDecision && *QMWizardConfiguration::onDecision) (*QMWizardConfiguration::onDecision)(line);
    });
}

// Calls `f` on the main loop and waits for its answer (the probes are read only there).
bool onMain(const std::function<bool()>& f) {
    // Blocks the calling thread until the main loop has run `f`. It is called from the detached
    // task; on the main thread the wait could not end, because the posted block runs only after
    // this call returns.
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    platform::RunLoop::main().post([f, done] { done->set_value(f()); });
    return answer.get();
}

}  // namespace

// A single process-wide instance, updated on the main loop by runIfNeeded.
QMLegacyIdentityRepair::Status& QMLegacyIdentityRepair::Status::shared() {
    static Status status;
    return status;
}

// Returns a copy, so callers never hold a reference into the set that add() keeps changing.
std::set<std::string> QMLegacyIdentityRepair::Status::clearedServices() const { return cleared_; }

// The notification goes out only when the set grew. With {A} held, adding {A} posts nothing, and
// adding {B} posts once.
void QMLegacyIdentityRepair::Status::add(const std::set<std::string>& services) {
    const auto before = cleared_.size();
    cleared_.insert(services.begin(), services.end());
    if (cleared_.size() != before) platform::NotificationCenter::defaultCenter().post(changedNotification);
}

bool QMLegacyIdentityRepair::ranThisLaunch() { return ranFlag(); }

// Clears the run flag and the shared set, without posting a change.
void QMLegacyIdentityRepair::resetRunForTesting() {
    ranFlag() = false;
    Status::shared().cleared_.clear();
}

// Runs at most once per launch, and only when the product declares legacy ids, this is not a
// command line question, the bundle has an id, and at least one probe reads missing. Probes are
// read here on the calling thread. Discovery, planning and apply then run on a detached task, with
// every input captured by value.
void QMLegacyIdentityRepair::runIfNeeded(const QMWizardProduct& product, const std::vector<QMPermission>& permissions) {
    if (product.legacyBundleIdentifiers.empty()) return;
    if (ranFlag() || QMWizardConfiguration::isCLIQuestion()) return;
    const std::string ownID = platform::Bundle::bundleIdentifier();
    if (ownID.empty()) return;
    std::vector<const QMPermission*> missing;
    for (const auto& p : permissions)
        if (!(p.probe && p.probe())) missing.push_back(&p);
    // Everything granted: nothing runs, and a later presentation may try again.
    if (missing.empty()) return;
    // The flag is set before the work starts, so a second call while the task runs returns early.
    ranFlag() = true;

    const std::optional<std::string> screenService("ScreenCapture");
    std::vector<std::string> screenIDs;
    // Only missing Screen Recording permissions count for the fresh-process test. The recheck
    // below looks at all of them.
    for (const auto* p : missing)
        if (tccService(p->settingsURL) == screenService) screenIDs.push_back(p->id);
    std::vector<QMPermission> screenPermissions;
    for (const auto& p : permissions)
        if (tccService(p.settingsURL) == screenService) screenPermissions.push_back(p);
    const auto allServices = services(permissions);
    const auto reader = QMWizardConfiguration::freshProcessGrants;
    const auto names = displayNamesOf(product);
    const std::string ownPath = platform::Bundle::bundlePath();

    // Off in a fresh process for every missing Screen Recording permission; absent when that cannot be read.
    const auto freshScreenOff = [screenIDs, reader]() -> std::optional<bool> {
        // No missing Screen Recording permission gives false, so the plan never resets the own
        // grant.
        if (screenIDs.empty()) return false;
        // Nothing comes back when no fresh-process reader is configured or the read fails. plan()
        // then records a note, and apply() finds no reset planned.
        if (!reader || !*reader) return std::nullopt;
        const auto grants = (*reader)();
        if (!grants) return std::nullopt;
        for (const auto& id : screenIDs) {
            const auto it = grants->find(id);
            // An id absent from the fresh grants, or present and granted, makes the answer false.
            // Every id must read present and off for true.
            if (it == grants->end() || it->second) return false;
        }
        return true;
    };

    platform::Task::detached([product, ownID, names, ownPath, allServices, screenPermissions, freshScreenOff] {
        const auto dump = dumpText();
        const auto copies = discover(product.legacyBundleIdentifiers, names, ownID, ownPath, dump);
        const auto owned = discoverOwned(product.ownedBundleFolders, product.legacyBundleIdentifiers, names, ownID, ownPath);
        const auto p = plan(product.legacyBundleIdentifiers, copies, allServices, freshScreenOff(), stubDone(product.slug), owned);
        std::string planText;
        // An empty plan is reported as "nothing to do", and the task stops before apply().
        if (p.isEmpty()) planText = "nothing to do";
        else
            for (const auto& line : p.lines(ownID)) planText += (planText.empty() ? "" : " | ") + line;
        report("legacy repair: " + copiesCount(copies.size(), true) + " found; plan: " + planText);
        if (p.isEmpty()) return;
        // Runs just before each own reset. It reads the probes on the main loop, and any of them
        // on gives false. Otherwise a fresh process must also read every missing Screen Recording
        // permission as off.
        const auto recheck = [screenPermissions, freshScreenOff] {
            const bool onHere = onMain([screenPermissions] {
                return std::any_of(screenPermissions.begin(), screenPermissions.end(),
                                   [](const QMPermission& s) { return s.probe && s.probe(); });
            });
            if (onHere) return false;
            // An unknown fresh-process reading counts as not off, so the reset is skipped.
            return freshScreenOff() == std::optional<bool>(true);
        };
        // Each apply() log line goes through report(), so it reaches both the console and the
        // decision hook.
        const auto cleared = apply(p, ownID, product.slug, recheck, report);
        // The cleared services are merged into Status on the main loop, and its change
        // notification fires there.
        platform::RunLoop::main().post([cleared] { Status::shared().add(cleared); });
    });
}

}  // namespace murmelo
