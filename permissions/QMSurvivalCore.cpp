#include "permissions/QMSurvivalCore.h"

#include "platform/JsonText.h"
#include "platform/LoginRecords.h"
#include "platform/System.h"
#include "platform/UserAccount.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murmelo::QMSurvivalCore {
namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
    return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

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
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (isBuildCopyComponent(parts[i]) || endsWith(parts[i], ".app")) return true;
    return false;
}

std::string joined(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
    return out;
}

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

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool isBuildCopyComponent(std::string_view name) {
    static const char* const names[] = {"dist", "DerivedData", ".build", "wt", "worktrees",
                                        "Developer", "tmp", "T", "rig-offload"};
    for (const char* n : names)
        if (name == n) return true;
    return startsWith(name, "build") || endsWith(name, ".noindex") || endsWith(name, "-wt") ||
           endsWith(name, ".xcarchive");
}

bool isBuildCopy(const std::string& path) { return buildCopyPath(path); }

WriterKind writerKind(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                      const std::vector<std::string>& arguments, const std::string& homeDir) {
    for (size_t i = 1; i < arguments.size(); ++i)
        if (startsWith(arguments[i], "--")) return WriterKind::toolRun;
    std::vector<std::string> paths{bundlePath};
    if (resolvedPath) paths.push_back(*resolvedPath);
    for (const auto& p : paths)
        if (buildCopyPath(p)) return WriterKind::buildCopy;
    std::string home = homeDir;
    if (endsWith(home, "/")) home.pop_back();
    const std::string roots[] = {"/Applications/", home + "/Applications/", "/System/Volumes/Data/Applications/"};
    for (const auto& p : paths) {
        const bool underRoot =
            std::any_of(std::begin(roots), std::end(roots), [&](const std::string& r) { return startsWith(p, r); });
        if (!endsWith(p, ".app") || !underRoot) return WriterKind::other;
    }
    return WriterKind::installed;
}

bool mayWriteRecord(const std::string& bundlePath, const std::optional<std::string>& resolvedPath,
                    const std::vector<std::string>& arguments, const std::string& homeDir) {
    return writerKind(bundlePath, resolvedPath, arguments, homeDir) == WriterKind::installed;
}

Prior prior(const std::optional<std::string>& recordData, const std::optional<std::string>& ownBundleID,
            const std::optional<std::string>& ownTeamID, bool launchedBefore, const std::vector<std::string>& declaredIDs,
            const std::optional<std::vector<std::string>>& mirror) {
    if (!recordData) return fallback("record missing", launchedBefore, declaredIDs, mirror);
    const nlohmann::json record = platform::JsonText::parse(*recordData);
    if (record.is_discarded() || !record.is_object())
        return fallback("record unreadable", launchedBefore, declaredIDs, mirror);

    const auto bundleID = text(record, "bundle_id");
    if (bundleID && ownBundleID && *bundleID != *ownBundleID)
        return {{}, {}, "record written by " + *bundleID + ", another identity: first run for this one"};
    const auto teamID = text(record, "team_id");
    if (teamID && !teamID->empty() && ownTeamID && *teamID != *ownTeamID)
        return {{}, {}, "record written under team " + *teamID + ", another identity: first run for this one"};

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
        if (!wellFormed) return fallback("held_once malformed", launchedBefore, declaredIDs, mirror);
        return {ids, ids, "held once: " + joined(ids)};
    }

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
    return fallback("record in another writer's format", launchedBefore, declaredIDs, mirror);
}

std::set<std::string> mergeHeldOnce(const std::set<std::string>& stored, const std::set<std::string>& readsOnNow,
                                    const std::set<std::string>& confirmedLost) {
    std::set<std::string> out = stored;
    out.insert(readsOnNow.begin(), readsOnNow.end());
    for (const auto& id : confirmedLost) out.erase(id);
    return out;
}

double settleWindow(std::optional<double> sinceLogin, double uptime, double update, double login, double loginWindow) {
    const double age = std::min(sinceLogin.value_or(0), uptime);
    return age < loginWindow ? std::max(update, login) : update;
}

std::mutex& utmpxLock() {
    static std::mutex m;
    return m;
}

std::optional<double> utmpxConsoleLogin(const std::string& user) {
    namespace Records = platform::LoginRecords;
    std::lock_guard<std::mutex> g(utmpxLock());
    Records::rewind();
    std::optional<int64_t> latest;
    while (const Records::Record* r = Records::next()) {
        if (r->type != Records::userProcess) continue;
        if (fixedString(r->line, sizeof r->line) != "console") continue;
        if (fixedString(r->user, sizeof r->user) != user) continue;
        if (!latest || r->seconds > *latest) latest = r->seconds;
    }
    Records::close();
    if (!latest) return std::nullopt;
    return double(*latest);
}

std::optional<double> consoleLoginDate(const std::string& user) {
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
    if (std::isnan(age) || age < 0) return 0.0;
    return age;
}

std::string hardwareModel() { return platform::System::hardwareModel(); }

bool isVirtualMachine(const std::string& hwModel) { return startsWith(hwModel, "VirtualMac"); }

std::string fixedString(const char* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : width;
    // Decoding and encoding again replaces every invalid sequence by U+FFFD.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(field, int32_t(length)));
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace murmelo::QMSurvivalCore
