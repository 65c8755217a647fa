/*
 * Tells which app bundles exist on the modelled Mac. It scans bundle folders under the search
 * folders and reads each bundle's Contents/Info.plist for its identifier, while a fixed table
 * answers for the system apps without any file. Each product call first records a line in a
 * process-wide log under a mutex, which calls() copies and clearCalls() empties. install writes a
 * minimal bundle and registers it, and uninstall deletes matching bundle folders. Mac paths inside
 * the home folder are used as they are, and every other path is mapped through Paths::system.
 */
#include "platform/InstalledApps.h"
#include "platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <array>
#include <mutex>

#include "platform/Files.h"
#include "platform/LaunchServices.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"

namespace platform::InstalledApps {

namespace {

// A system app known only by identifier and Mac path; nothing on disk is read for it.
struct SystemApp {
    const char* bundleID;
    const char* path;
};
// The apps of the sealed system volume.
constexpr std::array<SystemApp, 8> kSystemApps{{
    {"com.apple.finder", "/System/Library/CoreServices/Finder.app"},
    {"com.apple.mail", "/System/Applications/Mail.app"},
    {"com.apple.MobileSMS", "/System/Applications/Messages.app"},
    {"com.apple.Notes", "/System/Applications/Notes.app"},
    {"com.apple.TextEdit", "/System/Applications/TextEdit.app"},
    {"com.apple.Safari", "/Applications/Safari.app"},
    {"com.apple.systempreferences", "/System/Applications/System Settings.app"},
    {"com.apple.Terminal", "/System/Applications/Utilities/Terminal.app"},
}};

// Folders searched for installed bundles, in order.
std::vector<std::string> searchFolders() {
    // The order decides which bundle urlForApplication reports when two share an identifier: the
    // first found in this order wins, and the home folder's Applications comes last.
    return {"/Applications", "/Applications/Utilities", "/System/Applications", Paths::join(Paths::home(), "Applications")};
}

// Guards log(); both are function-local statics, built on first use.
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& log() {
    static std::vector<std::string> l;
    return l;
}
// Appends under the lock, so entries from several threads keep one order.
void note(std::string entry) {
    std::lock_guard<std::mutex> g(logMutex());
    log().push_back(std::move(entry));
}

// Lengths must match before any byte is compared; each byte is then folded with tolower, so
// "com.Apple.Mail" equals "com.apple.mail".
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A Mac path of the home folder stays as it is; any other is mapped under the modelled root.
std::string local(std::string_view macPath) {
    if (MacFiles::isInside(std::string(macPath), Paths::home())) return std::string(macPath);
    return Paths::system(macPath);
}

// Trailing slashes are stripped, so "/Applications/Safari.app/" matches; a lone "/" is kept. The
// comparison is otherwise exact and case-sensitive.
const SystemApp* systemAppAt(std::string_view macPath) {
    std::string p(macPath);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    for (const SystemApp& app : kSystemApps)
        if (p == app.path) return &app;
    return nullptr;
}

// Nothing when the list is missing or unreadable, its root is no dictionary, or CFBundleIdentifier
// is absent, not a string or empty.
std::optional<std::string> readIdentifier(const std::string& bundleFolder) {
    auto bytes = Files::read(Paths::join(bundleFolder, "Contents/Info.plist"));
    if (!bytes) return std::nullopt;
    // Through the one guarded reader: a malformed binary list reads as unreadable.
    const auto info = PropertyList::parse(*bytes);
    if (!info || !info->is_object()) return std::nullopt;
    const auto it = info->find("CFBundleIdentifier");
    if (it == info->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Installed bundles are searched first and the system table last, so a system app is always
// reported at its table path. The call is logged even for an empty identifier.
std::optional<std::string> urlForApplication(std::string_view bundleID) {
    note("url " + std::string(bundleID));
    if (bundleID.empty()) return std::nullopt;
    for (const std::string& folder : searchFolders()) {
        for (const std::string& name : Files::list(local(folder))) {
            // The name must be longer than ".app" itself: "x.app" qualifies, ".app" alone does
            // not.
            if (name.size() < 5 || name.substr(name.size() - 4) != ".app") continue;
            const std::string macPath = folder + "/" + name;
            // A folder at a system app's path is skipped, so only the table answers for those
            // paths, whatever its Info.plist holds.
            if (systemAppAt(macPath)) continue;
            auto id = readIdentifier(local(macPath));
            if (id && sameIgnoringCase(*id, bundleID)) return macPath;
        }
    }
    for (const SystemApp& app : kSystemApps)
        if (sameIgnoringCase(app.bundleID, bundleID)) return std::string(app.path);
    return std::nullopt;
}

std::string displayName(std::string_view macPath) {
    note("name " + std::string(macPath));
    std::string p(macPath);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return Paths::lastComponent(p);
}

// System apps always get the generic icon. Other apps get their AppIcon.png when it reads;
// otherwise the default Icon is generic with no bytes.
Icon iconForFile(std::string_view macPath) {
    note("icon " + std::string(macPath));
    if (!systemAppAt(macPath)) {
        if (auto png = Files::read(Paths::join(local(macPath), "Contents/Resources/AppIcon.png"))) return Icon{false, *png};
    }
    return Icon{};
}

std::optional<std::string> bundleIdentifierAt(std::string_view macPath) {
    note("bundleID " + std::string(macPath));
    // The table is checked before any file, so a system path answers without reading a bundle.
    if (const SystemApp* app = systemAppAt(macPath)) return std::string(app->bundleID);
    return readIdentifier(local(macPath));
}

std::string install(const std::string& bundleID, const std::string& name, std::optional<std::string> macPath,
                    std::optional<std::string> iconPNG) {
    const std::string path = macPath.value_or("/Applications/" + name + ".app");
    const std::string folder = local(path);
    // Making Contents/Resources also creates Contents, where Info.plist is written next.
    Files::makeDirs(Paths::join(folder, "Contents/Resources"), 0755);
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(bundleID.c_str()));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name.c_str()));
    plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("APPL"));
    char* xml = nullptr;
    uint32_t length = 0;
    // plist_to_xml allocates the text, which is released with plist_to_xml_free; the dictionary is
    // freed separately after it.
    plist_to_xml(dict, &xml, &length);
    Files::atomicWrite(Paths::join(folder, "Contents/Info.plist"), std::string_view(xml, length), 0644);
    plist_to_xml_free(xml);
    plist_free(dict);
    // Without an icon, iconForFile reports the generic icon for this bundle.
    if (iconPNG) Files::atomicWrite(Paths::join(folder, "Contents/Resources/AppIcon.png"), *iconPNG, 0644);
    // The system registers what lands in a folder it watches, as it does on the Mac.
    LaunchServices::registerBundle(path);
    return path;
}

// Unlike urlForApplication, every entry is examined, not only ".app" names, and the system table
// is not consulted. Any entry whose Info.plist carries the identifier, in any case, is removed as
// a whole tree.
void uninstall(const std::string& bundleID) {
    for (const std::string& folder : searchFolders()) {
        for (const std::string& name : Files::list(local(folder))) {
            const std::string macPath = folder + "/" + name;
            auto id = readIdentifier(local(macPath));
            if (id && sameIgnoringCase(*id, bundleID)) Files::removeTree(local(macPath));
        }
    }
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep logging.
std::vector<std::string> calls() {
    std::lock_guard<std::mutex> g(logMutex());
    return log();
}

void clearCalls() {
    std::lock_guard<std::mutex> g(logMutex());
    log().clear();
}

}  // namespace platform::InstalledApps
