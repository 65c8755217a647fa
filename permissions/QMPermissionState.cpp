#include "permissions/QMPermissionState.h"

#include "core/IsoJson.h"
#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// What a write finds at the record's place before it replaces it.
struct OnDisk {
    enum class Kind { none, record, damaged, unreadable };
    Kind kind = Kind::none;
    std::set<std::string> heldOnce;  // the ids this identity's file lists as held once
    std::string why;                 // for a damaged or unreadable file: what is wrong with it
};

// A record is a JSON object whose "permissions" is an array of objects and whose "held_once", when
// present, is an array of texts. Anything else at that place (a torn or half-written file, bytes that
// are not JSON, another writer's file) is damaged: the write keeps a copy before replacing it. The
// held-once ids are taken from a file of this identity (both bundle identifiers absent counts as ours;
// one that is not text counts as absent) even when some other part of it is damaged, so no id it
// lists is dropped.
OnDisk readOnDisk(const std::string& path) {
    OnDisk out;
    errno = 0;
    const auto bytes = platform::Files::read(path);
    const int err = errno;
    if (!bytes) {
        if (platform::Files::isDirectory(path)) {
            out.kind = OnDisk::Kind::unreadable;
            out.why = "is a folder, not a file";
        } else if (platform::Files::exists(path)) {
            out.kind = OnDisk::Kind::unreadable;
            out.why = std::string("cannot be read (") + (err ? std::strerror(err) : "unknown error") + ")";
        }
        return out;
    }
    if (bytes->find_first_not_of(" \t\r\n") == std::string::npos) return out;  // empty: nothing to keep
    const nlohmann::json record = platform::JsonText::parse(*bytes);
    if (record.is_discarded() || !record.is_object()) {
        out.kind = OnDisk::Kind::damaged;
        out.why = record.is_discarded() ? "is not JSON (torn or damaged)" : "is JSON but not an object";
        return out;
    }
    bool heldWellFormed = true;
    const auto held = record.find(QMSurvivalCore::heldOnceKey);
    if (held != record.end()) {
        heldWellFormed = held->is_array() &&
                         std::all_of(held->begin(), held->end(), [](const nlohmann::json& v) { return v.is_string(); });
        if (held->is_array() && text(record, "bundle_id") == ownBundleID())
            for (const auto& item : *held)
                if (item.is_string()) out.heldOnce.insert(item.get<std::string>());
    }
    if (!isArrayOfObjects(record, "permissions") || !heldWellFormed) {
        out.kind = OnDisk::Kind::damaged;
        out.why = "is not a permission record (wrong shape)";
        return out;
    }
    out.kind = OnDisk::Kind::record;
    return out;
}

void console(const std::string& path, const std::string& text) {
    platform::Log::line("QMPermissionState: " + path + " " + text);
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

std::string heldOnceMirrorKey() { return "QMPermissionWizard.heldOnce." + QMWizardConfiguration::product().slug; }
std::string launchedBeforeKey() { return "QMPermissionWizard.launchedInstalled." + QMWizardConfiguration::product().slug; }

std::string fileURL() {
    if (st().fileURLOverride) return *st().fileURLOverride;
    const std::string folder = platform::Paths::join(platform::Paths::home(), "." + QMWizardConfiguration::product().slug);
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
        if (QMWizardConfiguration::isCLIQuestion(arguments)) return;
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
    // 5: what another process of this identity has written meanwhile. A file that is there but cannot be
    // read may hold ids no one else knows: replacing it would drop them, so this write ends here and
    // the next one tries again. A damaged file is kept beside it, owner-only, before it is replaced.
    const OnDisk found = readOnDisk(path);
    if (found.kind == OnDisk::Kind::unreadable) {
        console(path, found.why + "; left it as it is and wrote nothing, the next write tries again");
        return;
    }
    if (found.kind == OnDisk::Kind::damaged) {
        const auto aside = platform::Files::copyAside(path, ".unreadable-", platform::Clock::now());
        if (!aside) {
            console(path, found.why + " and could not be copied aside; left it as it is and wrote nothing");
            return;
        }
        platform::Files::setMode(*aside, 0600);
        console(path, found.why + "; kept it as " + *aside + " and wrote a new record");
    }
    for (const auto& id : found.heldOnce)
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
        {"product", QMWizardConfiguration::product().name},
        {"team_id", ownTeamID().value_or("")},
        {"writer_kind", rawValue(QMSurvivalCore::writerKind(bundlePath, std::nullopt, arguments, home))},
        {"written_at", IsoJson::formatDate(platform::Clock::now())},
    };
    platform::Files::atomicWrite(path, IsoJson::encode(record, true) + "\n");
    // 9 (the early returns above release the lock as they leave)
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
