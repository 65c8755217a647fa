/*
 * Moves or copies the state folders and preferences left under the app's earlier names to the
 * current name, and renames a bundle that still has an earlier name. run() does the three data
 * steps in a fixed order and logs one line joining what was done. First moveAndLink moves the
 * Amblet folder into the new folder. Then copy brings over the Brisol folder, doing nothing once
 * the destination already holds visible entries. Last, importDefaults brings over the old
 * preferences. Each step checks its destination first and backs off rather than overwrite, so a
 * repeat run does nothing. relocateBundleIfNeeded works apart from run(): it renames the running
 * bundle and starts a shell that reopens it after this process ends.
 */
#include "core/Migration.h"

#include "core/Prefs.h"

#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/FileOps.h"
#include "platform/Files.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

namespace murmelo {
namespace {

namespace Files = platform::Files;
namespace FileOps = platform::FileOps;
namespace Paths = platform::Paths;

// Names starting with a dot count as hidden; an empty name is not hidden.
bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// True when at least one name is visible, so a folder holding only dot-files, or nothing, counts
// as free of live data.
bool holdsVisible(const std::vector<std::string>& names) {
    for (const auto& n : names)
        if (!hidden(n)) return true;
    return false;
}

// The separator is added only once out holds text, so {"a", "b"} with "; " gives "a; b", and
// leading empty parts add no separator.
std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

// The bundle's location on this machine: paths under the home folder and paths that exist are
// used as they are; other Mac locations ("/Applications/...") live under the system mapping.
std::string bundleLocation(const std::string& macPath) {
    const std::string home = Paths::home();
    // rfind(..., 0) == 0 is a prefix test on home plus a slash, so it matches paths inside the
    // home folder but not a sibling whose name merely starts with the same letters.
    if (macPath.rfind(home + "/", 0) == 0 || Files::exists(macPath)) return macPath;
    return Paths::system(macPath);
}

}  // namespace

const std::vector<std::string>& Migration::legacyDefaultsDomains() {
    // run() names only the first domain in its log line.
    static const std::vector<std::string> d = {"app.norvane.amblet"};
    return d;
}

const std::set<std::string>& Migration::legacyBundleNames() {
    static const std::set<std::string> n = {"Amblet.app", "Brisol.app"};
    return n;
}

std::vector<std::string> Migration::run() {
    std::vector<std::string> lines;
    // The move runs before the copy, so when it fills the new folder the Brisol copy finds visible
    // entries there and does nothing.
    if (moveAndLink(ambletDirectory, newDirectory)) lines.push_back("moved ~/.amblet");
    for (const auto& name : copy(oldDirectory, newDirectory)) lines.push_back("copied ~/.brisol/" + name);
    const int64_t imported = importDefaults();
    // Zero, as when the marker is already set, adds no line.
    if (imported >= 1)
        lines.push_back("imported " + std::to_string(imported) + " preferences from " + legacyDefaultsDomains().front());
    // Nothing is logged when no step did anything.
    if (!lines.empty()) platform::Log::line("Murmelo migration: " + join(lines, "; "));
    return lines;
}

std::vector<std::string> Migration::copy(const std::string& fromArg, const std::string& toArg) {
    const std::string from = Paths::expandTilde(fromArg);
    const std::string to = Paths::expandTilde(toArg);
    std::vector<std::string> copied;
    // A missing source gives an empty list without creating the destination.
    if (!Files::exists(from)) return copied;
    // The check is all-or-nothing: one visible entry in the destination stops the whole copy,
    // which is what makes a second run a no-op.
    if (holdsVisible(Files::list(to))) return copied;  // the destination already holds live data
    // The state folder holds the person's words: a folder made here is owner-only from the start.
    Files::makeDirs(to, 0700);
    for (const auto& name : Files::list(from)) {
        if (hidden(name)) continue;
        const std::string target = Paths::join(to, name);
        // An entry that already exists at the target is skipped, never replaced.
        if (Files::exists(target)) continue;
        // Only entries whose copyTree reports success are listed, so the result names what was
        // actually copied; the source is left in place.
        if (FileOps::copyTree(Paths::join(from, name), target)) copied.push_back(name);
    }
    return copied;
}

bool Migration::moveAndLink(const std::string& fromArg, const std::string& toArg) {
    const std::string from = Paths::expandTilde(fromArg);
    const std::string to = Paths::expandTilde(toArg);
    if (!FileOps::isRealDirectory(from)) return false;  // nothing there, or the link of an earlier run
    if (Files::exists(to)) {
        // A destination that cannot be listed may hold live data: leave everything as it is.
        auto names = FileOps::listChecked(to);
        if (!names || holdsVisible(*names)) return false;
        // Here the destination lists only hidden entries or none, so it is removed together with
        // those hidden entries to make room for the move.
        Files::removeTree(to);
    }
    if (FileOps::move(from, to)) {
        Files::setMode(to, 0700);  // the state folder is owner-only, whatever mode the old one had
        // The link sits at the old path and points at the new folder, so anything still reading
        // the old path finds the same files.
        FileOps::symlink(to, from);
        return true;
    }
    // When the move fails, the contents are copied instead and no link is made; the old folder
    // stays as it was, and true means at least one entry was copied.
    return !copy(from, to).empty();
}

int64_t Migration::importDefaults(const std::vector<std::string>& domains, platform::Defaults& into,
                                  const std::string& marker) {
    // The marker is read with plainBool, so a marker stored as a non-zero number or as text such
    // as "yes" also stops the import.
    if (Prefs::plainBool(into, marker)) return 0;
    int64_t written = 0;
    for (const auto& domain : domains) {
        auto values = platform::Defaults::persistentDomain(domain);
        // A domain with nothing stored is skipped.
        if (!values) continue;
        for (const auto& [key, value] : *values) {
            if (into.object(key)) continue;  // never overwrite what the current name holds
            // Only writes that set() reports as done are counted.
            if (into.set(key, value)) ++written;
        }
    }
    // The marker is set even when nothing was written or no domain existed, so the import is tried
    // at most once; in the selftest, a source of {hold, keep} into a store already holding keep
    // gives 1.
    into.setBool(marker, true);
    return written;
}

int64_t Migration::importDefaults() {
    return importDefaults(legacyDefaultsDomains(), platform::Defaults::standard(), importedMarker);
}

std::optional<std::string> Migration::relocationTarget(const std::string& bundlePath,
                                                       const std::function<bool(const std::string&)>& exists) {
    std::string path = bundlePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are trimmed first (a lone "/" is kept), so
    // "/Users/x/Applications/Amblet.app/" still ends in "Amblet.app"; the name must match a legacy
    // name exactly, which also keeps Murmelo.app from being relocated onto itself.
    if (!legacyBundleNames().count(Paths::lastComponent(path))) return std::nullopt;
    // The target sits beside the old bundle: "/Users/x/Applications/Brisol.app" becomes
    // "/Users/x/Applications/Murmelo.app".
    const std::string target = Paths::join(Paths::parent(path), "Murmelo.app");
    if (exists(target)) return std::nullopt;  // an existing Murmelo.app is never overwritten
    return target;
}

std::string Migration::reopenCommand(int64_t pid, const std::string& bundlePath, const std::string& openTool) {
    std::string quoted = "'";
    // Wraps the path in single quotes for the shell; each quote inside becomes '\'' (close,
    // escaped quote, reopen), so "It's.app" is written as 'It'\''s.app'.
    for (char c : bundlePath) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // kill -0 sends no signal and only tests whether the process still exists, so the loop polls
    // every 0.3 s and the reopen waits until this process has exited.
    return "while /bin/kill -0 " + std::to_string(pid) + " 2>/dev/null; do /bin/sleep 0.3; done; " + openTool + " -g " +
           quoted;
}

bool Migration::relocateBundleIfNeeded() {
    const std::string macPath = platform::Bundle::bundlePath();
    // The target is worked out on the bundle's Mac path, while existence is tested at that path's
    // location on this machine through bundleLocation.
    auto target = relocationTarget(macPath, [](const std::string& p) { return Files::exists(bundleLocation(p)); });
    if (!target) return false;
    if (!FileOps::move(bundleLocation(macPath), bundleLocation(*target))) {
        // errno is read straight after the failed move for the log line.
        platform::Log::line("Murmelo: could not rename " + macPath + " to Murmelo.app: " + std::strerror(errno));
        return false;
    }
    // The bundle path is switched to the new name before the reopen command is built from it.
    platform::Bundle::setBundlePath(*target);
    const std::string command =
        reopenCommand(platform::ProcessInfo::processIdentifier(), *target, platform::Launcher::openTool());
    // A true result tells the caller to end the process, which lets the waiting shell reopen the
    // renamed bundle.
    return platform::Launcher::spawnDetached("/bin/sh", {"-c", command});
}

bool Migration::selftest() {
    bool ok = true;
    // check returns its condition, so it can also guard a block, as the preferences test does.
    auto check = [&](bool cond, const std::string& name, const std::string& message = {}) {
        if (!cond) {
            ok = false;
            std::cout << "FAIL migration/" << name << (message.empty() ? "" : ": " + message) << "\n";
        }
        return cond;
    };
    const std::string pid = std::to_string(platform::ProcessInfo::processIdentifier());
    const std::string root = Paths::join(Paths::temporaryDirectory(), "murmelo-migration-" + pid);
    // The scratch folder is named by process id and cleared first, so leftovers from an earlier
    // run cannot affect the results.
    Files::removeTree(root);
    Files::makeDirs(root, 0700);
    auto at = [&](const std::string& rel) { return Paths::join(root, rel); };
    auto readText = [](const std::string& p) { return Files::read(p).value_or(""); };

    // Copy.
    Files::makeDirs(at("old"), 0700);
    Files::atomicWrite(at("old/formatting.json"), "DICTIONARY");
    Files::atomicWrite(at("old/history.jsonl"), "HISTORY");
    auto copied = copy(at("old"), at("new"));
    check(copied == std::vector<std::string>{"formatting.json", "history.jsonl"}, "copies-everything",
          "moved " + join(copied, ", "));
    check(readText(at("new/formatting.json")) == "DICTIONARY", "content-intact");
    check(Files::exists(at("old/formatting.json")), "old-directory-survives", "the source was consumed");
    Files::atomicWrite(at("new/formatting.json"), "NEWER STATE");
    // Once the destination holds a visible entry, a repeat copy must do nothing and leave the
    // newer content alone.
    auto again = copy(at("old"), at("new"));
    check(again.empty(), "second-run-is-noop", "it copied " + join(again, ", ") + " over live data");
    check(readText(at("new/formatting.json")) == "NEWER STATE", "newer-state-preserved",
          "live data was clobbered by the migration");
    check(copy(at("absent"), at("new2")).empty(), "absent-source-is-noop");

    // Move and link.
    Files::makeDirs(at("amblet"), 0700);
    Files::atomicWrite(at("amblet/formatting.json"), "WORDS");
    check(moveAndLink(at("amblet"), at("moved")), "move-moves");
    check(readText(at("moved/formatting.json")) == "WORDS", "move-new-path-reads");
    // Reading through the old path proves the link was left in place.
    check(readText(at("amblet/formatting.json")) == "WORDS", "move-old-path-still-reads",
          "an old reader of ~/.amblet would find nothing");
    // The old path is now a link, not a real directory, so a second run returns false.
    check(!moveAndLink(at("amblet"), at("moved")), "move-second-run-noop");
    Files::makeDirs(at("src"), 0700);
    Files::makeDirs(at("live"), 0700);
    Files::atomicWrite(at("src/a.json"), "OLD");
    Files::atomicWrite(at("live/a.json"), "LIVE");
    // live holds a visible entry, so moveAndLink must leave both folders untouched.
    check(!moveAndLink(at("src"), at("live")), "move-respects-live-data");
    check(readText(at("live/a.json")) == "LIVE", "move-live-data-intact");
    check(readText(at("src/a.json")) == "OLD", "move-old-left-alone");
    check(!moveAndLink(at("nothing-here"), at("moved2")), "move-absent-noop");

    // Preferences, in two scratch domains.
    const std::string srcDomain = "murmelo.selftest.src." + pid;
    const std::string dstDomain = "murmelo.selftest.dst." + pid;
    auto dst = platform::Defaults::suite(dstDomain);
    if (check(dst != nullptr && platform::Defaults::suite(srcDomain) != nullptr, "defaults-suite",
              "could not open a scratch preference domain")) {
        // The destination domain is emptied first, marker included, so earlier values cannot
        // change the count.
        platform::Defaults::removePersistentDomain(dstDomain);
        platform::Defaults::setPersistentDomain(srcDomain, {{"hold", platform::DefaultsValue::string("fn")},
                                                            {"keep", platform::DefaultsValue::string("old")}});
        // keep already holds a value in the destination, so only hold is imported and the expected
        // count is 1.
        dst->setString("keep", "new");
        const int64_t n = importDefaults({srcDomain}, *dst, importedMarker);
        check(n == 1, "defaults-import-count");
        check(dst->string("hold") == std::optional<std::string>("fn"), "defaults-imported");
        check(dst->string("keep") == std::optional<std::string>("new"), "defaults-never-overwrite");
        // With hold removed, a second import must still write nothing, because the marker is now
        // set.
        dst->remove("hold");
        check(importDefaults({srcDomain}, *dst, importedMarker) == 0 && !dst->object("hold"), "defaults-once");
    }

    // Bundle rename targets.
    auto nothing = [](const std::string&) { return false; };
    // Treats any path ending in /Murmelo.app as taken, to prove the target is never overwritten.
    auto murmeloExists = [](const std::string& p) { return std::string_view(p).ends_with("/Murmelo.app"); };
    auto amblet = relocationTarget("/Users/x/Applications/Amblet.app", nothing);
    check(amblet && Paths::lastComponent(*amblet) == "Murmelo.app", "relocate-amblet");
    check(relocationTarget("/Users/x/Applications/Brisol.app", nothing).has_value(), "relocate-brisol");
    check(!relocationTarget("/Users/x/Applications/Murmelo.app", nothing), "relocate-never-self");
    check(!relocationTarget("/Users/x/Applications/Amblet.app", murmeloExists), "relocate-never-clobbers");
    check(!relocationTarget("/Users/x/Applications/Amblet copy.app", nothing), "relocate-exact-names");

    if (ok)
        std::cout << "migration selftest OK (copy, move-and-link, preferences and bundle rename: controls clean, "
                     "decoys caught)\n";
    // The scratch folder and both preference domains, with their backing files, are removed
    // whether or not the checks passed.
    Files::removeTree(root);
    platform::Defaults::removePersistentDomain(srcDomain);
    platform::Defaults::removePersistentDomain(dstDomain);
    Files::remove(platform::Defaults::filePath(srcDomain));
    Files::remove(platform::Defaults::filePath(dstDomain));
    return ok;
}

}  // namespace murmelo
