/*
 * Keeps the registry as one JSON file: a counter that hands out handles, plus the registered apps,
 * each carrying its extensions. Every public call goes through locked, which takes an in-process
 * mutex and then a lock file beside the registry, and loads the file leniently. Writers change the
 * loaded Registry and save it whole through atomicWrite. registerBundle builds entries from each
 * bundle's Info.plist with read, and dump renders them with record and line.
 */
#include "platform/LaunchServices.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

namespace platform::LaunchServices {

namespace {

using nlohmann::json;

// One registered bundle (an application or one of its extensions) as the registry file keeps it.
struct Entry {
    std::string path;
    long long unit = 0;    // the record's own handle ("bundle id:" / "plugin id:")
    long long handle = 0;  // the path's handle
    std::string identifier;
    std::string name;
    std::string displayName;
    std::string version;
    std::string executable;
    json info = json::object();  // the Info.plist's text, number and flag values
    // Stored only one level deep: entryFrom reads extensions with withExtensions false, so
    // anything nested inside an extension is dropped on load.
    std::vector<Entry> extensions;
};

struct Registry {
    // Each new record takes two consecutive values, unit then handle: in a fresh registry the
    // first app gets 0x1000 and 0x1001.
    long long next = 0x1000;
    std::vector<Entry> apps;
};

// Threads of this process queue here before the file lock is taken.
std::mutex& mu() {
    static std::mutex m;
    return m;
}

std::string textOf(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long numberOf(const json& j, const char* key) {
    const auto it = j.find(key);
    // Only JSON integers count; a missing key, a string or 1.5 all read as 0.
    return it != j.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

// The registry file is read leniently: anything of the wrong shape is left out, never trusted.
std::optional<Entry> entryFrom(const json& j, bool withExtensions) {
    if (!j.is_object()) return std::nullopt;
    Entry e;
    e.path = textOf(j, "path");
    // An entry with an empty or relative path is dropped whole; the other fields simply fall back
    // to empty or 0.
    if (e.path.empty() || e.path.front() != '/') return std::nullopt;
    e.unit = numberOf(j, "unit");
    e.handle = numberOf(j, "handle");
    e.identifier = textOf(j, "identifier");
    e.name = textOf(j, "name");
    e.displayName = textOf(j, "displayName");
    e.version = textOf(j, "version");
    e.executable = textOf(j, "executable");
    if (const auto it = j.find("info"); it != j.end() && it->is_object()) e.info = *it;
    if (withExtensions)
        if (const auto it = j.find("extensions"); it != j.end() && it->is_array())
            for (const auto& x : *it)
                if (auto ext = entryFrom(x, false)) e.extensions.push_back(std::move(*ext));
    return e;
}

json toJson(const Entry& e) {
    json j = {{"path", e.path},         {"unit", e.unit},       {"handle", e.handle},
              {"identifier", e.identifier}, {"name", e.name}, {"displayName", e.displayName},
              {"version", e.version},   {"executable", e.executable}, {"info", e.info}};
    // The key is omitted when there are no extensions, and entryFrom reads a missing key as none.
    if (!e.extensions.empty()) {
        j["extensions"] = json::array();
        for (const Entry& x : e.extensions) j["extensions"].push_back(toJson(x));
    }
    return j;
}

Registry load() {
    Registry r;
    const auto raw = Files::read(registryPath());
    // A missing file, or text that does not parse to an object, gives an empty registry whose
    // counter starts at 0x1000.
    if (!raw) return r;
    const json j = JsonText::parse(*raw);
    if (!j.is_object()) return r;
    // A counter outside 1 to 2^48−1 is ignored and 0x1000 is kept.
    if (const long long next = numberOf(j, "next"); next > 0 && next < (1LL << 48)) r.next = next;
    if (const auto it = j.find("apps"); it != j.end() && it->is_array())
        for (const auto& a : *it)
            if (auto e = entryFrom(a, true)) r.apps.push_back(std::move(*e));
    return r;
}

void save(const Registry& r) {
    json j = {{"next", r.next}, {"apps", json::array()}};
    for (const Entry& e : r.apps) j["apps"].push_back(toJson(e));
    Files::makeDirs(Paths::parent(registryPath()), 0700);
    // The whole registry is rewritten with a one-space indent and mode 0600.
    Files::atomicWrite(registryPath(), j.dump(1), 0600);
}

// Read-modify-write under the registry's lock, shared with the tool stand-in's processes.
template <typename F>
auto locked(F&& f) {
    std::lock_guard<std::mutex> held(mu());
    // The folder is made first because the lock file lives in it.
    Files::makeDirs(Paths::parent(registryPath()), 0700);
    const auto fileLock = FileLock::acquire(registryPath() + ".lock");
    return f();
}

std::string trimmedFolder(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string withoutExtension(const std::string& file) {
    const auto dot = file.rfind('.');
    // "Notes.app" gives "Notes"; ".hidden" and "Notes" stay as they are.
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// What a registration reads from the bundle at `macPath`: its names and identifier as the Info.plist
// gives them (an unreadable or malformed list registers the folder under its file name alone).
Entry read(const std::string& macPath) {
    Entry e;
    e.path = macPath;
    json info = json::object();
    // An Info.plist that is unreadable, does not parse, or is not a dictionary leaves info empty.
    if (const auto bytes = MacFiles::readContents(macPath + "/Contents/Info.plist"); std::holds_alternative<std::string>(bytes))
        if (auto parsed = PropertyList::parse(std::get<std::string>(bytes)); parsed && parsed->is_object()) info = *parsed;
    // Only scalar values are kept; arrays and dictionaries are dropped.
    for (auto it = info.begin(); it != info.end(); ++it)
        if (it->is_string() || it->is_number() || it->is_boolean()) e.info[it.key()] = *it;
    e.identifier = textOf(info, "CFBundleIdentifier");
    e.name = textOf(info, "CFBundleName");
    // Without a CFBundleName, "/Applications/Notes.app" gets the name "Notes", which the display
    // name then copies too.
    if (e.name.empty()) e.name = withoutExtension(Paths::lastComponent(macPath));
    e.displayName = textOf(info, "CFBundleDisplayName");
    if (e.displayName.empty()) e.displayName = e.name;
    e.version = textOf(info, "CFBundleVersion");
    e.executable = textOf(info, "CFBundleExecutable");
    return e;
}

// A value printed on one line of the dump: line ends and other control characters become blanks, so
// a name can never open a record of its own.
std::string oneLine(std::string v) {
    for (char& c : v)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return v;
}

std::string hex(long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", n);
    return buf;
}

void line(std::string& out, const std::string& key, const std::string& value) {
    std::string head = key + ":";
    // The key is padded with blanks to 28 characters, and always by at least one blank; with an
    // empty value the line is just "key:".
    if (!value.empty()) head.resize(std::max<size_t>(head.size() + 1, 28), ' ');
    out += head + oneLine(value) + "\n";
}

const char* kRule = "--------------------------------------------------------------------------------\n";

void record(std::string& out, const Entry& e, const char* idKey, const Entry* parent) {
    out += kRule;
    // The first line gives the name and unit, for example "bundle id:" padded, then "Notes
    // (0x1000)".
    line(out, idKey, e.name + " (" + hex(e.unit) + ")");
    line(out, "path", e.path + " (" + hex(e.handle) + ")");
    line(out, "name", e.name);
    line(out, "displayName", e.displayName);
    if (!e.identifier.empty()) line(out, "identifier", e.identifier);
    if (!e.version.empty()) line(out, "version", e.version);
    if (!e.executable.empty()) line(out, "executable", "Contents/MacOS/" + e.executable);
    if (parent) line(out, "parent bundle", parent->name + " (" + hex(parent->unit) + ")");
    if (!e.extensions.empty()) {
        std::string names;
        for (const Entry& x : e.extensions) names += (names.empty() ? "" : ", ") + x.name + " (" + hex(x.unit) + ")";
        line(out, "plugins", names);
    }
    line(out, "infoDictionary", "{");
    for (auto it = e.info.begin(); it != e.info.end(); ++it)
        out += "    " + oneLine(it.key()) + " = " + oneLine(it->dump()) + ";\n";
    out += "}\n";
}

}  // namespace

std::string registryPath() { return Paths::system("/private/var/db/lsd/registry.json"); }

std::vector<std::string> urlsForApplications(std::string_view bundleID) {
    // An empty identifier returns nothing without reading the file.
    if (bundleID.empty()) return {};
    const Registry r = locked([] { return load(); });
    std::vector<std::string> out;
    for (const Entry& e : r.apps)
        if (sameIgnoringCase(e.identifier, bundleID)) out.push_back(e.path);
    return out;
}

bool registerBundle(const std::string& macPath) {
    const std::string path = trimmedFolder(macPath);
    // An empty or relative path, or a path that is not a folder on disk, is refused before the
    // registry is touched.
    if (path.empty() || path.front() != '/' || !Files::isDirectory(MacFiles::onDisk(path))) return false;
    return locked([&] {
        Registry r = load();
        Entry e = read(path);
        const auto old = std::find_if(r.apps.begin(), r.apps.end(), [&](const Entry& a) { return a.path == path; });
        // A bundle registered again keeps its unit, handle and position; a new one takes the next
        // two values.
        if (old != r.apps.end()) {
            e.unit = old->unit;
            e.handle = old->handle;
        } else {
            e.unit = r.next++;
            e.handle = r.next++;
        }
        const std::string plugIns = path + "/Contents/PlugIns";
        // Extensions always get fresh handles: re-registering an app with one extension advances
        // the counter by 2.
        for (const std::string& file : Files::list(MacFiles::onDisk(plugIns))) {
            // The name must be longer than ".appex" itself and end with it.
            if (file.size() <= 6 || file.substr(file.size() - 6) != ".appex") continue;
            Entry x = read(plugIns + "/" + file);
            x.unit = r.next++;
            x.handle = r.next++;
            e.extensions.push_back(std::move(x));
        }
        if (old != r.apps.end()) *old = std::move(e);
        else r.apps.push_back(std::move(e));
        save(r);
        return true;
    });
}

bool unregisterBundle(const std::string& macPath) {
    const std::string path = trimmedFolder(macPath);
    return locked([&] {
        Registry r = load();
        const auto before = r.apps.size();
        // Matching uses the exact trimmed path text, with no case folding, and removes every entry
        // that matches.
        std::erase_if(r.apps, [&](const Entry& a) { return a.path == path; });
        // Nothing removed means the file is not rewritten.
        if (r.apps.size() == before) return false;
        save(r);
        return true;
    });
}

std::string dump() {
    const Registry r = locked([] { return load(); });
    std::string out;
    for (const Entry& app : r.apps) {
        record(out, app, "bundle id", nullptr);
        // Each app's record is followed by one record per extension, each naming the app as its
        // parent bundle.
        for (const Entry& x : app.extensions) record(out, x, "plugin id", &app);
    }
    return out;
}

void reset() {
    // After removal the next load starts over from an empty registry, with the counter at 0x1000.
    locked([] { return Files::remove(registryPath()); });
}

}  // namespace platform::LaunchServices
