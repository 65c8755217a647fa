#include "permissions/QMPermissionState.h"

#include "core/IsoJson.h"
#include "permissions/QMPermissionWizard.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

#include <algorithm>

namespace murmelo::QMPermissionState {
namespace {

struct State {
    std::string fileName = "permissions.json";
    std::optional<std::string> fileURLOverride;
    std::set<std::string> storedHeldOnce, heldOnce, confirmedLost;
    std::optional<std::optional<std::string>> ownTeamID;
};
State& st() {
    static State s;
    return s;
}

std::optional<std::string> ownBundleID() { return platform::Bundle::info("CFBundleIdentifier"); }

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool isArrayOfObjects(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_array() &&
           std::all_of(it->begin(), it->end(), [](const nlohmann::json& v) { return v.is_object(); });
}

// The held-once ids of this identity's record on disk: an array made only of texts, in a record whose
// bundle identifier is ours (both absent counts as ours; one that is not text counts as absent).
std::optional<std::set<std::string>> heldOnceOnDisk(const std::string& path) {
    const auto bytes = platform::Files::read(path);
    if (!bytes) return std::nullopt;
    const nlohmann::json record = platform::JsonText::parse(*bytes);
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    if (text(record, "bundle_id") != ownBundleID()) return std::nullopt;
    auto held = record.find(QMSurvivalCore::heldOnceKey);
    if (held == record.end() || !held->is_array()) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& item : *held) {
        if (!item.is_string()) return std::nullopt;
        ids.insert(item.get<std::string>());
    }
    return ids;
}

}  // namespace

std::string& fileName() { return st().fileName; }
std::optional<std::string>& fileURLOverride() { return st().fileURLOverride; }
std::set<std::string>& storedHeldOnce() { return st().storedHeldOnce; }
std::set<std::string>& heldOnce() { return st().heldOnce; }
std::set<std::string>& confirmedLost() { return st().confirmedLost; }

const std::optional<std::string>& ownTeamID() {
    if (!st().ownTeamID) st().ownTeamID = platform::Bundle::teamIdentifier();
    return *st().ownTeamID;
}

void resetProcessState() { st() = State{}; }

std::string heldOnceMirrorKey() { return "QMPermissionWizard.heldOnce." + QMPermissionWizard::product().slug; }
std::string launchedBeforeKey() { return "QMPermissionWizard.launchedInstalled." + QMPermissionWizard::product().slug; }

std::string fileURL() {
    if (st().fileURLOverride) return *st().fileURLOverride;
    const std::string folder = platform::Paths::join(platform::Paths::home(), "." + QMPermissionWizard::product().slug);
    platform::Files::makeDirs(folder, 0700);  // a failure shows at the write, which then leaves the old file
    return platform::Paths::join(folder, st().fileName);
}

void write(const std::vector<QMPermission>& permissions, const std::set<std::string>& skipped) {
    const bool overridden = st().fileURLOverride.has_value();
    const std::string bundlePath = platform::Bundle::bundlePath();
    const std::vector<std::string> arguments = platform::ProcessInfo::arguments();
    const std::string home = platform::Paths::home();
    // 1-2: only the installed copy speaks for the app, and never while answering a question.
    if (!overridden) {
        if (QMPermissionWizard::isCLIQuestion(arguments)) return;
        if (!QMSurvivalCore::mayWriteRecord(bundlePath, platform::MacFiles::resolvingLinks(bundlePath), arguments, home))
            return;
    }
    // 3: each reading once, in order.
    nlohmann::json rows = nlohmann::json::array();
    std::set<std::string> readsOnNow;
    for (const auto& p : permissions) {
        const bool held = p.probe ? p.probe() : false;
        if (held) readsOnNow.insert(p.id);
        rows.push_back({{"capability_probe", held},
                        {"id", p.id},
                        {"optional", p.isOptional},
                        {"rows_to_tick", p.rowsToTick},
                        {"skipped", skipped.count(p.id) > 0},
                        {"title", p.title}});
    }
    const std::string path = fileURL();
    // 4: a lock file that cannot be opened does not stop the write.
    std::optional<platform::FileLock> lock = platform::FileLock::acquire(path + ".lock");
    // 5: what another process of this identity has written meanwhile.
    if (auto onDisk = heldOnceOnDisk(path))
        for (const auto& id : *onDisk)
            if (!st().confirmedLost.count(id)) st().storedHeldOnce.insert(id);
    // 6
    st().heldOnce = QMSurvivalCore::mergeHeldOnce(st().storedHeldOnce, readsOnNow, st().confirmedLost);
    st().storedHeldOnce = st().heldOnce;
    const std::vector<std::string> held(st().heldOnce.begin(), st().heldOnce.end());
    // 7
    if (!overridden) qmStore().set(heldOnceMirrorKey(), platform::DefaultsValue::array(held));
    // 8
    const nlohmann::json record = {
        {"app_path", bundlePath},
        {"bundle_id", ownBundleID().value_or("unknown")},
        {"held_once", held},
        {"permissions", rows},
        {"product", QMPermissionWizard::product().name},
        {"team_id", ownTeamID().value_or("")},
        {"writer_kind", rawValue(QMSurvivalCore::writerKind(bundlePath, std::nullopt, arguments, home))},
        {"written_at", IsoJson::formatDate(platform::Clock::now())},
    };
    platform::Files::atomicWrite(path, IsoJson::encode(record, true) + "\n");
    // 9
    if (lock) lock->release();
}

bool isForeignRecord(const std::string& data) {
    const nlohmann::json j = platform::JsonText::parse(data);
    if (j.is_discarded() || !j.is_object()) return false;
    return !isArrayOfObjects(j, "permissions");
}

bool defaultFileHeldByAnotherWriter() {
    if (st().fileName != "permissions.json" || st().fileURLOverride) return false;
    const auto bytes = platform::Files::read(fileURL());
    return bytes && isForeignRecord(*bytes);
}

std::optional<std::string> recordWrittenByOtherIdentity() {
    const auto bytes = platform::Files::read(fileURL());
    if (!bytes) return std::nullopt;
    const nlohmann::json j = platform::JsonText::parse(*bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto theirs = text(j, "bundle_id");
    const auto ours = ownBundleID();
    if (!theirs || !ours || *theirs == *ours) return std::nullopt;
    return theirs;
}

std::set<std::string> grantedIDs(const std::string& record, const std::optional<std::string>& ownBundleID) {
    const nlohmann::json j = platform::JsonText::parse(record);
    if (j.is_discarded() || !j.is_object() || !isArrayOfObjects(j, "permissions")) return {};
    const auto theirs = text(j, "bundle_id");
    if (theirs && ownBundleID && *theirs != *ownBundleID) return {};
    std::set<std::string> ids;
    for (const auto& row : j["permissions"]) {
        const auto id = text(row, "id");
        const auto probe = row.find("capability_probe");
        if (id && probe != row.end() && probe->is_boolean() && probe->get<bool>()) ids.insert(*id);
    }
    return ids;
}

void confirmLoss(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        st().confirmedLost.insert(id);
        st().storedHeldOnce.erase(id);
    }
}

}  // namespace murmelo::QMPermissionState
